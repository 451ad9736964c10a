// The window's side of the device operations: its members of the link and
// the operations forward to the core, and its bar and message boxes show
// what the core reports, with the time left and a Stop for the table-driven
// operations; the design's own schedule keeps its bar as designed.
#include "ChipReport.h"
#include "Machine.h"
#include "MessageBox.h"
#include "QuorixDlg.h"
#include "Resource.h"

#include <QApplication>

namespace {
// How often an operation lets a click or a key through, in real time.
constexpr qint64 kStopPollMs = 30;
}  // namespace

void CQuorixDlg::BitDelay() { m_link.BitDelay(); }

void CQuorixDlg::SckHigh() { m_link.SckHigh(); }

void CQuorixDlg::SckLow() { m_link.SckLow(); }

void CQuorixDlg::ResetHigh() { m_link.ResetHigh(); }

void CQuorixDlg::ResetLow() { m_link.ResetLow(); }

void CQuorixDlg::MosiHigh() { m_link.MosiHigh(); }

void CQuorixDlg::ClockPulse() { m_link.ClockPulse(); }

// Array parameters are plain pointers here, so the compiler does not check the size: both buffers
// must hold four bytes.
int CQuorixDlg::SendInstruction(const BYTE byOut[4], BYTE byIn[4]) { return m_link.SendInstruction(byOut, byIn); }

int CQuorixDlg::ProgrammingEnable() { return m_link.ProgrammingEnable(); }

void CQuorixDlg::PowerUp() { m_link.PowerUp(); }

void CQuorixDlg::PowerDown() { m_link.PowerDown(); }

// Erasing and the blank check need no HEX file, so neither asks ImageReady first.
int CQuorixDlg::OnErase() { return m_device.Erase(); }

int CQuorixDlg::OnBlank() { return m_device.Blank(); }

int CQuorixDlg::OnProgram()
{
    return ImageReady() && ReloadIfChanged() ? m_device.Program(m_bImageLoaded ? m_flashImage : nullptr, m_nLastAddress)
                                             : 0;
}

int CQuorixDlg::ProgramFlash() { return m_device.ProgramFlash(m_flashImage, m_nLastAddress); }

int CQuorixDlg::OnVerify()
{
    return ImageReady() && ReloadIfChanged() ? m_device.Verify(m_bImageLoaded ? m_flashImage : nullptr, m_nLastAddress)
                                             : 0;
}

void CQuorixDlg::OnAuto()
{
    // Checked before the erase: a forgotten file must not cost the chip its
    // contents.
    if (ImageReady() && ReloadIfChanged())
        m_device.Auto(m_bImageLoaded ? m_flashImage : nullptr, m_nLastAddress);
}

void CQuorixDlg::OnLockBit()
{
    // Lock 1 is tested first, and with neither button ticked no lock bit is written.
    if (IsDlgButtonChecked(IDC_LOCK1))
        LockBit1();
    else if (IsDlgButtonChecked(IDC_LOCK2))
        LockBit2();
    else
        AfxMessageBox("No select Lock bit");
}

void CQuorixDlg::LockBit1() { m_device.LockBit1(); }

void CQuorixDlg::LockBit2() { m_device.LockBit2(); }

bool CQuorixDlg::ImageReady()
{
    if (m_bImageLoaded || m_program.IsLoaded())
        return true;
    AfxMessageBox("No Hex File loaded");
    return false;
}

void CQuorixDlg::SetStatus(const std::string& strText)
{
    m_strStatus = strText;
    ShowStatus();
}

void CQuorixDlg::SetRange(short nLower, short nUpper)
{
    m_progress.SetRange(nLower, nUpper);
    m_timeLeft.Start(nLower, nUpper, platform::CurrentMachine().GetTickCount());
}

void CQuorixDlg::SetStep(int nStep) { m_progress.SetStep(nStep); }

void CQuorixDlg::SetPos(int nPos)
{
    m_progress.SetPos(nPos);
    if (!m_device.OwnSchedule())
        ShowStatus();
}

void CQuorixDlg::StepIt()
{
    m_progress.StepIt();
    if (!m_device.OwnSchedule())
        ShowStatus();
}

void CQuorixDlg::ShowStatus()
{
    std::string strText = m_strStatus;
    // The table-driven operations end each step's text in its percentage.
    if (!m_device.OwnSchedule() && strText.ends_with('%')) {
        const std::string strLeft = m_timeLeft.Text(m_progress.GetPos(), platform::CurrentMachine().GetTickCount());
        if (!strLeft.empty())
            strText += "  " + strLeft;
    }
    m_progress.SetWindowText(QString::fromStdString(strText));
}

bool CQuorixDlg::StopRequested()
{
    if (m_bBusy && m_stopPoll.hasExpired(kStopPollMs)) {
        QApplication::processEvents();
        m_stopPoll.restart();
    }
    return m_bStopRequested;
}

void CQuorixDlg::OnStop() { m_bStopRequested = true; }

void CQuorixDlg::RunOperation(const std::function<void()>& operation, bool bChangesChip)
{
    // Events get through during an operation (for Stop): a second one is
    // not started from inside the first.
    if (m_bBusy)
        return;
    std::vector<std::pair<QWidget*, bool>> enabled;
    for (QWidget* pControl : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        enabled.emplace_back(pControl, pControl->isEnabled());
        pControl->setEnabled(false);
    }
    QWidget* pFocus = focusWidget();
    GetDlgItem(IDC_STOP)->setEnabled(true);
    // The bar and the line under it keep their colours.
    m_progress.parentWidget()->setEnabled(true);
    GetDlgItem(IDC_STATUS_LINE)->setEnabled(true);
    m_bBusy = true;
    m_bStopRequested = false;
    m_stopPoll.start();
    // Whatever leaves the operation, the window is given back.
    struct Restore {
        CQuorixDlg& dlg;
        std::vector<std::pair<QWidget*, bool>>& enabled;
        QWidget* pFocus;
        ~Restore()
        {
            dlg.m_bBusy = false;
            for (const auto& [pControl, bEnabled] : enabled)
                pControl->setEnabled(bEnabled);
            dlg.GetDlgItem(IDC_STOP)->setEnabled(false);
            if (pFocus != nullptr)
                pFocus->setFocus();
        }
    } restore{*this, enabled, pFocus};
    operation();
    ShowChipFound();
    if (m_device.Stopped())
        TellStopped(m_strStatus, bChangesChip);
}

void CQuorixDlg::TellStopped(const std::string& strPhase, bool bChangesChip)
{
    m_strStatus = "Stopped during " + strPhase;
    m_progress.SetWindowText(QString::fromStdString(m_strStatus));
    SetStatusLine(m_strStatus + (bChangesChip ? ": the chip is powered down, and may be partly programmed or erased."
                                              : ": the chip is powered down; nothing was written to it."));
}

void CQuorixDlg::Message(const std::string& strText) { AfxMessageBox(QString::fromStdString(strText)); }

// The kind of programmer alone does not decide: a serial cable is also ProgrammerKind::Cable, but
// with m_serialCable set it takes the second branch. Either way a failure to open is reported in a
// message box.
void CQuorixDlg::OpenPort()
{
    if (UsesParallelCable())
        OpenSelectedPort();
    else
        OpenOtherProgrammer();
}

void CQuorixDlg::NoPortOpen()
{
    // The first-run notice asks for an Lpt button: not on a PC without one.
    if (platform::CurrentMachine().HasParallelPort())
        m_firstRunDlg.DoModal();
    else
        AfxMessageBox(NoProgrammerText(), MB_ICONSTOP);
}

std::string CQuorixDlg::ProgrammerPlace() const
{
    if (UsesParallelCable())
        return "cable " + m_link.Cable().strName + " on LPT" + std::to_string(ShownPort());
    if (m_serialCable)
        return "cable " + m_serialCable->strName + " on " + m_strProgrammerPort;
    switch (m_programmer) {
    case ProgrammerKind::Arduino:
        return "Arduino on " + m_strProgrammerPort;
    case ProgrammerKind::Stk500v2:
        return "STK500 v2 programmer on " + m_strProgrammerPort;
    default:
        break;
    }
    // A USB programmer where the bus has it now: "the USBasp at
    // usb:001:002" as the connection says it, "USBasp usb:001:002" here.
    std::string strWhere = m_pConnection ? m_pConnection->Where() : m_strProgrammerPort;
    if (strWhere.starts_with("the "))
        strWhere.erase(0, 4);
    if (const std::size_t nAt = strWhere.find(" at "); nAt != std::string::npos)
        strWhere.replace(nAt, 4, " ");
    return strWhere;
}

void CQuorixDlg::ShowChipFound()
{
    if (m_device.PartFound()) {
        std::string strText = std::string(m_device.Part().pszName) + " on " + ProgrammerPlace();
        if (m_device.Clock().nChipHz != 0)
            strText += ", " + HzText(m_device.Clock().nChipHz);
        SetStatusLine(strText, m_program.IsLoaded() ? m_program.Summary() : std::string());
    } else if (m_device.LastFailure() == Failure::UnknownPart) {
        SetStatusLine("Unknown chip, signature " + SignatureText(m_device.ReadSignature()) + ", on " +
                      ProgrammerPlace());
    }
}
