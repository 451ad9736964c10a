#include "QuorixDlg.h"

#include "AboutDlg.h"
#include "CommandGuard.h"
#include "DelayFactors.h"
#include "DialogTemplates.h"
#include "Machine.h"
#include "MessageBox.h"
#include "ParallelException.h"
#include "PrivateProfile.h"
#include "Resource.h"
#include "WinApp.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

#include <cstring>

namespace {
const QString kSection = QStringLiteral("Quorix");
const QString kLptPort = QStringLiteral("LPT PORT");
const QString kDelayBit = QStringLiteral("DELAY BIT");
const QString kDelayByte = QStringLiteral("DELAY BYTE");

QIcon ApplicationIcon()
{
    QIcon icon;
    for (int nSize : {32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/quorix/icon-%1.png").arg(nSize), QSize(nSize, nSize));
    return icon;
}
}  // namespace

CQuorixDlg::CQuorixDlg(QWidget* pParent)
    : CDialog(MainDialogTemplate(), pParent),
      m_port(PortsAtStartUp()),
      m_nDelayBit(0),
      m_nDelayByte(0),
      m_firstRunDlg(this),
      m_fileText{},
      m_flashImage{},
      m_nFileLength(0),
      m_nLastAddress(0),
      m_bImageLoaded(FALSE),
      m_hIcon(ApplicationIcon()),
      m_link(m_port, m_nDelayBit, m_nDelayByte),
      m_device(m_link, *this)
{
    OnCommand(IDC_OPEN_HEX, [this] { OnOpenHexFile(); });
    OnCommand(IDC_ERASE, [this] { RunOperation([this] { OnErase(); }); });
    OnCommand(IDC_BLANK, [this] { RunOperation([this] { OnBlank(); }, false); });
    OnCommand(IDC_PROGRAM, [this] { RunOperation([this] { OnProgram(); }); });
    OnCommand(IDC_VERIFY, [this] { RunOperation([this] { OnVerify(); }, false); });
    OnCommand(IDC_AUTO, [this] { RunOperation([this] { OnAuto(); }); });
    OnCommand(IDC_LOCKBIT, [this] { RunOperation([this] { OnLockBit(); }); });
    OnCommand(IDC_STOP, [this] { OnStop(); });
    OnCommand(IDC_LPT1, [this] { OnLpt1(); });
    OnCommand(IDC_LPT2, [this] { OnLpt2(); });
    OnCommand(IDC_LPT3, [this] { OnLpt3(); });
    OnChange(IDC_DELAY_BIT, [this] { OnChangeDelayBit(); });
    OnChange(IDC_DELAY_BYTE, [this] { OnChangeDelayByte(); });
}

void CQuorixDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LPT1, m_radioLpt1);
    DDX_Control(pDX, IDC_LPT2, m_radioLpt2);
    DDX_Control(pDX, IDC_LPT3, m_radioLpt3);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
    DDX_Text(pDX, IDC_DELAY_BIT, m_nDelayBit);
    DDV_MinMaxUInt(pDX, m_nDelayBit, 1, 10);
    DDX_Text(pDX, IDC_DELAY_BYTE, m_nDelayByte);
    DDV_MinMaxUInt(pDX, m_nDelayByte, 1, 10);
}

BOOL CQuorixDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The title-bar menu belongs to the window manager here, so the About
    // item lives in the window's context menu and on F1 instead. Painting the
    // minimised icon is likewise the window manager's job.
    setWindowIcon(m_hIcon);
    // A program file dropped on the window loads as Open Hex File does.
    setAcceptDrops(true);
    GetDlgItem(IDC_STOP)->setEnabled(false);
    LoadCableSetting();
    LoadProgrammerSetting();
    if (!platform::CurrentMachine().HasParallelPort()) {
        StartWithoutParallelPort();
    } else if (const int nPort = LoadPortSetting(); nPort != 0) {
        // A port that cannot be opened is reported like a failed command,
        // and start-up goes on with no port open.
        CommandGuard([this, nPort] {
            // Only a port that opened is shown as the one in use.
            if (OpenLpt(nPort)) {
                CButton* radios[] = {&m_radioLpt1, &m_radioLpt2, &m_radioLpt3};
                radios[nPort - 1]->SetCheck(TRUE);
            }
        });
    }
    LoadDelaySettings();
    m_nLastAddress = 0;
    m_progress.EnableLabel(TRUE);
    return TRUE;
}

void CQuorixDlg::DescribePorts()
{
    // The Lpt buttons choose the parallel port's cable's port: greyed while
    // another programmer is in use, or where there is no parallel port.
    const bool bPortsUsed = UsesParallelCable() && platform::CurrentMachine().HasParallelPort();
    for (int nId : {IDC_LPT1, IDC_LPT2, IDC_LPT3})
        GetDlgItem(nId)->setEnabled(bPortsUsed);
    const CableInfo& cable = m_link.Cable();
    for (int nPort = 1; nPort <= 3; ++nPort) {
        // A port that is not there has nothing to say.
        std::string strTip = CParallelPort::DescribePort(nPort);
        if (strTip.empty()) {
            GetDlgItem(IDC_LPT1 + nPort - 1)->setToolTip(QString());
            continue;
        }
        strTip += "\n" + ProgrammerText();
        if (!UsesParallelCable())
            strTip += "\nThis port is not used until a parallel port's cable is chosen from the window's menu.";
        const std::string strInterrupt = platform::CurrentMachine().LptInterrupt(nPort);
        if (!strInterrupt.empty())
            strTip += "\nThis port uses interrupt " + strInterrupt +
                      (cable.miso.nPin == 10 ? ": every MISO edge on Ack raises it (see README, Cables)." : ".");
        GetDlgItem(IDC_LPT1 + nPort - 1)->setToolTip(QString::fromStdString(strTip));
    }
}

int CQuorixDlg::LoadPortSetting()
{
    // Absent reads -1: a first start. Anything else outside 1-3 was stored
    // by hand or by something else, and the user is told what is wrong.
    const int nPort = AfxGetApp()->GetProfileInt(kSection, kLptPort, -1);
    if (nPort < 0) {
        m_firstRunDlg.DoModal();
        return 0;
    }
    if (nPort < 1 || nPort > 3) {
        AfxMessageBox(
            QStringLiteral("%1:\nLPT PORT=%2 is outside 1-3, so no port is chosen.\nChoose Lpt1, Lpt2 or Lpt3.")
                .arg(AfxGetApp()->GetProfilePath())
                .arg(nPort));
        return 0;
    }
    return nPort;
}

CParallelPort::NoDevices CQuorixDlg::PortsAtStartUp()
{
    const CPrivateProfile profile(AfxGetApp()->GetProfilePath());
    const QString strProgrammer = profile.GetString(kSection, QStringLiteral("PROGRAMMER"), QString());
    const QString strSerialCable = profile.GetString(kSection, QStringLiteral("SERIAL CABLE"), QString());
    const bool bParallelCable =
        (strProgrammer.isEmpty() || strProgrammer == QLatin1String(ProgrammerKindName(ProgrammerKind::Cable))) &&
        strSerialCable.isEmpty();
    return bParallelCable && platform::CurrentMachine().HasParallelPort() ? CParallelPort::NoDevices::Throw
                                                                          : CParallelPort::NoDevices::Allow;
}

void CQuorixDlg::StartWithoutParallelPort()
{
    for (int nId : {IDC_LPT1, IDC_LPT2, IDC_LPT3})
        GetDlgItem(nId)->setEnabled(false);
    if (UsesParallelCable()) {
        for (const CProgrammerKindInfo& kind : ProgrammerKinds()) {
            for (const CAttachedProgrammer& attached : AttachedProgrammers(kind.kind)) {
                // Only what the bus names: a serial port may hold anything.
                if (UsesParallelCable() && attached.strPort.starts_with("usb")) {
                    UseOtherProgrammer(kind.kind, attached.strPort, std::nullopt);
                    DescribePorts();
                }
            }
        }
    }
    SetStatus(UsesParallelCable() ? NoProgrammerText().toStdString()
                                  : "No parallel port: " + ProgrammerText() + " (right-click to choose another)");
}

QString CQuorixDlg::NoProgrammerText()
{
    return QStringLiteral(
        "No parallel port on this PC, and no programmer found: plug one in, then right-click and "
        "choose it under Cable.");
}

int CQuorixDlg::ShownPort() const
{
    const CButton* radios[] = {&m_radioLpt1, &m_radioLpt2, &m_radioLpt3};
    for (int nPort = 1; nPort <= 3; ++nPort) {
        if (radios[nPort - 1]->GetCheck())
            return nPort;
    }
    return 0;
}

int CQuorixDlg::OpenSelectedPort()
{
    // The ticked button, not the settings file: a choice that could not be
    // saved is still the one the user sees and means.
    const int nPort = ShownPort();
    if (nPort == 0)
        NoPortOpen();
    else
        OpenLpt(nPort);
    UpdateData(FALSE);
    return 1;
}

bool CQuorixDlg::OpenLpt(int nPort)
{
    try {
        m_port.Open(nPort);
        return true;
    } catch (const CParallelException& e) {
        // The port stays closed, so the operation that asked stops.
        AfxMessageBox(QString::fromLocal8Bit(e.PortText(nPort)), MB_ICONSTOP);
        return false;
    }
}

void CQuorixDlg::LoadDelaySettings()
{
    CWinApp* pApp = AfxGetApp();
    const int nStoredBit = pApp->GetProfileInt(kSection, kDelayBit, 0);
    const int nStoredByte = pApp->GetProfileInt(kSection, kDelayByte, 0);
    m_nDelayBit = StoredDelayFactor(nStoredBit);
    m_nDelayByte = StoredDelayFactor(nStoredByte);
    if (nStoredBit == 0)
        pApp->WriteProfileInt(kSection, kDelayBit, 1);
    if (nStoredByte == 0)
        pApp->WriteProfileInt(kSection, kDelayByte, 1);
    UpdateData(FALSE);
}

void CQuorixDlg::OnLpt1() { StorePortChoice(1); }

void CQuorixDlg::OnLpt2() { StorePortChoice(2); }

void CQuorixDlg::OnLpt3() { StorePortChoice(3); }

// The port buttons' handlers are members like every other command handler.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
void CQuorixDlg::StorePortChoice(int nPort)
{
    const CPrivateProfile profile(AfxGetApp()->GetProfilePath());
    QString strWhy;
    if (!profile.WriteInt(kSection, kLptPort, nPort, &strWhy))
        AfxMessageBox(QStringLiteral("%1:\nLPT%2 could not be saved as the port to use: %3.\nQuorix uses LPT%2 until "
                                     "it is closed; the next start will not know of this choice.")
                          .arg(profile.Path())
                          .arg(nPort)
                          .arg(strWhy));
}

void CQuorixDlg::OnChangeDelayBit() { StoreDelayIfValid(kDelayBit); }

void CQuorixDlg::OnChangeDelayByte() { StoreDelayIfValid(kDelayByte); }

void CQuorixDlg::StoreDelayIfValid(const QString& strKey)
{
    // The exchange writes the members before it validates them: a value
    // the user was just told is invalid must not stay behind and become the
    // next command's timing, so the last valid pair is put back.
    const UINT nValidBit = m_nDelayBit;
    const UINT nValidByte = m_nDelayByte;
    if (!UpdateData(TRUE)) {
        m_nDelayBit = nValidBit;
        m_nDelayByte = nValidByte;
        return;
    }
    AfxGetApp()->WriteProfileInt(kSection, strKey, static_cast<int>(strKey == kDelayBit ? m_nDelayBit : m_nDelayByte));
}

void CQuorixDlg::OnSysCommand(UINT nID, LPARAM /*lParam*/)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout(this, QString::fromStdString(ProgrammerText()));
        dlgAbout.DoModal();
    }
}

void CQuorixDlg::contextMenuEvent(QContextMenuEvent* pEvent)
{
    if (m_bBusy)
        return;
    QMenu menu(this);
    if (!AboutMenuText().isEmpty()) {
        QAction* pAbout = menu.addAction(AboutMenuText());
        pAbout->setShortcut(Qt::Key_F1);
        connect(pAbout, &QAction::triggered, this, [this] { CommandGuard([this] { OnSysCommand(IDM_ABOUTBOX, 0); }); });
    }
    AddChipMenu(menu);
    AddProgrammerMenu(menu);
    menu.exec(pEvent->globalPos());
}

void CQuorixDlg::keyPressEvent(QKeyEvent* pEvent)
{
    // Escape stops the operation under way, and only that.
    if (m_bBusy) {
        if (pEvent->key() == Qt::Key_Escape)
            OnStop();
        return;
    }
    if (pEvent->key() == Qt::Key_F1 && !AboutMenuText().isEmpty()) {
        CommandGuard([this] { OnSysCommand(IDM_ABOUTBOX, 0); });
        return;
    }
    CDialog::keyPressEvent(pEvent);
}

void CQuorixDlg::reject()
{
    if (m_bBusy) {
        OnStop();
        return;
    }
    CDialog::reject();
}
