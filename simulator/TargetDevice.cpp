#include "TargetDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace simulator {

namespace {

constexpr BYTE kSckPin = 0x01;    // data bit 0
constexpr BYTE kResetPin = 0x02;  // data bit 1
constexpr BYTE kMosiPin = 0x01;   // control bit 0 (Strobe)
constexpr BYTE kMisoPin = 0x40;   // status bit 6 (Ack)

constexpr BYTE kOpcodeLong = 0xAC;  // enable, erase and lock writes
constexpr BYTE kOpcodeReadLow = 0x20;
constexpr BYTE kOpcodeReadHigh = 0x28;
constexpr BYTE kOpcodeWriteLow = 0x40;
constexpr BYTE kOpcodeWriteHigh = 0x48;
constexpr BYTE kOpcodeSignature = 0x30;
constexpr BYTE kOpcodeReadEeprom = 0xA0;
constexpr BYTE kOpcodeWriteEeprom = 0xC0;
constexpr BYTE kHighByteFlag = 0x08;  // in the read and write opcodes

constexpr BYTE kEnableCode = 0x53;
constexpr BYTE kLongKindMask = 0xE0;
constexpr BYTE kEraseKind = 0x80;
constexpr BYTE kLockKind = 0xE0;

constexpr BYTE kLockBit1 = 0x02;
constexpr BYTE kLockBit2 = 0x04;
constexpr BYTE kLockBitsUnprogrammed = kLockBit1 | kLockBit2;

// Image file: magic, the flash bytes, the lock bits byte, then the EEPROM
// bytes. Files saved before the device had an EEPROM end after the lock bits.
constexpr char kFileMagic[4] = {'Q', 'X', 'T', 'D'};
constexpr std::size_t kFileSizeWithoutEeprom = sizeof(kFileMagic) + TargetDevice::kFlashBytes + 1;
constexpr std::size_t kFileSize = kFileSizeWithoutEeprom + TargetDevice::kEepromBytes;

bool WriteAll(int fd, const char* pData, std::size_t nLength)
{
    while (nLength != 0) {
        const ssize_t nWritten = ::write(fd, pData, nLength);
        if (nWritten < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        pData += nWritten;
        nLength -= static_cast<std::size_t>(nWritten);
    }
    return true;
}

bool IsKnownOpcode(BYTE byOpcode)
{
    switch (byOpcode) {
    case kOpcodeLong:
    case kOpcodeReadLow:
    case kOpcodeReadHigh:
    case kOpcodeWriteLow:
    case kOpcodeWriteHigh:
    case kOpcodeSignature:
    case kOpcodeReadEeprom:
    case kOpcodeWriteEeprom:
        return true;
    default:
        return false;
    }
}

}  // namespace

TargetDevice::TargetDevice(Clock clock) : m_clock(std::move(clock)) { EraseMemory(); }

void TargetDevice::SetPowered(bool bPowered)
{
    if (bPowered == m_bPowered)
        return;
    m_bPowered = bPowered;
    m_bEnabled = false;
    m_operation = Operation::None;
    if (DrivesMiso())
        StartFrames();
}

void TargetDevice::SetFaults(const Faults& faults)
{
    m_faults = faults;
    m_nDisabledFrames = 0;
    m_bPulseLost = false;
}

std::string TargetDevice::StateFileContents() const
{
    std::string strContents(kFileMagic, sizeof(kFileMagic));
    strContents.append(reinterpret_cast<const char*>(m_flash.data()), m_flash.size());
    strContents.push_back(static_cast<char>(m_byLockBits));
    strContents.append(reinterpret_cast<const char*>(m_eeprom.data()), m_eeprom.size());
    return strContents;
}

bool TargetDevice::WriteStateFile(const std::string& strPath, const std::string& strContents)
{
    // A name of its own, so that two programs saving the same device at
    // once never write into one temporary file.
    std::string strTemporary = strPath + ".XXXXXX";
    const int fd = ::mkstemp(strTemporary.data());
    if (fd < 0)
        return false;
    const bool bWritten = WriteAll(fd, strContents.data(), strContents.size());
    if (::close(fd) != 0 || !bWritten || std::rename(strTemporary.c_str(), strPath.c_str()) != 0) {
        ::unlink(strTemporary.c_str());
        return false;
    }
    return true;
}

bool TargetDevice::Load(const std::string& strPath)
{
    m_operation = Operation::None;
    std::ifstream file(strPath, std::ios::binary);
    const std::string strContents{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const bool bSizeKnown = strContents.size() == kFileSize || strContents.size() == kFileSizeWithoutEeprom;
    const bool bWellFormed = file.is_open() && bSizeKnown &&
                             std::equal(std::begin(kFileMagic), std::end(kFileMagic), strContents.begin()) &&
                             (static_cast<BYTE>(strContents[kFileSizeWithoutEeprom - 1]) & ~kLockBitsUnprogrammed) == 0;
    EraseMemory();
    if (!bWellFormed)
        return false;
    std::copy_n(strContents.begin() + sizeof(kFileMagic), kFlashBytes, m_flash.begin());
    m_byLockBits = static_cast<BYTE>(strContents[kFileSizeWithoutEeprom - 1]);
    if (strContents.size() == kFileSize)
        std::copy_n(strContents.begin() + kFileSizeWithoutEeprom, kEepromBytes, m_eeprom.begin());
    return true;
}

LockState TargetDevice::Lock() const
{
    if ((m_byLockBits & kLockBit2) == 0)
        return LockState::VerificationDisabled;
    if ((m_byLockBits & kLockBit1) == 0)
        return LockState::ProgrammingDisabled;
    return LockState::Unlocked;
}

bool TargetDevice::Busy() const { return IsBusyWith(Operation::Write) || IsBusyWith(Operation::Erase); }

int TargetDevice::SeenCount(Instruction kind) const { return m_anSeen[static_cast<std::size_t>(kind)]; }

void TargetDevice::OnOutputsChanged(const platform::ConnectorOutputs& outputs)
{
    const bool bSck = (outputs.byData & kSckPin) != 0;
    const bool bResetLow = (outputs.byData & kResetPin) == 0;
    const bool bSckEdge = bSck != m_bSck;
    const bool bResetEdge = bResetLow != m_bResetLow;
    m_bSck = bSck;
    m_bResetLow = bResetLow;
    if (!m_bPowered)
        return;
    if (bResetEdge) {
        // A clock edge in the same instant as RESET is no bit.
        if (bResetLow)
            StartFrames();
        else
            m_bEnabled = false;
        return;
    }
    if (!bResetLow || !bSckEdge)
        return;
    if (bSck)
        OnRisingEdge((outputs.byControl & kMosiPin) != 0);
    else
        OnFallingEdge();
}

BYTE TargetDevice::StatusPins()
{
    if (DrivesMiso() && (m_byShiftOut & 0x80) == 0)
        return static_cast<BYTE>(platform::kStatusPinsFloating & ~kMisoPin);
    return platform::kStatusPinsFloating;
}

void TargetDevice::StartFrames()
{
    m_bEnabled = false;
    m_nBitsInFrame = 0;
    m_byShiftIn = 0;
    m_abyFrame = {};
    m_bKnownOpcode = false;
    m_bReadServed = false;
    m_byShiftOut = 0;
    m_byNextOut = 0;
    m_bLoadOnFall = false;
    m_bPulseLost = false;
}

bool TargetDevice::LosesThisPulse()
{
    if (!m_faults.bEchoEveryOtherTime || m_bEnabled || m_nBitsInFrame != 0)
        return false;
    // The pulse after a lost one starts the same frame again; it is not a
    // frame of its own.
    if (m_bPulseLost) {
        m_bPulseLost = false;
        return false;
    }
    ++m_nDisabledFrames;
    m_bPulseLost = m_nDisabledFrames % 2 == 1;
    return m_bPulseLost;
}

void TargetDevice::OnRisingEdge(bool bMosi)
{
    if (LosesThisPulse())
        return;
    m_byShiftIn = static_cast<BYTE>((m_byShiftIn << 1) | (bMosi ? 1 : 0));
    ++m_nBitsInFrame;
    if (m_nBitsInFrame % 8 != 0)
        return;
    const int nByte = m_nBitsInFrame / 8 - 1;
    m_abyFrame[nByte] = m_byShiftIn;
    m_byNextOut = AnswerAfterByte(nByte);
    m_bLoadOnFall = true;
    if (nByte == 3) {
        Execute();
        m_nBitsInFrame = 0;
    }
}

void TargetDevice::OnFallingEdge()
{
    // The falling edge that ends a byte already presents the first bit of the
    // next answer, so the PC can sample it before its first rising edge.
    if (m_bPulseLost)
        return;
    if (m_bLoadOnFall) {
        m_byShiftOut = m_byNextOut;
        m_bLoadOnFall = false;
    } else {
        m_byShiftOut = static_cast<BYTE>(m_byShiftOut << 1);
    }
}

BYTE TargetDevice::AnswerAfterByte(int nByte)
{
    if (nByte == 0)
        m_bKnownOpcode = IsKnownOpcode(m_abyFrame[0]);
    if (!m_bKnownOpcode || nByte == 3)
        return 0x00;
    if (nByte == 2) {
        m_bReadServed = false;
        const std::optional<Instruction> kind = Decode();
        if (kind == Instruction::ReadFlash && Accepts(*kind)) {
            m_bReadServed = true;
            return ReadMemoryByte(Memory::Flash, FlashIndex());
        }
        if (kind == Instruction::ReadEeprom && Accepts(*kind)) {
            m_bReadServed = true;
            return ReadMemoryByte(Memory::Eeprom, EepromIndex());
        }
        if (kind == Instruction::ReadSignature && Accepts(*kind)) {
            m_bReadServed = true;
            return ReadSignatureByte();
        }
    }
    return m_abyFrame[nByte];
}

std::optional<Instruction> TargetDevice::Decode() const
{
    switch (m_abyFrame[0]) {
    case kOpcodeLong:
        if (m_abyFrame[1] == kEnableCode)
            return Instruction::ProgrammingEnable;
        if ((m_abyFrame[1] & kLongKindMask) == kEraseKind)
            return Instruction::ChipErase;
        if ((m_abyFrame[1] & kLongKindMask) == kLockKind)
            return Instruction::WriteLockBits;
        return std::nullopt;
    case kOpcodeReadLow:
    case kOpcodeReadHigh:
        return Instruction::ReadFlash;
    case kOpcodeWriteLow:
    case kOpcodeWriteHigh:
        return Instruction::WriteFlash;
    case kOpcodeSignature:
        return Instruction::ReadSignature;
    case kOpcodeReadEeprom:
        return Instruction::ReadEeprom;
    case kOpcodeWriteEeprom:
        return Instruction::WriteEeprom;
    default:
        return std::nullopt;
    }
}

bool TargetDevice::Accepts(Instruction kind) const
{
    if (!m_bEnabled && kind != Instruction::ProgrammingEnable)
        return false;
    if (IsBusyWith(Operation::Erase))
        return false;
    if (IsBusyWith(Operation::Write))
        return kind != Instruction::WriteFlash && kind != Instruction::WriteEeprom && kind != Instruction::ChipErase &&
               kind != Instruction::WriteLockBits;
    return true;
}

bool TargetDevice::IsBusyWith(Operation operation) const
{
    return m_operation == operation && static_cast<DWORD>(m_clock() - m_dwOperationStart) < m_dwOperationTime;
}

int TargetDevice::FlashIndex() const
{
    // Address bits above the 1024 words are not decoded.
    const int nWord = ((m_abyFrame[1] << 8) | m_abyFrame[2]) & (kFlashWords - 1);
    return 2 * nWord + ((m_abyFrame[0] & kHighByteFlag) != 0 ? 1 : 0);
}

int TargetDevice::EepromIndex() const
{
    // The address is the third byte's low seven bits; the rest are ignored.
    return m_abyFrame[2] & (kEepromBytes - 1);
}

bool TargetDevice::IsFaulty(Memory memory, int nIndex) const
{
    return (!m_faults.memory || *m_faults.memory == memory) && (!m_faults.nAddress || *m_faults.nAddress == nIndex);
}

BYTE TargetDevice::ReadMemoryByte(Memory memory, int nIndex) const
{
    const BYTE byStored = memory == Memory::Flash ? m_flash[nIndex] : m_eeprom[nIndex];
    BYTE byValue = byStored;
    if (Lock() == LockState::VerificationDisabled)
        byValue = static_cast<BYTE>(~byStored);
    else if (IsBusyWith(Operation::Write) && memory == m_writeMemory && nIndex == m_nWriteIndex)
        byValue = 0xFF;
    if (m_faults.nFlippedReadBit >= 0 && IsFaulty(memory, nIndex))
        byValue ^= static_cast<BYTE>(1 << m_faults.nFlippedReadBit);
    return byValue;
}

BYTE TargetDevice::ReadSignatureByte() const
{
    const std::size_t nAddress = m_abyFrame[2] & 0x03;
    return nAddress < m_signature.size() ? m_signature[nAddress] : 0xFF;
}

void TargetDevice::Execute()
{
    const std::optional<Instruction> kind = Decode();
    if (!kind) {
        ++m_nIgnored;
        return;
    }
    ++m_anSeen[static_cast<std::size_t>(*kind)];
    const bool bRead =
        kind == Instruction::ReadFlash || kind == Instruction::ReadSignature || kind == Instruction::ReadEeprom;
    if (bRead) {
        // Answered, or not, while the frame was still coming in.
        if (!m_bReadServed)
            ++m_nIgnored;
        return;
    }
    const bool bMemoryWrite = kind == Instruction::WriteFlash || kind == Instruction::WriteEeprom;
    if (!Accepts(*kind) || (bMemoryWrite && Lock() != LockState::Unlocked)) {
        ++m_nIgnored;
        return;
    }
    switch (*kind) {
    case Instruction::ProgrammingEnable:
        m_bEnabled = true;
        break;
    case Instruction::ChipErase:
        EraseMemory();
        StartOperation(Operation::Erase, m_dwEraseTime);
        MemoryChanged();
        break;
    case Instruction::WriteFlash:
        WriteMemoryByte(Memory::Flash, FlashIndex(), m_abyFrame[3]);
        break;
    case Instruction::WriteEeprom:
        WriteMemoryByte(Memory::Eeprom, EepromIndex(), m_abyFrame[3]);
        break;
    case Instruction::WriteLockBits:
        // Lock bits can only be programmed; only an erase clears them.
        m_byLockBits &= m_abyFrame[1] & kLockBitsUnprogrammed;
        MemoryChanged();
        break;
    case Instruction::ReadFlash:
    case Instruction::ReadSignature:
    case Instruction::ReadEeprom:
        break;
    }
}

void TargetDevice::WriteMemoryByte(Memory memory, int nIndex, BYTE byValue)
{
    m_writeMemory = memory;
    m_nWriteIndex = nIndex;
    StartOperation(Operation::Write, m_dwWriteTime);
    if (m_faults.bWritesDontTake && IsFaulty(memory, nIndex))
        return;
    // Flash without an erase can only clear bits; the EEPROM erases the
    // byte as part of its write.
    if (memory == Memory::Flash)
        m_flash[nIndex] &= byValue;
    else
        m_eeprom[nIndex] = byValue;
    MemoryChanged();
}

void TargetDevice::StartOperation(Operation operation, DWORD dwDuration)
{
    m_operation = operation;
    m_dwOperationStart = m_clock();
    m_dwOperationTime = dwDuration;
}

void TargetDevice::EraseMemory()
{
    m_flash.fill(0xFF);
    m_eeprom.fill(0xFF);
    m_byLockBits = kLockBitsUnprogrammed;
}

void TargetDevice::MemoryChanged() const
{
    if (m_onMemoryChanged)
        m_onMemoryChanged();
}

}  // namespace simulator
