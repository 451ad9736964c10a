// The device operations behind the main window's buttons: erase, blank
// check, program, verify, the automatic sequence of the four, and the lock
// bit writes. Each opens the chosen port, takes the device into programming
// mode, reports progress and status texts on the bar and releases the
// device again on every path.
#include "MessageBox.h"
#include "QuorixDlg.h"
#include "Resource.h"

namespace {
// The second byte picks the operation: WriteLockBits sends the same 0xAC first byte with a lock
// command in that place.
constexpr BYTE kChipErase[4] = {0xAC, 0x80, 0x00, 0x00};
constexpr BYTE kReadLow = 0x20;
constexpr BYTE kReadHigh = 0x28;
constexpr BYTE kWriteLow = 0x40;
constexpr BYTE kWriteHigh = 0x48;
constexpr BYTE kLock1 = 0xE4;
constexpr BYTE kLock2 = 0xE0;
// Two bytes to a word, so a full pass over the flash is 2048 byte reads.
constexpr UINT kFlashWords = 1024;
// The three waits are base values: each is multiplied by m_nDelayByte before Sleep, so a factor of
// 3 turns the erase wait of 10 into 30.
constexpr DWORD kEraseWait = 10;
constexpr DWORD kByteWriteWait = 4;
constexpr DWORD kLockWait = 100;
}  // namespace

void CQuorixDlg::SetStatus(const QString& strText) { m_progress.SetWindowText(strText); }

// The text is a printf format and must take exactly one int, with a literal percent sign doubled:
// "Blank Check %d%%" and 46 give "Blank Check 46%".
void CQuorixDlg::SetStatusPercent(const char* pszFormat, int nPercent)
{
    SetStatus(QString::asprintf(pszFormat, nPercent));
}

// The scale is the end index divided by 100, so dividing an index by it gives percent, truncated:
// with end index 2047 the scale is 20.47 and index 1023 shows 49.
int CQuorixDlg::ProgressPercent(UINT nIndex, float fScale) const
{
    // With nothing past image index 0 the scale would be 0: count the end
    // index as 1 then, so the one word's two bytes read 0% and 100%.
    const double dScale = fScale != 0.0f ? static_cast<double>(fScale) : 0.01;
    return static_cast<int>(nIndex / dScale);
}

// On true the device is left powered and in programming mode, and the caller must call PowerDown
// on each of its own exits. On false it is already powered down and the user told, so callers just
// return.
bool CQuorixDlg::StartProgramming()
{
    PowerUp();
    if (ProgrammingEnable())
        return true;
    PowerDown();
    AfxMessageBox("Device not responding");
    return false;
}

// The word address goes out high byte first, word 0x0123 as 0x01, 0x23, and the data comes back
// while the fourth byte is sent.
void CQuorixDlg::ReadFlashByte(BYTE byCommand, UINT nWord, BYTE& byData)
{
    const BYTE byOut[4] = {byCommand, static_cast<BYTE>(nWord >> 8), static_cast<BYTE>(nWord), 0x00};
    BYTE byIn[4];
    SendInstruction(byOut, byIn);
    byData = byIn[3];
}

void CQuorixDlg::WriteFlashByte(BYTE byCommand, UINT nWord, BYTE byData)
{
    const BYTE byOut[4] = {byCommand, static_cast<BYTE>(nWord >> 8), static_cast<BYTE>(nWord), byData};
    BYTE byIn[4];
    SendInstruction(byOut, byIn);
    // Nothing is polled or read back, so this fixed wait alone has to cover the chip's internal
    // write before the next instruction.
    platform::CurrentMachine().Sleep(m_nDelayByte * kByteWriteWait);
}

int CQuorixDlg::OnErase()
{
    SetStatus("Erase");
    m_progress.SetRange(0, 1);
    m_progress.SetStep(1);
    m_progress.SetPos(0);
    OpenSelectedPort();
    // The port test comes first, so no power-up is tried on a closed port.
    if (!m_port.IsOpen() || !StartProgramming())
        return 0;
    BYTE byIn[4];
    SendInstruction(kChipErase, byIn);
    m_progress.StepIt();
    // Power must stay on until the erase has finished, hence the wait before PowerDown.
    platform::CurrentMachine().Sleep(m_nDelayByte * kEraseWait);
    PowerDown();
    SetStatus("Erase Ok");
    return 1;
}

int CQuorixDlg::OnBlank()
{
    SetStatus("Blank Check");
    m_progress.SetPos(0);
    m_progress.SetRange(0, static_cast<short>(kFlashWords));
    m_progress.SetStep(1);
    OpenSelectedPort();
    if (!m_port.IsOpen() || !StartProgramming())
        return 0;
    for (UINT nWord = 0; nWord < kFlashWords; ++nWord) {
        for (BYTE byCommand : {kReadLow, kReadHigh}) {
            BYTE byData = 0;
            ReadFlashByte(byCommand, nWord, byData);
            if (byData != 0xFF) {
                AfxMessageBox("Not Blank");
                PowerDown();
                return 0;
            }
        }
        // Dividing by 11 approximates percent of 1024 words: word 512 shows 46, the last word 93.
        SetStatusPercent("Blank Check %d%%", static_cast<int>(nWord / 11));
        m_progress.StepIt();
    }
    PowerDown();
    SetStatus("Blank Ok");
    return 1;
}

int CQuorixDlg::OnProgram()
{
    OpenSelectedPort();
    if (!m_port.IsOpen() || !StartProgramming())
        return 0;
    ProgramFlash();
    PowerDown();
    SetStatus("Program Flash Ok");
    return 1;
}

// Needs a device already in programming mode; OnProgram powers it up before and down after.
int CQuorixDlg::ProgramFlash()
{
    SetStatus("Program Flash");
    m_progress.SetPos(0);
    m_progress.SetRange(0, static_cast<short>(m_nLastAddress));
    m_progress.SetStep(1);
    const float fScale = m_nLastAddress / 100.0f;
    UINT nWord = 0;
    UINT i = 0;
    // Each pass takes a whole word, low byte first, so i is 2 * nWord at the top. An even end
    // index still sends its word's high byte: with m_nLastAddress 4 the passes start at 0, 2 and 4
    // and use image bytes 0 to 5.
    while (i < m_nLastAddress + 1) {
        for (BYTE byCommand : {kWriteLow, kWriteHigh}) {
            WriteFlashByte(byCommand, nWord, m_flashImage[i]);
            SetStatusPercent("Program Flash %d%%", ProgressPercent(i, fScale));
            m_progress.StepIt();
            ++i;
        }
        ++nWord;
    }
    return 1;
}

int CQuorixDlg::OnVerify()
{
    SetStatus("Verfy Flash");
    m_progress.SetPos(0);
    m_progress.SetRange(0, static_cast<short>(m_nLastAddress + 1));
    m_progress.SetStep(1);
    OpenSelectedPort();
    if (!m_port.IsOpen() || !StartProgramming())
        return 0;
    const float fScale = m_nLastAddress / 100.0f;
    UINT nWord = 0;
    UINT i = 0;
    // Walks the image in the same order as ProgramFlash, so m_flashImage and m_nLastAddress must
    // be unchanged since programming.
    while (i < m_nLastAddress + 1) {
        for (BYTE byCommand : {kReadLow, kReadHigh}) {
            BYTE byData = 0;
            ReadFlashByte(byCommand, nWord, byData);
            if (byData != m_flashImage[i]) {
                AfxMessageBox("Verify Error");
                PowerDown();
                return 0;
            }
            SetStatusPercent("Verify Flash %d%%", ProgressPercent(i, fScale));
            m_progress.StepIt();
            ++i;
        }
        ++nWord;
    }
    PowerDown();
    SetStatus("Verfify Ok");
    return 1;
}

// Each step powers the device up and down by itself, and a 0 from one skips the rest. Erase has to
// come first because programming flash can only turn 1 bits into 0.
void CQuorixDlg::OnAuto()
{
    if (!OnErase())
        return;
    if (OnBlank() == 1 && OnProgram())
        OnVerify();
}

void CQuorixDlg::OnLockBit()
{
    // Lock 1 is tested first and wins if both are checked; one call writes one lock command.
    if (IsDlgButtonChecked(IDC_LOCK1))
        LockBit1();
    else if (IsDlgButtonChecked(IDC_LOCK2))
        LockBit2();
    else
        AfxMessageBox("No select Lock bit");
}

void CQuorixDlg::LockBit1() { WriteLockBits(kLock1, "Lock 1 Bit", "Lock 1 Bit Ok"); }

void CQuorixDlg::LockBit2() { WriteLockBits(kLock2, "Lock 2 Bit", "Lock 2 Bit Ok"); }

void CQuorixDlg::WriteLockBits(BYTE byLockCommand, const char* pszStart, const char* pszDone)
{
    SetStatus(pszStart);
    m_progress.SetPos(0);
    m_progress.SetRange(0, 1);
    m_progress.SetStep(1);
    // The lock writes use the port the last operation opened; with none
    // open there is nothing to drive, and the notice says what to do.
    if (!m_port.IsOpen()) {
        m_firstRunDlg.DoModal();
        return;
    }
    if (!StartProgramming())
        return;
    const BYTE byOut[4] = {0xAC, byLockCommand, 0x00, 0x00};
    BYTE byIn[4];
    SendInstruction(byOut, byIn);
    // As after an erase, power may only go once the lock write has had its time.
    platform::CurrentMachine().Sleep(m_nDelayByte * kLockWait);
    PowerDown();
    m_progress.StepIt();
    SetStatus(pszDone);
}
