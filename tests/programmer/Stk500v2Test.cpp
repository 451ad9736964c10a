// The STK500 version 2 programmers on the simulated PC, each with a chip
// that checks every SCK phase against its own clock: the AVRISP mkII on
// the USB bus and a serial one on a pseudo-terminal. What the session
// asks of them (SCK_DURATION set before every entry, programming mode left
// on every path, whole pages, block reads that never cross a 64 K-word
// bank), what they report, and every way they fail: no target power, a
// firmware without a command, unplugged mid-write, checksum errors, a
// wrong baud rate, a port with no programmer or another device.
#include "ChipOperations.h"
#include "ChipSession.h"
#include "PartBench.h"
#include "PartFixtures.h"
#include "stk500v2/AvrispMk2Transport.h"

using simulator::Instruction;

namespace {

constexpr BYTE kEnter = 0x10;
constexpr BYTE kLeave = 0x11;
constexpr BYTE kSetParameter = 0x02;
constexpr BYTE kProgramFlash = 0x13;
constexpr BYTE kReadFlash = 0x14;
constexpr BYTE kProgramEeprom = 0x15;

const BenchProgrammer kAvrispMk2(ProgrammerKind::AvrispMk2);
const BenchProgrammer kStk500v2(ProgrammerKind::Stk500v2);

simulator::Stk500v2Firmware& FirmwareOf(PartBench& bench)
{
    return bench.m_pAvrispMk2 ? bench.m_pAvrispMk2->Firmware() : bench.m_pStk500v2->Firmware();
}

// What a CProgrammerError says, or "" when none came.
template <typename Work>
std::string ErrorOf(Work work)
{
    try {
        work();
    } catch (const CProgrammerError& error) {
        return error.what();
    }
    return {};
}

class Stk500v2Test : public testing::TestWithParam<BenchProgrammer> {};

std::string NameOf(const testing::TestParamInfo<BenchProgrammer>& info) { return info.param.Name(); }

// The unit keeps whatever rate its last user set: the session sets its own
// before the entry, at 1 MHz's safe rate, and the chip checks the phases.
TEST_P(Stk500v2Test, SckDurationIsSetBeforeEveryEntryAndKeepsAFactoryChipsPhases)
{
    PartBench bench(*FindPartByName("ATtiny2313"), GetParam());
    bench.m_device.SetEnforceSckTiming(true);
    CChipSession session(bench.Programmer(), bench.m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    simulator::Stk500v2Firmware& firmware = FirmwareOf(bench);
    EXPECT_EQ(firmware.Count(kSetParameter), firmware.Count(kEnter));
    EXPECT_LE(firmware.SckHz(), 125000u);
    EXPECT_GE(*bench.m_device.ShortestSckHighNs(), 2000u);
    EXPECT_GE(*bench.m_device.ShortestSckLowNs(), 2000u);
    session.End();
    EXPECT_FALSE(firmware.InProgrammingMode());
    EXPECT_EQ(firmware.Count(kLeave), firmware.Count(kEnter));
}

// With CKDIV8 unprogrammed the chip runs at 8 MHz: the session raises the
// clock, and the new rate takes effect at an entry of its own.
TEST_P(Stk500v2Test, FasterChipClockIsEnteredAtTheFasterRate)
{
    const PartInfo& part = *FindPartByName("ATmega328P");
    PartBench bench(part, GetParam());
    bench.m_device.SetEnforceSckTiming(true);
    {
        CChipSession session(bench.Programmer(), bench.m_sink);
        ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
        ASSERT_TRUE(CChipOperations(session, bench.m_sink)
                        .WriteFuse(FuseByte::Low, static_cast<BYTE>(part.Fuse(FuseByte::Low).byFactory | 0x80)));
    }
    CChipSession session(bench.Programmer(), bench.m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    EXPECT_GT(session.Clock().nSckHz, 400000u);
    EXPECT_EQ(FirmwareOf(bench).SckHz(), session.Clock().nSckHz);
    EXPECT_FALSE(session.Clock().bSteppedBack);
    const std::vector<BYTE> bytes = FixtureBytes(FixtureFileOf(part));
    CChipOperations operations(session, bench.m_sink);
    EXPECT_TRUE(operations.Erase() && operations.ProgramFlash(ImageOfBytes(bytes)) &&
                operations.VerifyFlash(ImageOfBytes(bytes)));
}

TEST_P(Stk500v2Test, PagesAndBlocksAreTheProgrammersOwnCommands)
{
    const PartInfo& part = *FindPartByName("ATmega328P");
    PartBench bench(part, GetParam());
    CMemoryImage image;
    for (UINT n = 0; n < 3 * 128; ++n)
        image.Set(n, static_cast<BYTE>(n * 7));
    ASSERT_TRUE(bench.Auto(image)) << testing::PrintToString(bench.m_sink.m_messages);
    simulator::Stk500v2Firmware& firmware = FirmwareOf(bench);
    EXPECT_EQ(firmware.Count(kProgramFlash), 3);
    EXPECT_EQ(bench.m_device.SeenCount(Instruction::WriteFlashPage), 3);
    EXPECT_GT(firmware.Count(kReadFlash), 0);
    EXPECT_EQ(bench.m_device.SeenCount(Instruction::ChipErase), 1);

    CChipSession session(bench.Programmer(), bench.m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    CMemoryImage eeprom;
    for (UINT n = 0; n < 10; ++n)
        eeprom.Set(n, static_cast<BYTE>(0xA0 + n));
    ASSERT_TRUE(CChipOperations(session, bench.m_sink).WriteEeprom(eeprom));
    // Three 4-byte pages, the last cut short where the image ends.
    EXPECT_EQ(firmware.Count(kProgramEeprom), 3);
    EXPECT_EQ(bench.m_device.SeenCount(Instruction::WriteEepromPage), 3);
    EXPECT_TRUE(std::equal(eeprom.bytes.begin(), eeprom.bytes.end(), bench.m_device.Eeprom().begin()));
}

TEST_P(Stk500v2Test, ByteModePartsAreWrittenByInstructions)
{
    PartBench bench(*FindPartByName("AT90S2313"), GetParam());
    CMemoryImage image;
    for (UINT n = 0; n < 40; ++n)
        image.Set(n, static_cast<BYTE>(n + 1));
    ASSERT_TRUE(bench.Auto(image)) << testing::PrintToString(bench.m_sink.m_messages);
    EXPECT_EQ(FirmwareOf(bench).Count(kProgramFlash), 0);
    EXPECT_EQ(bench.m_device.SeenCount(Instruction::WriteFlash), 40);
    EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.end(), bench.m_device.Flash().begin()));
}

// Pages at both ends of each 64 K-word bank, written and read back: no
// block of either kind reaches across a bank boundary.
TEST_P(Stk500v2Test, NoBlockCrossesTheAtmega2560sBankBoundary)
{
    const PartInfo& part = *FindPartByName("ATmega2560");
    PartBench bench(part, GetParam());
    const UINT nPageBytes = 2 * part.nFlashPageWords;
    const UINT nBankBytes = 2 * PartInfo::kWordsPerBank;
    CMemoryImage image;
    for (const UINT nFirst : {0U, nBankBytes - 3 * nPageBytes, nBankBytes, part.FlashBytes() - nPageBytes}) {
        for (UINT n = nFirst; n < nFirst + (nFirst == nBankBytes - 3 * nPageBytes ? 4 : 1) * nPageBytes; ++n)
            image.Set(n, static_cast<BYTE>((n >> 16) * 0x40 + n % 251));
    }
    ASSERT_TRUE(bench.Auto(image)) << testing::PrintToString(bench.m_sink.m_messages);
    EXPECT_EQ(bench.Read(part.FlashBytes()), [&] {
        std::vector<BYTE> expected(part.FlashBytes(), 0xFF);
        for (UINT n = 0; n < image.Size(); ++n)
            expected[n] = image.Names(n) ? image.bytes[n] : BYTE{0xFF};
        return expected;
    }());
    int nFlashBlocks = 0;
    for (const simulator::Stk500v2Firmware::Block& block : FirmwareOf(bench).Blocks()) {
        if (block.byCommand != kProgramFlash && block.byCommand != kReadFlash)
            continue;
        ++nFlashBlocks;
        const std::uint32_t nLastWord = block.nStart + (block.nBytes + 1) / 2 - 1;
        EXPECT_EQ(block.nStart / PartInfo::kWordsPerBank, nLastWord / PartInfo::kWordsPerBank)
            << std::hex << block.nStart << " " << std::dec << block.nBytes;
        EXPECT_LE(block.nBytes, 256u);
    }
    EXPECT_GT(nFlashBlocks, 1000);
}

TEST_P(Stk500v2Test, UnknownSignatureWritesNothing)
{
    PartBench bench(*FindPartByName("ATtiny2313"), GetParam());
    bench.m_device.SetSignature({0x1E, 0x97, 0x42});
    CChipSession session(bench.Programmer(), bench.m_sink);
    EXPECT_EQ(session.Start(), CChipSession::Outcome::UnknownPart);
    EXPECT_EQ(bench.m_device.SeenCount(Instruction::ChipErase), 0);
    EXPECT_EQ(FirmwareOf(bench).Count(kProgramFlash), 0);
    EXPECT_FALSE(FirmwareOf(bench).InProgrammingMode());
}

TEST_P(Stk500v2Test, ImageTooLargeIsRefusedBeforeTheErase)
{
    const PartInfo& part = *FindPartByName("ATtiny13A");
    PartBench bench(part, GetParam());
    CChipSession session(bench.Programmer(), bench.m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    CChipOperations operations(session, bench.m_sink);
    const std::vector<BYTE> bytes(part.FlashBytes() + 2, 0x5A);
    EXPECT_FALSE(operations.Fits(ImageOfBytes(bytes)));
    EXPECT_FALSE(operations.ProgramFlash(ImageOfBytes(bytes)));
    EXPECT_EQ(operations.LastFailure().failure, Failure::TooLarge);
    EXPECT_EQ(bench.m_device.SeenCount(Instruction::ChipErase), 0);
    EXPECT_EQ(FirmwareOf(bench).Count(kProgramFlash), 0);
}

TEST_P(Stk500v2Test, FirmwareWithoutACommandIsToldByName)
{
    PartBench bench(*FindPartByName("ATmega328P"), GetParam());
    FirmwareOf(bench).Lacks(kProgramFlash);
    const std::string strError = ErrorOf([&] { bench.Auto(ImageOfBytes(std::vector<BYTE>(300, 0x11))); });
    EXPECT_THAT(strError, testing::HasSubstr("does not know PROGRAM_FLASH_ISP (status C9)"));
    EXPECT_THAT(strError, testing::HasSubstr("firmware"));
}

TEST_P(Stk500v2Test, UnpluggedMidWriteFailsNamingWhatWasCutShort)
{
    PartBench bench(*FindPartByName("ATmega328P"), GetParam());
    if (bench.m_pAvrispMk2)
        bench.m_machine.UsbPorts().UnplugAfter(bench.m_nStickAddress, 40);
    else
        bench.m_pStk500v2->UnplugAfter(20);
    const std::string strError = ErrorOf([&] { bench.Auto(ImageOfBytes(std::vector<BYTE>(4096, 0x11))); });
    EXPECT_THAT(strError, testing::AnyOf(testing::HasSubstr("unplugged"), testing::HasSubstr("went away")));
    // What the chip is left with is the caller's to say, once: it knows
    // whether the operation changes the chip.
    EXPECT_THAT(strError, testing::Not(testing::HasSubstr("partly programmed")));
}

// Without the target's supply the programmer refuses programming mode:
// not one instruction goes to the chip, and the chip is not responding.
TEST_P(Stk500v2Test, ProgrammerThatRefusesProgrammingModeLeavesTheChipNotResponding)
{
    PartBench bench(*FindPartByName("ATmega328P"), GetParam());
    FirmwareOf(bench).SetTargetTenths(0);
    CChipSession session(bench.Programmer(), bench.m_sink);
    EXPECT_EQ(session.Start(), CChipSession::Outcome::NotResponding);
    EXPECT_EQ(FirmwareOf(bench).Count(0x1D), 0) << "no SPI_MULTI without programming mode";
    EXPECT_EQ(bench.m_device.SeenCount(Instruction::ProgrammingEnable), 0);
    EXPECT_FALSE(FirmwareOf(bench).InProgrammingMode());
}

INSTANTIATE_TEST_SUITE_P(Programmers, Stk500v2Test, testing::Values(kAvrispMk2, kStk500v2), NameOf);

// --- the AVRISP mkII's own reports

TEST(AvrispMk2Test, NoTargetPowerIsToldFromTheTargetConnectionStatus)
{
    PartBench bench(*FindPartByName("ATtiny2313"), kAvrispMk2);
    bench.m_pAvrispMk2->Firmware().SetTargetTenths(0);
    CChipSession session(bench.Programmer(), bench.m_sink);
    EXPECT_EQ(session.Start(), CChipSession::Outcome::NotResponding);
    EXPECT_THAT(session.NotRespondingReason(), testing::HasSubstr("no target power (STATUS_TGT_CONN 10)"));
    EXPECT_FALSE(bench.m_pAvrispMk2->Firmware().InProgrammingMode());
    EXPECT_EQ(bench.m_device.SeenCount(Instruction::ProgrammingEnable), 0);
}

TEST(AvrispMk2Test, PartThatDoesNotAnswerIsToldAsTheClockOrThePart)
{
    PartBench bench(*FindPartByName("ATtiny2313"), kAvrispMk2);
    simulator::Faults faults;
    faults.nFramesBeforeMisoLost = 0;
    bench.m_device.SetFaults(faults);
    CChipSession session(bench.Programmer(), bench.m_sink);
    EXPECT_EQ(session.Start(), CChipSession::Outcome::NotResponding);
    EXPECT_THAT(session.NotRespondingReason(), testing::HasSubstr("ISP lines fine"));
    EXPECT_THAT(session.NotRespondingReason(), testing::HasSubstr("--sck-khz"));
    EXPECT_EQ(bench.m_pAvrispMk2->Firmware().Count(kLeave), bench.m_pAvrispMk2->Firmware().Count(kEnter));
}

TEST(AvrispMk2Test, SignOnVersionsAndALowTargetVoltageAreReported)
{
    const PartInfo& part = *FindPartByName("ATtiny2313");
    {
        PartBench bench(part, kAvrispMk2);
        EXPECT_EQ(bench.m_pConnection->Identity(), "AVRISP_MK2, hardware 1, firmware 1.13, target 5.0 V");
        EXPECT_EQ(bench.m_pConnection->Warning(), "");
    }
    CInstalledMachine machine;
    simulator::TargetDevice device([&] { return machine.Microseconds(); }, ChipOf(part));
    simulator::SimulatedAvrispMk2 unit(machine, device);
    unit.Firmware().SetTargetTenths(12);
    machine.UsbPorts().Plug(unit);
    CProgrammerChoice choice;
    choice.kind = ProgrammerKind::AvrispMk2;
    choice.strPort = "usb:2345";
    const std::unique_ptr<CConnection> pConnection = OpenProgrammer(choice);
    EXPECT_THAT(pConnection->Warning(), testing::HasSubstr("1.2 V, below the 1.8 V"));
}

// A command of whole packets is ended by a zero-length packet, and so is
// such an answer: 4 + 60 bytes out, 2 + 61 + 1 back.
TEST(AvrispMk2Test, MessagesOfWholePacketsEndWithAZeroLengthPacket)
{
    PartBench bench(*FindPartByName("ATtiny2313"), kAvrispMk2);
    ASSERT_EQ(bench.Programmer().Connect(20000), CProgrammer::EnableResult::Echoed);
    platform::UsbError error = platform::UsbError::None;
    CAvrispMk2Transport transport(bench.m_machine.UsbPorts().Open(1, bench.m_nStickAddress, error), "usb:001:002");
    std::vector<BYTE> body = {0x1D, 60, 61, 0};
    for (int n = 0; n < 15; ++n)
        body.insert(body.end(), {0x30, 0x00, static_cast<BYTE>(n % 3), 0x00});
    ASSERT_EQ(body.size(), 64u);
    const int nTransfers = bench.m_machine.UsbPorts().Transfers(bench.m_nStickAddress);
    const std::vector<BYTE> answer = transport.Exchange(body, 1000, "SPI_MULTI");
    ASSERT_EQ(answer.size(), 64u);
    EXPECT_EQ(answer[0], 0x1D);
    EXPECT_EQ(answer[5], 0x1E) << "the first signature byte, fourth of the first instruction";
    EXPECT_EQ(answer[9], 0x91);
    // The command, its zero-length packet, and one read ended by the other.
    EXPECT_EQ(bench.m_machine.UsbPorts().Transfers(bench.m_nStickAddress) - nTransfers, 3);
    // Nothing is left over for the next command to take for its answer
    // (the 61st byte put the chip out of step: it is entered again).
    ASSERT_EQ(bench.Programmer().Enable(), CProgrammer::EnableResult::Echoed);
    BYTE byIn[4];
    const BYTE bySignature[4] = {0x30, 0x00, 0x01, 0x00};
    bench.Programmer().Transmit(bySignature, byIn);
    EXPECT_EQ(byIn[3], 0x91);
}

// --- the serial programmer's line

TEST(Stk500v2SerialTest, ChecksumErrorsEitherWayAreResentAndTheWorkIsDone)
{
    const PartInfo& part = *FindPartByName("ATtiny2313");
    PartBench bench(part, kStk500v2);
    bench.m_pStk500v2->GarbleIncoming(2);
    bench.m_pStk500v2->GarbleAnswers(2);
    const std::vector<BYTE> bytes = FixtureBytes(FixtureFileOf(part));
    ASSERT_TRUE(bench.Auto(ImageOfBytes(bytes))) << testing::PrintToString(bench.m_sink.m_messages);
    EXPECT_EQ(bench.m_pStk500v2->ChecksumErrors(), 2);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), bench.m_device.Flash().begin()));
}

TEST(Stk500v2SerialTest, ChecksumThatNeverComesRightIsTold)
{
    PartBench bench(*FindPartByName("ATtiny2313"), kStk500v2);
    bench.m_pStk500v2->GarbleIncoming(1000);
    CChipSession session(bench.Programmer(), bench.m_sink);
    EXPECT_THAT(ErrorOf([&] { session.Start(); }), testing::HasSubstr("checksum errors in SET_PARAMETER"));
}

struct LineFault {
    const char* pszName;
    simulator::SimulatedStk500v2Serial::Behaviour behaviour;
    unsigned nBaud;
    const char* pszSaid;
};

class Stk500v2LineTest : public testing::TestWithParam<LineFault> {};

TEST_P(Stk500v2LineTest, OpeningSaysWhatIsOnTheLine)
{
    CInstalledMachine machine;
    simulator::TargetDevice device([&] { return machine.Microseconds(); }, *simulator::FindChipByName("ATtiny2313"));
    simulator::SimulatedStk500v2Serial programmer(machine, device);
    programmer.SetBehaviour(GetParam().behaviour);
    machine.SerialBus().Add("/dev/ttyUSB0", platform::SimulatedSerialPorts::State::Available, &programmer);
    CProgrammerChoice choice;
    choice.kind = ProgrammerKind::Stk500v2;
    choice.strPort = "/dev/ttyUSB0";
    choice.nBaud = GetParam().nBaud;
    EXPECT_THAT(ErrorOf([&] { OpenProgrammer(choice); }), testing::HasSubstr(GetParam().pszSaid));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Stk500v2LineTest,
    testing::Values(LineFault{"WrongBaud", simulator::SimulatedStk500v2Serial::Behaviour::Programmer, 57600,
                              "at 57600 baud within 1000 ms, 3 tries: check --baud"},
                    LineFault{"AnotherDevice", simulator::SimulatedStk500v2Serial::Behaviour::Foreign, 115200,
                              "never form an STK500 version 2 answer"},
                    LineFault{"Silent", simulator::SimulatedStk500v2Serial::Behaviour::Silent, 115200,
                              "nothing answered SIGN_ON on /dev/ttyUSB0"}),
    [](const testing::TestParamInfo<LineFault>& info) { return info.param.pszName; });

}  // namespace
