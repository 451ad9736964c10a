// The main window of Quorix and the owner of all the program's state: the
// port of the programming cable (or the other programmer chosen in its
// place), the two delay factors, the HEX file text and the flash image, the
// progress bar and the first-run notice.
//
// The window, its settings and its wiring live in QuorixDlg.cpp; the choice
// of programmer, its menu and its settings in ProgrammerMenu.cpp. The serial
// programming link and the device operations are the core's (m_link,
// m_device); the members of the same names here forward to them, and the
// window is the core's progress sink: its bar with the time left, its
// message boxes and its Stop (DeviceCommands.cpp). The design's HEX loader
// is in HexLoader.cpp; program files of every format, opened or dropped and
// loaded again when they change, in ProgramFile.cpp; the context menu's
// items on the chip (reads to files, EEPROM, fuses, information) in
// ChipMenu.cpp.
#pragma once

#include "Cables.h"
#include "DeviceProgrammer.h"
#include "Dialog.h"
#include "FuseDlg.h"
#include "LoadedProgram.h"
#include "LptDlg.h"
#include "ParallelPort.h"
#include "ProgrammerChoice.h"
#include "ProgrammingLink.h"
#include "ProgressSink.h"
#include "TextProgressCtrl.h"
#include "TimeLeft.h"

#include <QElapsedTimer>
#include <QIcon>

class QMenu;

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CQuorixDlg : public CDialog, private CProgressSink {
    Q_OBJECT

public:
    explicit CQuorixDlg(QWidget* pParent = nullptr);

    // Settings and start-up.
    // The stored port's number; 0 when none is stored (the first-run
    // notice is shown) or the stored one is not 1-3 (the user is told).
    int LoadPortSetting();
    // The port of the ticked Lpt button, the one every operation uses; 0
    // when none is ticked.
    int ShownPort() const;
    // Opens the shown port; shows the first-run notice when there is none,
    // and the port's error with what to do when it cannot be opened.
    int OpenSelectedPort();
    // Opens LPTn; shows its error, with what to do, when it cannot.
    bool OpenLpt(int nPort);
    void LoadDelaySettings();
    void OnLpt1();
    void OnLpt2();
    void OnLpt3();
    void OnChangeDelayBit();
    void OnChangeDelayByte();
    void OnSysCommand(UINT nID, LPARAM lParam);
    // The cable the settings name (CABLE in [Quorix], the user's own in
    // [Cables]); a bad choice is shown, and the default cable is used
    // until one is picked from the menu.
    void LoadCableSetting();
    // Drives and stores the cable of that name.
    void OnCable(const std::string& strName);
    // Each Lpt button's tooltip: its device, the cable, and whether the
    // port has an interrupt that MISO on Ack would raise.
    void DescribePorts();
    // The user's own cables, then the table's, the one in use first.
    std::vector<CableInfo> CableMenuOrder() const;
    // The serial cables, the user's own first, then the table's.
    std::vector<CableInfo> SerialCables() const;
    // The programmer the settings name (PROGRAMMER, PROGRAMMER PORT and
    // SERIAL CABLE in [Quorix]): the parallel port's cable when none is
    // stored; a bad choice, or a serial port that is not here, is shown and
    // the parallel port's cable used.
    void LoadProgrammerSetting();
    // Makes the USB programmer of that kind at strPort (as --port names it)
    // the programmer, and stores the choice; opened at each operation.
    void OnUsbProgrammer(ProgrammerKind kind, const std::string& strPort);
    // The same for an Arduino with the ISP sketch on the serial port strPort.
    void OnArduino(const std::string& strPort);
    // The same for the serial cable of that name on the serial port strPort.
    void OnSerialCable(const std::string& strName, const std::string& strPort);
    // The same for an STK500 v2 programmer on the serial port strPort.
    void OnStk500v2(const std::string& strPort);
    // The same for an Arduino board's own bootloader on the serial port
    // strPort; the bar says what it cannot do.
    void OnBootloader(const std::string& strPort);
    // Whether the parallel port's cable is the programmer (the Lpt buttons'
    // port is used).
    bool UsesParallelCable() const;
    // What the window's port set-up does when no LPT device opens: the
    // design's stop where the parallel port's cable is the programmer the
    // settings name and the PC has a parallel port; anywhere else the
    // window starts, and reaches its chips through the programmer chosen.
    static CParallelPort::NoDevices PortsAtStartUp();
    // A PC without a parallel port, which is most PCs: the Lpt buttons are
    // greyed, no port is asked for, and where the settings name no other
    // programmer one found on the USB bus is used; the bar says which, or
    // that there is none.
    void StartWithoutParallelPort();
    // What the window says to a PC without a parallel port where an
    // operation needs a programmer and none is chosen or found.
    static QString NoProgrammerText();
    // "Cable: quorix (...)", "Cable: ponyser on /dev/ttyS0 (serial:...)",
    // "Programmer: USBasp at usb:...", "Programmer: USBtinyISP at usb:...",
    // "Programmer: Arduino on /dev/..." or "Programmer: Arduino bootloader
    // on /dev/...".
    std::string ProgrammerText() const;

    // Serial programming link.
    void BitDelay();
    void SckHigh();
    void SckLow();
    void ResetHigh();
    void ResetLow();
    void MosiHigh();
    void ClockPulse();
    int SendInstruction(const BYTE byOut[4], BYTE byIn[4]);
    int ProgrammingEnable();
    void PowerUp();
    void PowerDown();

    // Device operations. Each answers 0 when the device did not respond
    // (and, for blank check and verify, on their own failure), else 1.
    int OnErase();
    int OnBlank();
    int OnProgram();
    int ProgramFlash();
    int OnVerify();
    void OnAuto();
    void OnLockBit();
    void LockBit1();
    void LockBit2();

    // Flash image and HEX loader.
    void OnOpenHexFile();
    int ParseHexFile();
    int StoreRecordData(UINT nAddress, const BYTE* pData, BYTE nCount);
    static BYTE HexDigitValue(char ch);
    // The design's loader: what "Open Hex File" did once the user had
    // chosen strPath, for a HEX file that fits the design's buffer only.
    void LoadHexFile(const QString& strPath);

    // Program files of any format and size (ProgramFile.cpp).
    // What "Open Hex File" and a file dropped on the window do: the file
    // through the core's decoders for every part, and for the design's part
    // through its own loader where it fits its buffer. A file that does not
    // load leaves no image and says why.
    void OpenProgramFile(const QString& strPath);
    // Before an operation that uses the file: loads it again if it changed
    // on disk since it was loaded, and the bar says so. False: it no longer
    // loads, and the operation must not run.
    bool ReloadIfChanged();

    // The context menu's items on the chip (ChipMenu.cpp): each finds the
    // chip through the programmer in use, as the buttons do.
    void AddChipMenu(QMenu& menu);
    void OnReadFlashToFile();
    void OnReadEepromToFile();
    void OnWriteEepromFromFile();
    void OnFusesAndLockBits();
    void OnChipInformation();

    // Runs one operation on the chip with the window's controls greyed but
    // Stop, which (or Escape) ends it between two instructions; afterwards
    // the line under the bar names the part found and the programmer.
    // bChangesChip: what a stop leaves is said as "may be partly programmed
    // or erased", not "nothing was written".
    void RunOperation(const std::function<void()>& operation, bool bChangesChip = true);
    // Whether an operation runs now.
    bool Busy() const { return m_bBusy; }
    void OnStop();
    // "cable quorix on LPT1", "USBasp usb:001:002", "Arduino on /dev/ttyACM0".
    std::string ProgrammerPlace() const;

    static constexpr UINT kFileTextSize = 9216;
    static constexpr UINT kFlashImageSize = 3072;

    CButton m_radioLpt1;
    CButton m_radioLpt2;
    CButton m_radioLpt3;
    CTextProgressCtrl m_progress;
    CParallelPort m_port;
    UINT m_nDelayBit;
    UINT m_nDelayByte;
    CLptDlg m_firstRunDlg;
    BYTE m_fileText[kFileTextSize];
    BYTE m_flashImage[kFlashImageSize];
    UINT m_nFileLength;
    UINT m_nLastAddress;
    // Whether the flash image holds a file that loaded without error.
    BOOL m_bImageLoaded;
    QIcon m_hIcon;
    CProgrammingLink m_link;
    CDeviceProgrammer m_device;
    std::vector<CableInfo> m_customCables;
    ProgrammerKind m_programmer = ProgrammerKind::Cable;
    // Where the programmer that is not the parallel port's cable hangs.
    std::string m_strProgrammerPort;
    // The serial cable's row, while it is the programmer (m_programmer is
    // then Cable, on the serial port m_strProgrammerPort).
    std::optional<CableInfo> m_serialCable;
    // The other programmer, open while an operation may use it.
    std::unique_ptr<CConnection> m_pConnection;
    // The program file loaded through the core's decoders, for every part.
    CLoadedProgram m_program;
    CTimeLeft m_timeLeft;
    // The status the core set last, before any time left is added.
    std::string m_strStatus;
    bool m_bBusy = false;
    bool m_bStopRequested = false;
    // Real time since events were last let through during an operation.
    QElapsedTimer m_stopPoll;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;
    // The close box during an operation stops it; the window stays.
    void reject() override;

private:
    // Program, verify and Auto need a loaded file: without one they say so
    // and touch nothing. True when there is one.
    bool ImageReady();
    // After a refused or failed load: no image, and the bar says so.
    void ForgetImage();
    // The design's buffer filled from the loaded program where it fits:
    // through the design's own decoder for a HEX file it takes, else byte
    // by byte. False: the program is no image for the design's part.
    bool FillDesignImage(const std::string& strContents);
    // The file's name in the title, and what it gives under the bar.
    void ShowLoadedProgram();
    // The part and programmer the last operation found, under the bar.
    void ShowChipFound();
    // Reads the flash or the EEPROM into the file, its format by the
    // file's extension (HEX unless .bin or an S-record's), replaced safely.
    void ReadMemoryToFile(const std::string& strPath, bool bFlash);
    // The fuse window's reads and writes, each an operation on the chip.
    bool ReadFuses(CFuseDlg::ChipFuses& chip);
    bool WriteFuses(const PartInfo& part, const std::map<FuseByte, BYTE>& values);
    // The line under the bar, cut to fit; its tooltip has the whole text,
    // and then strMore on a line of its own where given.
    void SetStatusLine(const std::string& strText, const std::string& strMore = {});
    // The bar's text: the core's status, with the time left where the
    // table-driven operations count their work in percent.
    void ShowStatus();
    // Where an operation ended on Stop: what the chip was left as.
    void TellStopped(const std::string& strPhase, bool bChangesChip);
    // Takes both delay edits into the members and stores the one under
    // strKey, or keeps the last valid values when an edit is invalid.
    void StoreDelayIfValid(const QString& strKey);
    // Stores the port just ticked; tells the user when that fails.
    void StorePortChoice(int nPort);
    // Opens the chosen programmer that is not a cable; tells the user what
    // to do when it cannot be opened.
    void OpenOtherProgrammer();
    // Stores the programmer in use; tells the user when that fails.
    void StoreProgrammerChoice();
    // Makes a programmer other than the parallel port's cable the one every
    // operation opens; serialCable is the row of a serial cable.
    void UseOtherProgrammer(ProgrammerKind kind, const std::string& strPort,
                            const std::optional<CableInfo>& serialCable);
    // The context menu's Cable submenu: the parallel port's cables, the
    // USBasp sticks and the USBtinyISPs, then a submenu per serial port.
    void AddProgrammerMenu(QMenu& menu);
    void AddSerialPortMenus(QMenu& menu);

    // The core's progress, shown on the bar and in message boxes.
    void SetStatus(const std::string& strText) override;
    void SetRange(short nLower, short nUpper) override;
    void SetStep(int nStep) override;
    void SetPos(int nPos) override;
    void StepIt() override;
    void Message(const std::string& strText) override;
    void OpenPort() override;
    void NoPortOpen() override;
    // Lets a click on Stop or Escape through, every few milliseconds of
    // real time: the operation holds the event loop.
    bool StopRequested() override;

    friend class CQuorixDlgTestAccess;
};
