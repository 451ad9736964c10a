#include "ChipSerialInterface.h"

#include <algorithm>
#include <utility>

namespace simulator {

namespace {

constexpr BYTE kHighByteFlag = 0x08;  // in the flash read and write opcodes
constexpr std::array<BYTE, 2> kEnableCode = {0xAC, 0x53};
constexpr std::array<BYTE, 2> kReadLockCode = {0x58, 0x00};

// Poll RDY/BSY answers with bit 0 alone: the other bits are not defined, so
// they read 1 here, which catches a programmer that tests the whole byte.
constexpr BYTE kPollBusy = 0xFF;
constexpr BYTE kPollReady = 0xFE;

// What the calibration bytes read: values in the middle of the oscillator's
// range, different per address, as a factory-trimmed chip shows them.
constexpr std::array<BYTE, 4> kCalibration = {0x5C, 0x6A, 0x57, 0x61};

}  // namespace

ChipSerialInterface::ChipSerialInterface(Clock clock, const PartInfo& part)
    : m_clock(std::move(clock)),
      m_pPart(&part),
      m_memory(part),
      m_nFlashWriteUs(part.nFlashWaitUs),
      m_nEepromWriteUs(part.nEepromWaitUs),
      m_nEraseUs(part.nEraseWaitUs),
      m_signature(part.signature)
{
}

void ChipSerialInterface::SetWriteTime(DWORD dwMilliseconds)
{
    m_nFlashWriteUs = std::uint64_t{dwMilliseconds} * 1000;
    m_nEepromWriteUs = m_nFlashWriteUs;
}

void ChipSerialInterface::SetLatitude(const ChipLatitude& latitude)
{
    m_latitude = latitude;
    m_bits = LatitudeBits(latitude.nSeed);
}

void ChipSerialInterface::SetFaults(const Faults& faults)
{
    m_faults = faults;
    m_nDisabledFrames = 0;
    m_bPulseLost = false;
    m_nFramesSinceFaults = 0;
}

bool ChipSerialInterface::Busy() const { return IsBusyWith(Operation::Write) || IsBusyWith(Operation::Erase); }

int ChipSerialInterface::SeenCount(Instruction kind) const { return m_anSeen[static_cast<std::size_t>(kind)]; }

void ChipSerialInterface::StartFrames()
{
    m_bEnabled = false;
    m_nBitsInFrame = 0;
    m_byShiftIn = 0;
    m_abyFrame = {};
    m_bKnownOpcode = false;
    m_bReadServed = false;
    // Until the first byte is in, MISO holds whatever the chip puts there
    // before programming is enabled.
    const std::optional<BYTE> byFirst = OpenAnswer(BYTE{0x00});
    m_byShiftOut = byFirst.value_or(0xFF);
    m_bDrivesOut = byFirst.has_value();
    m_byNextOut.reset();
    m_bLoadOnFall = false;
    m_bPulseLost = false;
    m_bOutOfStep = false;
    m_bWantsReset = false;
}

bool ChipSerialInterface::LosesThisPulse()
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

void ChipSerialInterface::OnRisingEdge(bool bMosi)
{
    if (LosesThisPulse())
        return;
    m_byShiftIn = static_cast<BYTE>((m_byShiftIn << 1) | (bMosi ? 1 : 0));
    ++m_nBitsInFrame;
    if (m_nBitsInFrame % 8 != 0)
        return;
    const int nByte = m_nBitsInFrame / 8 - 1;
    m_abyFrame[static_cast<std::size_t>(nByte)] = m_byShiftIn;
    m_byNextOut = AnswerAfterByte(nByte);
    m_bLoadOnFall = true;
    if (nByte == 3) {
        ++m_nFramesSinceFaults;
        Execute();
        m_nBitsInFrame = 0;
    }
}

void ChipSerialInterface::OnFallingEdge()
{
    // The falling edge that ends a byte already presents the first bit of the
    // next answer, so the PC can sample it before its first rising edge.
    if (m_bPulseLost)
        return;
    if (m_bLoadOnFall) {
        m_byShiftOut = m_byNextOut.value_or(0xFF);
        m_bDrivesOut = m_byNextOut.has_value();
        m_bLoadOnFall = false;
    } else {
        m_byShiftOut = static_cast<BYTE>(m_byShiftOut << 1);
    }
}

std::optional<BYTE> ChipSerialInterface::AnswerAfterByte(int nByte)
{
    if (nByte == 0)
        m_bKnownOpcode = IsKnownOpcode(*m_pPart, m_abyFrame[0]) && !m_bOutOfStep;
    if (!m_bKnownOpcode || nByte == 3)
        return OpenAnswer(BYTE{0x00});
    const bool bEnable = m_abyFrame[0] == kEnableCode[0] && m_abyFrame[1] == kEnableCode[1];
    if (bEnable && nByte == 1) {
        // The one answer every data sheet gives before programming is
        // enabled; a part without the echo does not give it.
        if (m_pPart->bEnableEchoes)
            return kEnableCode[1];
        return OpenAnswer(BYTE{0x00});
    }
    if (nByte == 2) {
        m_bReadServed = false;
        const std::optional<Instruction> kind = DecodeInstruction(*m_pPart, m_abyFrame);
        if (kind && IsRead(*kind) && Accepts(*kind)) {
            if (const std::optional<BYTE> answer = ReadAnswer(*kind)) {
                m_bReadServed = true;
                return *answer;
            }
            // The design's part, read-protected, echoes the address byte in
            // place of its signature: what its data sheet says it shows.
            if (*kind == Instruction::ReadSignature)
                return m_abyFrame[2];
        }
    }
    return OpenAnswer(m_abyFrame[static_cast<std::size_t>(nByte)]);
}

std::optional<BYTE> ChipSerialInterface::OpenAnswer(std::optional<BYTE> byEcho)
{
    switch (m_bEnabled ? m_latitude.answers : m_latitude.beforeEnable) {
    case OpenBits::Echo:
        return byEcho;
    case OpenBits::Undriven:
        return std::nullopt;
    case OpenBits::Arbitrary:
        break;
    }
    return m_bits.Next();
}

std::optional<BYTE> ChipSerialInterface::ReadAnswer(Instruction kind) const
{
    switch (kind) {
    case Instruction::ReadFlash:
        return ReadMemoryByte(Memory::Flash, FlashIndex());
    case Instruction::ReadEeprom:
        return ReadMemoryByte(Memory::Eeprom, EepromIndex());
    case Instruction::ReadSignature:
        // The design's part, read-protected, hides its signature as well.
        if (m_pPart->bAnswersWhenLocked && m_memory.Lock() == LockState::VerificationDisabled)
            return std::nullopt;
        return ReadSignatureByte();
    case Instruction::PollReady:
        return Busy() ? kPollBusy : kPollReady;
    case Instruction::ReadFuse: {
        // A fuse read with the lock read's code (the AT90S2323's 58) shows
        // the lock bits in the same byte.
        const FuseByte byte = *ReadFuseByte(*m_pPart, m_abyFrame);
        const bool bWithLocks = m_pPart->Fuse(byte).readCode == kReadLockCode;
        return static_cast<BYTE>(m_memory.Fuse(byte) & (bWithLocks ? m_memory.LockReadByte() : BYTE{0xFF}));
    }
    case Instruction::ReadLockBits:
        return m_memory.LockReadByte();
    case Instruction::ReadCalibration:
        return m_abyFrame[2] < std::min<UINT>(m_pPart->nCalibrationBytes, kCalibration.size())
                   ? kCalibration[m_abyFrame[2]]
                   : BYTE{0xFF};
    default:
        return std::nullopt;
    }
}

bool ChipSerialInterface::Accepts(Instruction kind) const
{
    if (m_bOutOfStep || m_bWantsReset)
        return false;
    if (!m_bEnabled && kind != Instruction::ProgrammingEnable)
        return false;
    if (kind == Instruction::PollReady)
        return true;
    if (IsBusyWith(Operation::Erase))
        return false;
    if (IsBusyWith(Operation::Write))
        return !IsWrite(kind);
    return true;
}

bool ChipSerialInterface::IsBusyWith(Operation operation) const
{
    return m_operation == operation && m_clock() - m_nOperationStart < m_nOperationUs;
}

UINT ChipSerialInterface::FlashIndex() const
{
    // Address bits above the part's size are not decoded.
    const UINT nWord = FrameWord() & (m_pPart->nFlashWords - 1);
    return 2 * nWord + ((m_abyFrame[0] & kHighByteFlag) != 0 ? 1 : 0);
}

UINT ChipSerialInterface::FrameWord() const
{
    return (UINT{m_byExtendedAddress} << 16) | (UINT{m_abyFrame[1]} << 8) | m_abyFrame[2];
}

UINT ChipSerialInterface::EepromIndex() const
{
    return ((UINT{m_abyFrame[1]} << 8) | m_abyFrame[2]) & (m_pPart->nEepromBytes - 1);
}

bool ChipSerialInterface::IsFaulty(Memory memory, UINT nIndex) const
{
    return (!m_faults.memory || *m_faults.memory == memory) &&
           (!m_faults.nAddress || *m_faults.nAddress == static_cast<int>(nIndex));
}

BYTE ChipSerialInterface::ReadMemoryByte(Memory memory, UINT nIndex) const
{
    const BYTE byStored = memory == Memory::Flash ? m_memory.Flash()[nIndex] : m_memory.Eeprom()[nIndex];
    BYTE byValue = byStored;
    if (m_memory.Lock() == LockState::VerificationDisabled) {
        byValue = m_pPart->bAnswersWhenLocked ? static_cast<BYTE>(~byStored) : BYTE{0xFF};
    } else if (IsBusyWith(Operation::Write) && memory == m_writeMemory && nIndex >= m_nWriteFirst &&
               nIndex < m_nWriteFirst + m_nWriteCount) {
        // Data polling: the first value until the write is half done (the
        // erase part of an erase-and-write), then the second.
        const auto& reads = memory == Memory::Flash ? m_pPart->flashBusyReads : m_pPart->eepromBusyReads;
        byValue = reads[m_clock() - m_nOperationStart < m_nOperationUs / 2 ? 0 : 1];
    }
    if (m_faults.nFlippedReadBit >= 0 && IsFaulty(memory, nIndex))
        byValue ^= static_cast<BYTE>(1 << m_faults.nFlippedReadBit);
    return byValue;
}

BYTE ChipSerialInterface::ReadSignatureByte() const
{
    const std::size_t nAddress = m_abyFrame[2] & 0x03;
    return nAddress < m_signature.size() ? m_signature[nAddress] : 0xFF;
}

void ChipSerialInterface::Execute()
{
    const std::optional<Instruction> kind = DecodeInstruction(*m_pPart, m_abyFrame);
    if (!kind) {
        // A part without the echo cannot find its way back into step: a
        // frame it cannot read leaves it deaf until RESET is pulsed.
        m_bOutOfStep = !m_pPart->bEnableEchoes;
        ++m_nIgnored;
        return;
    }
    ++m_anSeen[static_cast<std::size_t>(*kind)];
    if (IsRead(*kind)) {
        // Answered, or not, while the frame was still coming in.
        if (!m_bReadServed)
            ++m_nIgnored;
        return;
    }
    if (!Accepts(*kind)) {
        ++m_nIgnored;
        return;
    }
    if (*kind == Instruction::ProgrammingEnable) {
        m_bEnabled = true;
        return;
    }
    if (!ExecuteWrite(*kind))
        ++m_nIgnored;
}

bool ChipSerialInterface::ExecuteWrite(Instruction kind)
{
    const bool bLocked = m_memory.Lock() != LockState::Unlocked;
    switch (kind) {
    case Instruction::ChipErase:
        EraseChip();
        StartOperation(Operation::Erase, m_nEraseUs, Memory::Flash, 0, 0);
        m_bWantsReset = m_pPart->bRestartsAfterErase;
        MemoryChanged();
        return true;
    case Instruction::LoadExtendedAddress:
        m_byExtendedAddress = m_abyFrame[2];
        return true;
    case Instruction::WriteFlash:
        if (bLocked)
            return false;
        StartOperation(Operation::Write, m_nFlashWriteUs, Memory::Flash, FlashIndex(), 1);
        if (StoreByte(Memory::Flash, FlashIndex(), m_abyFrame[3]))
            MemoryChanged();
        return true;
    case Instruction::WriteEeprom:
        if (bLocked)
            return false;
        StartOperation(Operation::Write, m_nEepromWriteUs, Memory::Eeprom, EepromIndex(), 1);
        if (StoreByte(Memory::Eeprom, EepromIndex(), m_abyFrame[3]))
            MemoryChanged();
        return true;
    case Instruction::LoadFlashPage:
        m_memory.LoadFlashBuffer(2 * (m_abyFrame[2] & (m_pPart->nFlashPageWords - 1)) +
                                     ((m_abyFrame[0] & kHighByteFlag) != 0 ? 1 : 0),
                                 m_abyFrame[3]);
        return true;
    case Instruction::LoadEepromPage:
        m_memory.LoadEepromBuffer(m_abyFrame[2] & (m_pPart->nEepromPageBytes - 1), m_abyFrame[3]);
        return true;
    case Instruction::WriteFlashPage:
        if (bLocked)
            return false;
        WriteFlashPage();
        return true;
    case Instruction::WriteEepromPage:
        if (bLocked)
            return false;
        WriteEepromPage();
        return true;
    case Instruction::WriteFuse: {
        if (bLocked)
            return false;
        const FuseByte byte = *WrittenFuseByte(*m_pPart, m_abyFrame);
        m_memory.WriteFuse(byte, m_pPart->Fuse(byte).bInSecondByte ? m_abyFrame[1] : m_abyFrame[3]);
        StartOperation(Operation::Write, m_pPart->nFuseWaitUs, Memory::Flash, 0, 0);
        MemoryChanged();
        return true;
    }
    case Instruction::WriteLockBits:
        // The design's part takes them at once, in the second byte.
        if (m_pPart->lockFormat == LockFormat::InSecondByte) {
            m_memory.ProgramLockBits(m_abyFrame[1]);
        } else {
            m_memory.ProgramLockBits(m_abyFrame[3]);
            StartOperation(Operation::Write, m_pPart->nFuseWaitUs, Memory::Flash, 0, 0);
        }
        MemoryChanged();
        return true;
    default:
        return false;
    }
}

void ChipSerialInterface::EraseChip()
{
    if (!m_faults.bEraseLeavesBytes) {
        m_memory.ChipErase();
        return;
    }
    const std::vector<BYTE> flash = m_memory.Flash();
    const std::vector<BYTE> eeprom = m_memory.Eeprom();
    m_memory.ChipErase();
    for (UINT n = 0; n < flash.size(); ++n) {
        if (IsFaulty(Memory::Flash, n))
            m_memory.Flash()[n] = flash[n];
    }
    for (UINT n = 0; n < eeprom.size(); ++n) {
        if (IsFaulty(Memory::Eeprom, n))
            m_memory.Eeprom()[n] = eeprom[n];
    }
}

bool ChipSerialInterface::StoreByte(Memory memory, UINT nIndex, BYTE byValue)
{
    if (m_faults.bWritesDontTake && IsFaulty(memory, nIndex))
        return false;
    // Flash without an erase can only clear bits; the EEPROM erases the
    // byte as part of its write.
    if (memory == Memory::Flash)
        m_memory.Flash()[nIndex] &= byValue;
    else
        m_memory.Eeprom()[nIndex] = byValue;
    return true;
}

void ChipSerialInterface::WriteFlashPage()
{
    const UINT nStart = m_memory.FlashPageStart(FrameWord());
    const UINT nBytes = m_memory.FlashPageBytes();
    StartOperation(Operation::Write, m_nFlashWriteUs, Memory::Flash, nStart, nBytes);
    bool bChanged = false;
    for (UINT n = 0; n < nBytes; ++n)
        bChanged = StoreByte(Memory::Flash, nStart + n, m_memory.FlashBuffer(n)) || bChanged;
    m_memory.ClearFlashBuffer();
    if (bChanged)
        MemoryChanged();
}

void ChipSerialInterface::WriteEepromPage()
{
    const UINT nStart = m_memory.EepromPageStart((UINT{m_abyFrame[1]} << 8) | m_abyFrame[2]);
    const UINT nBytes = m_pPart->nEepromPageBytes;
    StartOperation(Operation::Write, m_nEepromWriteUs, Memory::Eeprom, nStart, nBytes);
    bool bChanged = false;
    for (UINT n = 0; n < nBytes; ++n) {
        if (m_memory.EepromBufferLoaded(n))
            bChanged = StoreByte(Memory::Eeprom, nStart + n, m_memory.EepromBuffer(n)) || bChanged;
    }
    m_memory.ClearEepromBuffer();
    if (bChanged)
        MemoryChanged();
}

void ChipSerialInterface::StartOperation(Operation operation, std::uint64_t nDurationUs, Memory memory, UINT nFirst,
                                         UINT nCount)
{
    m_operation = operation;
    m_nOperationStart = m_clock();
    m_nOperationUs = nDurationUs;
    m_writeMemory = memory;
    m_nWriteFirst = nFirst;
    m_nWriteCount = nCount;
}

void ChipSerialInterface::MemoryChanged() const
{
    if (m_onMemoryChanged)
        m_onMemoryChanged();
}

}  // namespace simulator
