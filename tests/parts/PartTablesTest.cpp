// The programmer's table of parts (programmer/Parts) held against the
// simulated chips' own (simulator/ChipFacts), each written from the data
// sheets' facts apart from the other: both know the same parts, and every
// fact the two must share is the same in both, each difference named with
// the part and the field. A belief of the programmer that no data sheet
// holds shows here, not only in a test that the chip, sharing it, passes.
#include "ChipFacts.h"
#include "Fuses.h"
#include "Parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using simulator::ChipFacts;
using simulator::ClockSource;

constexpr std::array<FuseByte, kFuseBytes> kFuseBytesInOrder = {FuseByte::Low, FuseByte::High, FuseByte::Extended};
constexpr std::array<const char*, simulator::kLockBits> kLockBitNames = {"LB1",   "LB2",   "BLB01",
                                                                         "BLB02", "BLB11", "BLB12"};

std::string Hex(unsigned nValue)
{
    char szText[8];
    std::snprintf(szText, sizeof szText, "0x%02X", nValue);
    return szText;
}

std::string Text(const FuseBit& bit)
{
    return bit.bPresent ? std::string(FuseByteName(bit.byte)) + " bit " + std::to_string(bit.nBit) : "none";
}

std::string Text(const simulator::FuseBit& bit)
{
    return Text(FuseBit{bit.bPresent, static_cast<FuseByte>(bit.byte), bit.nBit});
}

std::string Text(const std::optional<ClockSource>& source, unsigned nKHz)
{
    if (!source)
        return "none";
    switch (*source) {
    case ClockSource::Internal:
        return "internal " + std::to_string(nKHz) + " kHz";
    case ClockSource::ExternalClock:
        return "external clock";
    case ClockSource::Crystal:
        return "crystal";
    case ClockSource::LowFrequencyCrystal:
        return "low-frequency crystal";
    case ClockSource::ExternalRc:
        return "external RC";
    case ClockSource::Reserved:
        break;
    }
    return "reserved";
}

// What the programmer's row says a clock-select value runs on.
ClockSource SourceOf(const ClockSelect& clock, unsigned nValue)
{
    const auto Has = [nValue](std::uint16_t wValues) { return ((wValues >> nValue) & 1U) != 0; };
    if (Has(clock.wRunsAlone))
        return ClockSource::Internal;
    if (Has(clock.wExternalClock))
        return ClockSource::ExternalClock;
    if (Has(clock.wLowFrequencyCrystal))
        return ClockSource::LowFrequencyCrystal;
    if (Has(clock.wExternalRc))
        return ClockSource::ExternalRc;
    if (Has(clock.wReserved))
        return ClockSource::Reserved;
    return ClockSource::Crystal;
}

// The fuse bit the programmer's row names so; none where it has none.
FuseBit NamedFuseBit(const PartInfo& part, std::string_view name)
{
    for (FuseByte byte : kFuseBytesInOrder) {
        const FuseByteInfo& info = part.Fuse(byte);
        for (int nBit = 0; info.bPresent && nBit < 8; ++nBit) {
            const char* pszName = info.bitNames[static_cast<std::size_t>(nBit)];
            if (pszName != nullptr && name == pszName)
                return {true, byte, nBit};
        }
    }
    return {};
}

// The differences of one row, each "field: the programmer's X, the chip's Y".
class CRowComparison {
public:
    CRowComparison(const PartInfo& part, const ChipFacts& chip) : m_part(part), m_chip(chip) {}

    std::vector<std::string> Differences()
    {
        Identity();
        Instructions();
        Locks();
        for (FuseByte byte : kFuseBytesInOrder)
            FuseByteRow(byte);
        FuseBits();
        Clock();
        Busy();
        return m_differences;
    }

private:
    void Differ(const std::string& strField, const std::string& strPart, const std::string& strChip)
    {
        if (strPart != strChip)
            m_differences.push_back(strField + ": the programmer's " + strPart + ", the chip's " + strChip);
    }
    void Number(const std::string& strField, unsigned nPart, unsigned nChip)
    {
        Differ(strField, std::to_string(nPart), std::to_string(nChip));
    }
    void Byte(const std::string& strField, unsigned nPart, unsigned nChip) { Differ(strField, Hex(nPart), Hex(nChip)); }
    void Flag(const std::string& strField, bool bPart, bool bChip)
    {
        Differ(strField, bPart ? "yes" : "no", bChip ? "yes" : "no");
    }

    void Identity()
    {
        for (std::size_t n = 0; n < 3; ++n)
            Byte("signature byte " + std::to_string(n), m_part.signature[n], m_chip.signature[n]);
        Number("flash words", m_part.nFlashWords, m_chip.nFlashWords);
        Number("flash page words", m_part.nFlashPageWords, m_chip.nFlashPageWords);
        Number("EEPROM bytes", m_part.nEepromBytes, m_chip.nEepromBytes);
        Number("EEPROM page bytes", m_part.nEepromPageBytes, m_chip.nEepromPageBytes);
        Number("calibration bytes", m_part.nCalibrationBytes, m_chip.nCalibrationBytes);
        Flag("signature hidden in lock mode 3", m_part.bAnswersWhenLocked, m_chip.bHidesSignatureWhenLocked);
        // A read-protected chip echoes each read's address byte.
        for (std::size_t n = 0; m_part.bAnswersWhenLocked && n < 3; ++n)
            Byte("locked signature byte " + std::to_string(n), m_part.lockedSignature[n], static_cast<unsigned>(n));
    }

    void Instructions()
    {
        Flag("Poll RDY/BSY", m_part.bPollsReady, m_chip.bPollsReady);
        // The programmer sends Load Extended Address only past 64K words.
        if (m_part.ExtendsAddress())
            Flag("Load Extended Address", true, m_chip.bLoadsExtendedAddress);
        Flag("Programming Enable echo", m_part.bEnableEchoes, m_chip.bEchoesEnable);
        Flag("RESET after a chip erase", m_part.bRestartsAfterErase, m_chip.bWantsResetAfterErase);
        Flag("fuses latched at power-up only", m_part.bFusesLatchAtPowerUp, m_chip.bFusesLatchAtPowerUp);
    }

    void Locks()
    {
        Flag("lock bits in the write's second byte", m_part.lockFormat == LockFormat::InSecondByte,
             m_chip.lock.bInSecondByte);
        Byte("lock bits", m_part.byLockBitsPresent, m_chip.lock.byBits);
        Flag("lock read", m_part.bLockReadable, m_chip.lock.bReadable);
        if (!m_part.bLockReadable || !m_chip.lock.bReadable)
            return;
        for (std::size_t nBit = 0; nBit < 8; ++nBit) {
            const char* pszPart = m_part.lockBitNames[nBit];
            const char* pszChip = nullptr;
            for (std::size_t n = 0; n < simulator::kLockBits; ++n) {
                if (m_chip.lock.anReadBit[n] == static_cast<int>(nBit))
                    pszChip = kLockBitNames[n];
            }
            Differ("lock read bit " + std::to_string(nBit), pszPart != nullptr ? pszPart : "none",
                   pszChip != nullptr ? pszChip : "none");
        }
    }

    void FuseByteRow(FuseByte byte)
    {
        const std::string strByte = std::string(FuseByteName(byte)) + " fuse";
        const FuseByteInfo& info = m_part.Fuse(byte);
        const simulator::FuseCell& cell = m_chip.fuses[static_cast<std::size_t>(byte)];
        Flag(strByte, info.bPresent, cell.bPresent);
        if (!info.bPresent || !cell.bPresent)
            return;
        Byte(strByte + " read opcode", info.readCode[0], cell.byReadOpcode);
        Flag(strByte + " read's second byte " + Hex(info.readCode[1]) + " decoded", true,
             cell.readSecond.Matches(info.readCode[1]));
        Flag(strByte + " bits in the write's second byte", info.bInSecondByte, cell.bBitsInSecondByte);
        const BYTE byImplemented = ImplementedBits(m_part, byte);
        if (info.bInSecondByte) {
            Byte(strByte + " write's second byte", info.byWriteCode, cell.writeSecond.byCode);
            Byte(strByte + " bits the write carries", info.byWriteMask, cell.byWriteBits);
        } else {
            Flag(strByte + " write's second byte " + Hex(info.byWriteCode) + " decoded", true,
                 cell.writeSecond.Matches(info.byWriteCode));
            // The programmer writes the whole fourth byte; a bit it names
            // that the chip's format does not carry would never take.
            Byte(strByte + " named bits the write does not carry", byImplemented & ~cell.byWriteBits, 0);
        }
        Byte(strByte + " implemented bits", byImplemented, cell.byImplemented);
        Byte(strByte + " factory value", info.byFactory, cell.byFactory);
    }

    void FuseBits()
    {
        // The AT90S parts' SPIEN cannot be written: the programmer guards no
        // bit there, but names it where it lies.
        Differ("SPIEN", Text(NamedFuseBit(m_part, "SPIEN")), Text(m_chip.spien));
        if (m_part.spien.bPresent)
            Differ("SPIEN guarded", Text(m_part.spien), Text(m_chip.spien));
        Differ("RSTDISBL", Text(m_part.rstdisbl), Text(m_chip.rstdisbl));
        Differ("DWEN", Text(m_part.dwen), Text(m_chip.dwen));
        // The programmer's row keeps CKDIV8's usual place on every part and
        // counts it only where that bit has the name.
        const FuseBit named = NamedFuseBit(m_part, "CKDIV8");
        const bool bCkdiv8 = named.bPresent && named.byte == m_part.clock.ckdiv8.byte &&
                             named.nBit == m_part.clock.ckdiv8.nBit && m_part.clock.ckdiv8.bPresent;
        Differ("CKDIV8", Text(bCkdiv8 ? named : FuseBit{}), Text(m_chip.clock.ckdiv8));
        Differ("EESAVE", Text(NamedFuseBit(m_part, "EESAVE")), Text(m_chip.eesave));
        // The bits the programmer names are the bits the chip implements.
        for (FuseByte byte : kFuseBytesInOrder) {
            const FuseByteInfo& info = m_part.Fuse(byte);
            for (std::size_t nBit = 0; info.bPresent && nBit < 8; ++nBit) {
                if (info.bitNames[nBit] == nullptr)
                    continue;
                const FuseBit named = NamedFuseBit(m_part, info.bitNames[nBit]);
                Flag(std::string(info.bitNames[nBit]) + " named once",
                     named.byte == byte && named.nBit == static_cast<int>(nBit), true);
            }
        }
    }

    void Clock()
    {
        const ClockSelect& clock = m_part.clock;
        const simulator::ClockFuses& chipClock = m_chip.clock;
        const BYTE byPartMask = m_part.HasFuses() ? clock.byMask : BYTE{0};
        Byte("clock-select bits", byPartMask, chipClock.byMask);
        if (byPartMask == 0 || chipClock.byMask == 0)
            return;
        Differ("clock-select fuse", FuseByteName(clock.byte), FuseByteName(static_cast<FuseByte>(chipClock.byte)));
        const unsigned nValues = 1U << std::popcount(unsigned{chipClock.byMask});
        for (unsigned nValue = 0; nValue < nValues; ++nValue) {
            const ClockSource partSource = SourceOf(clock, nValue);
            const unsigned nPartKHz = partSource == ClockSource::Internal ? clock.anInternalKHz[nValue] : 0;
            const simulator::ClockChoice& choice = chipClock.choices[nValue];
            Differ("clock select " + std::to_string(nValue), Text(partSource, nPartKHz),
                   Text(choice.source, choice.nKHz));
        }
    }

    void Busy()
    {
        for (std::size_t n = 0; n < 2; ++n) {
            Byte("flash busy read " + std::to_string(n), m_part.flashBusyReads[n], m_chip.flashBusyReads[n]);
            Byte("EEPROM busy read " + std::to_string(n), m_part.eepromBusyReads[n], m_chip.eepromBusyReads[n]);
        }
        Number("flash wait us", m_part.nFlashWaitUs, m_chip.nFlashWriteUs);
        Number("EEPROM wait us", m_part.nEepromWaitUs, m_chip.nEepromWriteUs);
        Number("erase wait us", m_part.nEraseWaitUs, m_chip.nEraseUs);
        // The chip waits out a fuse write, and a lock write in the fourth
        // byte; the AT90S lock writes take effect at once.
        if (m_chip.HasFuses() || !m_chip.lock.bInSecondByte)
            Number("fuse wait us", m_part.nFuseWaitUs, m_chip.nFuseWriteUs);
    }

    const PartInfo& m_part;
    const ChipFacts& m_chip;
    std::vector<std::string> m_differences;
};

std::vector<std::string> AllNames()
{
    std::vector<std::string> names;
    for (const PartInfo& part : Parts())
        names.emplace_back(part.pszName);
    for (const ChipFacts& chip : simulator::Chips()) {
        if (std::ranges::find(names, chip.pszName) == names.end())
            names.emplace_back(chip.pszName);
    }
    return names;
}

class PartTablesTest : public testing::TestWithParam<std::string> {};

TEST_P(PartTablesTest, ProgrammersRowIsTheChipsDataSheetRow)
{
    const PartInfo* pPart = FindPartByName(GetParam());
    const ChipFacts* pChip = simulator::FindChipByName(GetParam());
    ASSERT_TRUE(pPart != nullptr && std::string(pPart->pszName) == GetParam()) << "the programmer has no row";
    ASSERT_NE(pChip, nullptr) << "no simulated chip";
    std::string strDifferences;
    for (const std::string& strDifference : CRowComparison(*pPart, *pChip).Differences())
        strDifferences += "\n  " + GetParam() + ", " + strDifference;
    EXPECT_TRUE(strDifferences.empty()) << strDifferences;
}

INSTANTIATE_TEST_SUITE_P(Parts, PartTablesTest, testing::ValuesIn(AllNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// Each table has the design's part first, and no name twice: a part the
// other lacks fails its own case above.
TEST(PartTablesDesignTest, BothStartWithTheDesignsPartAndNameEachPartOnce)
{
    EXPECT_STREQ(DesignPart().pszName, simulator::DesignChip().pszName);
    EXPECT_EQ(AllNames().size(), Parts().size());
    EXPECT_EQ(AllNames().size(), simulator::Chips().size());
}

}  // namespace
