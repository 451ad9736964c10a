// The USBtinyISP through its simulated firmware: its serial clock against a
// chip that checks every SCK phase (the default reaches a factory-new chip,
// a rate is never faster than asked, a new one keeps the chip enabled),
// Programming Enable judged by the third byte alone, every chip the data
// sheets allow programmed and read back, whole pages loaded inside the page
// and then written and waited for, block reads that never cross 64 KB or a
// bank on the ATmega2560, and every way the programmer fails told as its
// failure.
#include "ChipLatitude.h"
#include "ChipOperations.h"
#include "ChipSession.h"
#include "CoreTestBench.h"
#include "FrameChip.h"
#include "PartBench.h"
#include "PartFixtures.h"
#include "ProgrammerChoice.h"
#include "SimulatedUsbtiny.h"

#include <memory>
#include <string>

using simulator::Instruction;
using simulator::SimulatedUsbtiny;
using testing::HasSubstr;

namespace {

std::unique_ptr<CConnection> OpenTheUsbtiny()
{
    CProgrammerChoice choice;
    choice.kind = ProgrammerKind::Usbtiny;
    choice.strPort = "usb";
    return OpenProgrammer(choice);
}

simulator::UsbtinyFirmware Lacking(BYTE byRequest)
{
    simulator::UsbtinyFirmware firmware;
    firmware.missing.insert(byRequest);
    return firmware;
}

// A chip of a part on the header of a USBtinyISP whose firmware may lack
// requests; the chip checks every SCK phase against its own clock.
class UsbtinyTest : public testing::Test {
protected:
    explicit UsbtinyTest(const char* pszPart = "ATtiny2313", simulator::UsbtinyFirmware firmware = {})
        : m_device([this] { return m_machine.Microseconds(); }, *simulator::FindChipByName(pszPart)),
          m_usbtiny(m_machine, m_device, std::move(firmware))
    {
        m_device.SetSckClock([this] { return m_machine.Nanoseconds(); });
        m_device.SetEnforceSckTiming(true);
        m_nAddress = m_machine.UsbPorts().Plug(m_usbtiny);
        m_pConnection = OpenTheUsbtiny();
    }

    CProgrammer& Programmer() { return m_pConnection->Programmer(); }

    CInstalledMachine m_machine;
    simulator::TargetDevice m_device;
    SimulatedUsbtiny m_usbtiny;
    int m_nAddress = 0;
    std::unique_ptr<CConnection> m_pConnection;
    CRecordingSink m_sink;
};

TEST_F(UsbtinyTest, DefaultClockReachesAFactoryNewChipAtOnce)
{
    CChipSession session(Programmer(), m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    EXPECT_EQ(m_usbtiny.PeriodUs(), 5);
    EXPECT_EQ(session.Clock().nSckHz, 200000u) << "the fuses' 1 MHz allows no faster period";
    EXPECT_EQ(m_device.SeenCount(Instruction::ProgrammingEnable), 1);
    EXPECT_EQ(m_usbtiny.Requests(SimulatedUsbtiny::PowerUp), 1);
    // Over 2 cycles of a 1 MHz oscillator running 10 % slow.
    EXPECT_GT(*m_device.ShortestSckHighNs(), 2222u);
    EXPECT_GT(*m_device.ShortestSckLowNs(), 2222u);
}

TEST_F(UsbtinyTest, ClockTooFastForTheChipIsSteppedDownAndThenFollowsItsFuses)
{
    Programmer().SetSckLimit(1000000);
    CChipSession session(Programmer(), m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    EXPECT_EQ(session.Clock().nFirstHz, 1000000u);
    EXPECT_EQ(session.Clock().nReachedHz, 250000u) << "a quarter of the rate: period 4";
    EXPECT_EQ(m_usbtiny.PeriodUs(), 5) << "then the fastest its fuses allow";
}

// SCK is at most 1 / period MHz, so the period is rounded up; below the
// slowest period's 4 kHz, that one.
TEST_F(UsbtinyTest, RateIsNeverFasterThanAskedAndReachesTheFirmwareAtPowerUp)
{
    struct Case {
        std::uint32_t nHz;
        BYTE byPeriod;
    };
    for (const Case& test : {Case{3300000, 1}, Case{1000000, 1}, Case{999999, 2}, Case{250000, 4}, Case{225000, 5},
                             Case{200000, 5}, Case{199999, 6}, Case{93750, 11}, Case{4000, 250}, Case{1000, 250}}) {
        SCOPED_TRACE(test.nHz);
        const std::uint32_t nRate = Programmer().SetSckLimit(test.nHz);
        EXPECT_EQ(nRate, 1000000u / test.byPeriod);
        EXPECT_EQ(Programmer().SckHz(), nRate);
        EXPECT_TRUE(nRate <= test.nHz || test.byPeriod == 250);
        Programmer().Connect(kResetWaitUs);
        EXPECT_EQ(m_usbtiny.PeriodUs(), test.byPeriod);
        Programmer().Disconnect();
    }
}

// A new rate needs a POWERUP; with RESET kept low the chip stays in
// programming mode and answers at once.
TEST_F(UsbtinyTest, NewRateWhileEnabledIsOnePowerUpAndTheChipStaysEnabled)
{
    CChipSession session(Programmer(), m_sink);
    session.SetClockChoice(false);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    const int nPowerUps = m_usbtiny.Requests(SimulatedUsbtiny::PowerUp);
    EXPECT_EQ(Programmer().SetSckLimit(50000), 50000u);
    EXPECT_EQ(m_usbtiny.Requests(SimulatedUsbtiny::PowerUp), nPowerUps + 1);
    EXPECT_EQ(m_usbtiny.PeriodUs(), 20);
    EXPECT_EQ(session.Command(0x30, 0x00, 0x01, 0x00), 0x91);
    EXPECT_EQ(m_device.SeenCount(Instruction::ProgrammingEnable), 1);
    Programmer().SetSckLimit(50000);
    EXPECT_EQ(m_usbtiny.Requests(SimulatedUsbtiny::PowerUp), nPowerUps + 1) << "the same period: no request";
}

TEST_F(UsbtinyTest, ChipOnItsEightMegahertzOscillatorRunsAtTheShortestPeriod)
{
    simulator::ChipMemory::Fuses fuses = m_device.Fuses();
    fuses[0] = static_cast<BYTE>(fuses[0] | 0x80);  // CKDIV8 unprogrammed
    m_device.SetFuses(fuses);
    CChipSession session(Programmer(), m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    EXPECT_EQ(m_usbtiny.PeriodUs(), 1);
    EXPECT_EQ(m_device.SeenCount(Instruction::ReadSignature), 6) << "read again at the new rate";
    EXPECT_FALSE(session.Clock().bSteppedBack);
}

// --- Programming Enable: the third byte, nothing else

class UsbtinyEnableTest : public testing::TestWithParam<std::pair<std::array<BYTE, 4>, bool>> {
protected:
    UsbtinyEnableTest() : m_usbtiny(m_machine, m_chip)
    {
        m_machine.UsbPorts().Plug(m_usbtiny);
        m_pConnection = OpenTheUsbtiny();
    }

    CInstalledMachine m_machine;
    CFrameChip m_chip{[this] { return m_machine.Nanoseconds(); }};
    SimulatedUsbtiny m_usbtiny;
    std::unique_ptr<CConnection> m_pConnection;
};

TEST_P(UsbtinyEnableTest, IsJudgedByTheThirdByteAlone)
{
    const std::array<BYTE, 4> answer = GetParam().first;
    const bool bEnabled = GetParam().second;
    m_chip.SetAnswer([answer](std::span<const BYTE> received) { return answer[received.size()]; });
    const CProgrammer::EnableResult result = m_pConnection->Programmer().Connect(kResetWaitUs);
    EXPECT_EQ(result, bEnabled ? CProgrammer::EnableResult::Echoed : CProgrammer::EnableResult::NoEcho);
    // A retry is a RESET pulse with SCK at rest: every edge is a frame's.
    const std::vector<bool> levels = bEnabled ? std::vector<bool>{false} : std::vector<bool>{false, true, false};
    EXPECT_EQ(m_chip.ResetLevels(), levels);
    EXPECT_EQ(m_chip.Edges(), 64 * static_cast<int>(m_chip.Frames().size()));
    EXPECT_EQ(m_chip.Frames().size(), bEnabled ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Answers, UsbtinyEnableTest,
                         testing::Values(std::pair{std::array<BYTE, 4>{0xFF, 0xFF, 0x53, 0xFF}, true},
                                         std::pair{std::array<BYTE, 4>{0x12, 0x34, 0x53, 0x00}, true},
                                         std::pair{std::array<BYTE, 4>{0x00, 0xAC, 0x00, 0x53}, false},
                                         std::pair{std::array<BYTE, 4>{0xAC, 0x53, 0x52, 0x00}, false},
                                         std::pair{std::array<BYTE, 4>{0xFF, 0xFF, 0xFF, 0xFF}, false}));

// --- whole pages and block reads

struct PageCase {
    const char* pszPart;
    bool bPollsReady;
};

class UsbtinyPageTest : public testing::TestWithParam<PageCase> {};

// Each page loaded by FLASH_WRITE without polling in blocks that stay in
// the page, written by one 4C, then waited for: RDY/BSY where the part has
// it, else reads of the page; the image comes back whole.
TEST_P(UsbtinyPageTest, PagesAreLoadedInsideThePageThenWrittenAndWaitedFor)
{
    const PartInfo& part = *FindPartByName(GetParam().pszPart);
    ASSERT_EQ(part.bPollsReady, GetParam().bPollsReady);
    PartBench bench(part, ProgrammerKind::Usbtiny);
    const std::vector<BYTE> bytes = FixtureBytes(FixtureFileOf(part));
    ASSERT_TRUE(bench.Auto(ImageOfBytes(bytes))) << testing::PrintToString(bench.m_sink.m_messages);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), bench.m_device.Flash().begin()));

    const UINT nPageBytes = 2 * part.nFlashPageWords;
    std::size_t nLoaded = 0;
    for (const SimulatedUsbtiny::Block& block : bench.m_usbtiny.Blocks()) {
        if (block.request != SimulatedUsbtiny::FlashWrite)
            continue;
        EXPECT_EQ(block.wTimeoutUs, 0) << "a page-buffer load is not polled";
        EXPECT_LE(block.wAddress % nPageBytes + block.nBytes, nPageBytes) << block.wAddress;
        EXPECT_LE(block.nBytes, 128u);
        nLoaded += block.nBytes;
    }
    const int nPages = bench.m_device.SeenCount(Instruction::WriteFlashPage);
    EXPECT_EQ(nLoaded, static_cast<std::size_t>(nPages) * nPageBytes) << "whole pages";
    EXPECT_EQ(bench.m_device.SeenCount(Instruction::PollReady) > 0, part.bPollsReady);
    EXPECT_EQ(bench.m_device.IgnoredCount(), 0) << "nothing sent to a busy chip";
}

INSTANTIATE_TEST_SUITE_P(Parts, UsbtinyPageTest,
                         testing::Values(PageCase{"ATtiny2313", true}, PageCase{"ATmega328P", true},
                                         PageCase{"ATmega8A", false}, PageCase{"ATmega128A", false}),
                         [](const testing::TestParamInfo<PageCase>& info) { return info.param.pszPart; });

// The ATmega2560: pages on both sides of 64 KB and of 128 KB in each bank,
// written, blank checked and verified, then the whole flash read back; no
// block request runs past the 16-bit address it has.
TEST(UsbtinyBankTest, Atmega2560BlockReadsNeverCrossSixtyFourKilobytesOrABank)
{
    const PartInfo& part = *FindPartByName("ATmega2560");
    PartBench bench(part, ProgrammerKind::Usbtiny);
    const UINT nPageBytes = 2 * part.nFlashPageWords;
    CMemoryImage image;
    for (const UINT nFirst : {0U, 0x10000U - nPageBytes, 0x10000U, 0x20000U - nPageBytes, 0x20000U,
                              0x30000U - nPageBytes, 0x30000U, part.FlashBytes() - nPageBytes}) {
        for (UINT n = nFirst; n < nFirst + nPageBytes; ++n)
            image.Set(n, static_cast<BYTE>((n >> 15) * 0x21 + n % 251));
    }
    ASSERT_TRUE(bench.Auto(image)) << testing::PrintToString(bench.m_sink.m_messages);
    const std::vector<BYTE> flash = bench.Read(part.FlashBytes());
    ASSERT_EQ(flash.size(), part.FlashBytes());
    for (UINT n = 0; n < part.FlashBytes(); ++n)
        ASSERT_EQ(flash[n], image.Names(n) ? image.bytes[n] : BYTE{0xFF}) << n;
    EXPECT_EQ(bench.m_device.Flash(), flash);

    std::size_t nBlockBytes = 0;
    for (const SimulatedUsbtiny::Block& block : bench.m_usbtiny.Blocks()) {
        if (block.request == SimulatedUsbtiny::FlashRead) {
            EXPECT_LE(block.wAddress + block.nBytes, 0x10000u) << block.wAddress;
            nBlockBytes += block.nBytes;
        }
    }
    // The read back alone: the first 64 KB of each bank by blocks.
    EXPECT_GE(nBlockBytes, 2 * 0x10000u);
    EXPECT_EQ(bench.m_device.IgnoredCount(), 0);
}

// Whatever a chip answers where no data sheet says (before it is enabled,
// and every byte of an answer but the 0x53 and a read's data), each part
// is found, written, verified and read back through the USBtinyISP, its
// EEPROM too.
class UsbtinyLatitudeTest : public testing::TestWithParam<std::tuple<const char*, simulator::ChipLatitude>> {};

TEST_P(UsbtinyLatitudeTest, EveryChipTheDataSheetsAllowIsProgrammedAndReadBack)
{
    const auto [pszPart, latitude] = GetParam();
    const PartInfo& part = *FindPartByName(pszPart);
    PartBench bench(part, ProgrammerKind::Usbtiny, &latitude);
    const std::vector<BYTE> bytes = FixtureBytes(FixtureFileOf(part));
    ASSERT_TRUE(bench.Auto(ImageOfBytes(bytes))) << testing::PrintToString(bench.m_sink.m_messages);
    EXPECT_EQ(bench.Read(static_cast<UINT>(bytes.size())), bytes);

    CMemoryImage eeprom;
    for (UINT n = 0; n < 64; ++n)
        eeprom.Set(n, static_cast<BYTE>(0xA5 ^ (7 * n)));
    CChipSession session(bench.Programmer(), bench.m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    EXPECT_TRUE(CChipOperations(session, bench.m_sink).WriteEeprom(eeprom)) << bench.m_sink.m_strStatus;
    EXPECT_TRUE(std::equal(eeprom.bytes.begin(), eeprom.bytes.end(), bench.m_device.Eeprom().begin()));
}

INSTANTIATE_TEST_SUITE_P(Chips, UsbtinyLatitudeTest,
                         testing::Combine(testing::Values("ATtiny2313", "ATmega328P", "ATmega8A", "AT90S2313",
                                                          "AT90S1200"),
                                          testing::ValuesIn(simulator::LatitudeSettings())),
                         [](const testing::TestParamInfo<std::tuple<const char*, simulator::ChipLatitude>>& info) {
                             return std::string(std::get<0>(info.param)) + "_" +
                                    simulator::Describe(std::get<1>(info.param), true);
                         });

TEST(UsbtinyQuirkTest, At90s1200IsRestartedWithoutAStraySckEdge)
{
    const PartInfo& part = *FindPartByName("AT90S1200");
    PartBench bench(part, ProgrammerKind::Usbtiny);
    const std::vector<BYTE> bytes = FixtureBytes(FixtureFileOf(part));
    ASSERT_TRUE(bench.Auto(ImageOfBytes(bytes))) << testing::PrintToString(bench.m_sink.m_messages);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), bench.m_device.Flash().begin()));
    EXPECT_EQ(bench.m_device.IgnoredCount(), 0);
    EXPECT_EQ(bench.m_usbtiny.Requests(SimulatedUsbtiny::FlashWrite), 0) << "byte writes by the core's instructions";
}

// --- failures: each the programmer's, told with what to do

TEST_F(UsbtinyTest, ChipWithoutSupplyIsNotRespondingWithWhatToCheck)
{
    m_device.SetPowered(false);
    CChipSession session(Programmer(), m_sink);
    EXPECT_EQ(session.Start(), CChipSession::Outcome::NotResponding);
    EXPECT_THAT(session.NotRespondingReason(), HasSubstr("the USBtinyISP (usb:001:002) answers, but no chip answered"));
    EXPECT_THAT(session.NotRespondingReason(), HasSubstr("target has its supply"));
    EXPECT_THAT(session.NotRespondingReason(), testing::Not(HasSubstr("jumper")));
    EXPECT_EQ(m_usbtiny.Requests(SimulatedUsbtiny::FlashWrite), 0);
    EXPECT_EQ(m_usbtiny.Requests(SimulatedUsbtiny::PowerDown), 1) << "the lines let go";
}

TEST_F(UsbtinyTest, RequestsBeforeTheLinesAreDrivenAreNoChipsAnswer)
{
    const BYTE byOut[4] = {0x30, 0x00, 0x00, 0x00};
    BYTE byIn[4] = {};
    try {
        Programmer().Transmit(byOut, byIn);
        FAIL() << "an SPI request without the lines gave an answer";
    } catch (const CProgrammerError& error) {
        EXPECT_THAT(error.what(), HasSubstr("the USBtinyISP (usb:001:002) answered request 7 (SPI) with 0 of 4 bytes"));
    }
}

TEST_F(UsbtinyTest, UnpluggedInTheMiddleOfAReadIsToldAsTheProgrammersLoss)
{
    CChipSession session(Programmer(), m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    m_machine.UsbPorts().UnplugAfter(m_nAddress, 3);
    std::vector<BYTE> bytes;
    try {
        CChipOperations(session, m_sink).ReadFlash(bytes, 2048);
        FAIL() << "a read through a programmer that is gone ended";
    } catch (const CProgrammerError& error) {
        EXPECT_THAT(error.what(), HasSubstr("the USBtinyISP (usb:001:002) is gone: it was unplugged"));
    }
}

class UsbtinyWithoutFlashReadTest : public UsbtinyTest {
protected:
    UsbtinyWithoutFlashReadTest() : UsbtinyTest("ATtiny2313", Lacking(SimulatedUsbtiny::FlashRead)) {}
};

TEST_F(UsbtinyWithoutFlashReadTest, FirmwareLackingARequestIsNamed)
{
    CChipSession session(Programmer(), m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    std::vector<BYTE> bytes;
    try {
        CChipOperations(session, m_sink).ReadFlash(bytes, 64);
        FAIL() << "no data was taken for the flash";
    } catch (const CProgrammerError& error) {
        EXPECT_THAT(error.what(), HasSubstr("request 9 (FLASH_READ) with 0 of 64 bytes"));
        EXPECT_THAT(error.what(), HasSubstr("its firmware lacks this request"));
    }
}

class UsbtinyOtherFirmwareTest : public UsbtinyTest {
protected:
    UsbtinyOtherFirmwareTest() : UsbtinyTest("ATtiny2313", Lacking(SimulatedUsbtiny::Echo)) {}
};

TEST_F(UsbtinyOtherFirmwareTest, FirmwareThatDoesNotEchoIsToldBeforeTheChipIsTouched)
{
    CChipSession session(Programmer(), m_sink);
    EXPECT_THROW(session.Start(), CProgrammerError);
    EXPECT_EQ(m_usbtiny.Requests(SimulatedUsbtiny::PowerUp), 0);
}

}  // namespace
