// The window's side of the device operations: its members of the link and
// the operations forward to the core, and its bar and message boxes show
// what the core reports.
#include "Machine.h"
#include "MessageBox.h"
#include "QuorixDlg.h"
#include "Resource.h"

void CQuorixDlg::BitDelay() { m_link.BitDelay(); }

void CQuorixDlg::SckHigh() { m_link.SckHigh(); }

void CQuorixDlg::SckLow() { m_link.SckLow(); }

void CQuorixDlg::ResetHigh() { m_link.ResetHigh(); }

void CQuorixDlg::ResetLow() { m_link.ResetLow(); }

void CQuorixDlg::MosiHigh() { m_link.MosiHigh(); }

void CQuorixDlg::ClockPulse() { m_link.ClockPulse(); }

int CQuorixDlg::SendInstruction(const BYTE byOut[4], BYTE byIn[4]) { return m_link.SendInstruction(byOut, byIn); }

int CQuorixDlg::ProgrammingEnable() { return m_link.ProgrammingEnable(); }

void CQuorixDlg::PowerUp() { m_link.PowerUp(); }

void CQuorixDlg::PowerDown() { m_link.PowerDown(); }

int CQuorixDlg::OnErase() { return m_device.Erase(); }

int CQuorixDlg::OnBlank() { return m_device.Blank(); }

int CQuorixDlg::OnProgram() { return ImageReady() ? m_device.Program(m_flashImage, m_nLastAddress) : 0; }

int CQuorixDlg::ProgramFlash() { return m_device.ProgramFlash(m_flashImage, m_nLastAddress); }

int CQuorixDlg::OnVerify() { return ImageReady() ? m_device.Verify(m_flashImage, m_nLastAddress) : 0; }

void CQuorixDlg::OnAuto()
{
    // Checked before the erase: a forgotten file must not cost the chip its
    // contents.
    if (ImageReady())
        m_device.Auto(m_flashImage, m_nLastAddress);
}

void CQuorixDlg::OnLockBit()
{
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
    if (m_bImageLoaded)
        return true;
    AfxMessageBox("No Hex File loaded");
    return false;
}

void CQuorixDlg::SetStatus(const std::string& strText) { m_progress.SetWindowText(QString::fromStdString(strText)); }

void CQuorixDlg::SetRange(short nLower, short nUpper) { m_progress.SetRange(nLower, nUpper); }

void CQuorixDlg::SetStep(int nStep) { m_progress.SetStep(nStep); }

void CQuorixDlg::SetPos(int nPos) { m_progress.SetPos(nPos); }

void CQuorixDlg::StepIt() { m_progress.StepIt(); }

void CQuorixDlg::Message(const std::string& strText) { AfxMessageBox(QString::fromStdString(strText)); }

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
