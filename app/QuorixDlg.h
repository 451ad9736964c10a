// The main window of Quorix and the owner of all the program's state: the
// port of the programming cable, the two delay factors, the HEX file text
// and the flash image, the progress bar and the first-run notice.
//
// The window, its settings and its wiring live in QuorixDlg.cpp; the
// serial programming link, the device operations and the HEX loader are
// member functions in the programmer folder.
#pragma once

#include "Dialog.h"
#include "LptDlg.h"
#include "ParallelPort.h"
#include "TextProgressCtrl.h"

#include <QIcon>

class CQuorixDlg : public CDialog {
    Q_OBJECT

public:
    explicit CQuorixDlg(QWidget* pParent = nullptr);

    // Settings and start-up.
    int OpenSelectedPort();
    void LoadDelaySettings();
    void OnLpt1();
    void OnLpt2();
    void OnLpt3();
    void OnChangeDelayBit();
    void OnChangeDelayByte();
    void OnSysCommand(UINT nID, LPARAM lParam);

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
    // What "Open Hex File" does once the user has chosen strPath.
    void LoadHexFile(const QString& strPath);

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
    QIcon m_hIcon;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    // Brings the device into programming mode; on no answer, releases it
    // again and tells the user. False then.
    bool StartProgramming();
    void SetStatus(const QString& strText);
    void SetStatusPercent(const char* pszFormat, int nPercent);
    int ProgressPercent(UINT nIndex, float fScale) const;
    void ReadFlashByte(BYTE byCommand, UINT nWord, BYTE& byData);
    void WriteFlashByte(BYTE byCommand, UINT nWord, BYTE byData);
    void WriteLockBits(BYTE byLockCommand, const char* pszStart, const char* pszDone);

    friend class CQuorixDlgTestAccess;
};
