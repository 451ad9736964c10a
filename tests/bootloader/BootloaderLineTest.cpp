// The line to a board: Quorix resets it itself (DTR and RTS dropped and
// raised, whichever of them the board's reset hangs on), waits the
// capacitor and the start-up and no longer, and talks as soon as the
// bootloader can answer; without modem lines the open is the only reset,
// and that is said. Whatever else answers is told by what it is: a board
// that was not reset (nothing, or its sketch's output), a wrong baud rate,
// a modem, the ISP sketch, an STK500 v2 programmer; a board that goes
// away mid-write fails the write, never "done".
#include "ArduinoIspBoard.h"
#include "BootloaderBench.h"
#include "SimulatedStk500v2Serial.h"
#include "bootloader/BoardLine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;

namespace {

constexpr const char* kUno = "/dev/ttyACM2";
constexpr const char* kNano = "/dev/ttyUSB0";
constexpr const char* kProMini = "/dev/ttyUSB1";
constexpr const char* kMega = "/dev/ttyACM3";

std::string OpenError(const CBootloaderBench& bench, unsigned nBaud = 0)
{
    try {
        bench.Open(nBaud);
    } catch (const CProgrammerError& error) {
        return error.what();
    }
    return "opened";
}

class ResetTest : public testing::TestWithParam<const char*> {};

// The schedule of Quorix's own waits: the capacitor's 100 ms, the chip's
// start-up 100 ms, then the first sync or sign-on at once; the bootloader
// answers it once its LED is done, and nothing longer is waited for.
TEST_P(ResetTest, TheResetIsQuorixsOwnAndTheBoardIsTalkedToAsSoonAsItListens)
{
    CBootloaderBench bench(GetParam());
    bench.m_machine.ClearSleeps();
    const std::uint64_t nStart = bench.m_machine.Microseconds();
    std::unique_ptr<CConnection> pConnection = bench.Open(bench.m_facts.nBaud);
    const std::vector<DWORD> sleeps = bench.m_machine.Sleeps();
    ASSERT_GE(sleeps.size(), 2u);
    EXPECT_EQ(sleeps[0], CBoardLine::kDropMs);
    EXPECT_EQ(sleeps[1], CBoardLine::kStartUpMs);
    EXPECT_EQ(pConnection->Warning(), "");
    // The open's reset and Quorix's own, one each.
    EXPECT_EQ(bench.Board().Resets(), 2);
    // Its LED (0.4 s optiboot, 0.2 s ATmegaBOOT, 0.3 s the Mega) with the
    // start-up, the line's bytes, and no fixed wait of a second or more.
    const std::uint64_t nTookUs = bench.m_machine.Microseconds() - nStart;
    EXPECT_LT(nTookUs, 900000u) << nTookUs;
}

INSTANTIATE_TEST_SUITE_P(Boards, ResetTest, testing::Values(kUno, kNano, kProMini, kMega),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(simulator::ArduinoBoardAt(info.param).pszFolder);
                         });

// A port without modem-control lines (a pseudo-terminal, some adapters):
// the open was the reset; the board answers, and the user hears it.
TEST(ResetTest, WithoutModemLinesTheOpenIsTheOnlyResetAndThatIsSaid)
{
    for (const char* pszPort : {kUno, kMega}) {
        CBootloaderBench bench(pszPort);
        bench.Board().SetModemLines(false);
        std::unique_ptr<CConnection> pConnection = bench.Open();
        EXPECT_EQ(bench.Board().Resets(), 1);
        EXPECT_THAT(pConnection->Warning(), HasSubstr("its open was the board's only reset"));
        CChipSession session(pConnection->Programmer(), bench.m_sink);
        EXPECT_EQ(session.Start(), CChipSession::Outcome::Ready);
    }
}

// A board that is not reset (auto-reset cut, the port held open by a
// serial monitor) misses its bootloader's window: its sketch answers
// nothing, or prints; either is told for what it is, with the way round.
TEST(MissedWindowTest, ASilentSketchIsToldAsABoardNotReset)
{
    CBootloaderBench bench(kUno);
    bench.Board().SetAutoReset(false);
    const std::string strError = OpenError(bench);
    EXPECT_THAT(strError, HasSubstr("nothing answered on /dev/ttyACM2 at 115200, 57600 or 19200 baud"));
    EXPECT_THAT(strError, HasSubstr("not reset into its bootloader"));
    EXPECT_THAT(strError, HasSubstr("press the board's reset button"));
    EXPECT_EQ(bench.m_device.Flash(), bench.FlashWith({}));
}

TEST(MissedWindowTest, ASketchThatPrintsIsToldByWhatItPrints)
{
    for (const char* pszPort : {kUno, kMega}) {
        CBootloaderBench bench(pszPort);
        bench.Board().SetAutoReset(false);
        bench.Board().SetSketchOutput("temperature 21.5\r\n");
        const std::string strError = OpenError(bench, 115200);
        // The sketch prints all the while, in real time on the board's own
        // line: what the port caught first may be the end of an earlier
        // line, or bytes from before the port took its rate.
        EXPECT_THAT(strError, testing::ContainsRegex("prints \".*tempera"));
        EXPECT_THAT(strError, HasSubstr("the board's sketch runs, so it was not reset into its bootloader"));
    }
}

// A bootloader that waits less than optiboot's second (ATmegaBOOT's wait
// is only "of the order of a second"): reached all the same, since Quorix
// talks as soon as it listens; one that has given up starts the sketch.
TEST(MissedWindowTest, AShortByteWaitIsReachedAndAPauseBeyondItEndsTheSession)
{
    CBootloaderBench bench(kNano);
    bench.Stk500v1()->SetByteWaitUs(300000);
    std::unique_ptr<CConnection> pConnection = bench.Open(57600);
    CChipSession session(pConnection->Programmer(), bench.m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    // Someone else's pause: the bootloader starts the sketch and says no
    // more.
    bench.m_machine.Sleep(400);
    EXPECT_THROW(session.StillAnswering(), CProgrammerError);
    EXPECT_EQ(bench.Board().SketchStartCount(), 1);
}

// The wrong rate: every byte garbled both ways; optiboot falls silent at
// the first, the others answer what they misread or nothing.
TEST(WrongBaudTest, IsToldWithTheRatesTheBoardsRunAt)
{
    for (const auto& [pszPort, nBaud] : {std::pair{kUno, 57600U}, std::pair{kNano, 115200U}}) {
        CBootloaderBench bench(pszPort);
        const std::string strError = OpenError(bench, nBaud);
        EXPECT_THAT(strError, testing::AnyOf(HasSubstr("nothing answered"), HasSubstr("a wrong baud rate")))
            << strError;
        EXPECT_THAT(strError, HasSubstr("at " + std::to_string(nBaud) + " baud"));
        EXPECT_EQ(bench.m_device.Flash(), bench.FlashWith({}));
    }
}

// Without --baud the rates are tried in turn, each after a reset of its
// own: the Pro Mini 168 answers at 19200.
TEST(WrongBaudTest, EachRateIsTriedInTurnWithAResetOfItsOwn)
{
    CBootloaderBench bench(kProMini);
    std::unique_ptr<CConnection> pConnection = bench.Open();
    EXPECT_THAT(pConnection->Identity(), HasSubstr("ATmegaBOOT bootloader (STK500 version 1) at 19200 baud"));
    EXPECT_EQ(bench.Board().Resets(), 6) << "an open and Quorix's reset at each of three rates";
}

TEST(ForeignDeviceTest, AModemIsToldWithTheUdevRemedy)
{
    CBootloaderBench bench(kUno);
    bench.Board().SetAnswersAsModem(true);
    const std::string strError = OpenError(bench, 115200);
    EXPECT_THAT(strError, HasSubstr("answers as a modem does"));
    EXPECT_THAT(strError, HasSubstr("ModemManager"));
    EXPECT_THAT(strError, HasSubstr("ENV{ID_MM_DEVICE_IGNORE}=\"1\""));
}

TEST(ForeignDeviceTest, TheIspSketchAndAnStk500v2ProgrammerAreNamed)
{
    CInstalledMachine machine;
    simulator::TargetDevice device([&machine] { return machine.Microseconds(); },
                                   *simulator::FindChipByName("ATmega328P"));
    simulator::ArduinoIspBoard isp(device, 115200);
    machine.SerialBus().Add("/dev/ttyACM0", platform::SimulatedSerialPorts::State::Available, &isp);
    CProgrammerChoice choice;
    choice.kind = ProgrammerKind::Bootloader;
    choice.strPort = "/dev/ttyACM0";
    choice.nBaud = 115200;
    try {
        OpenProgrammer(choice);
        ADD_FAILURE() << "the ISP sketch was taken for a bootloader";
    } catch (const CProgrammerError& error) {
        // Its board's boot wait is over by the time Quorix would talk; the
        // sketch answers NoSync to the rest.
        EXPECT_THAT(error.what(), HasSubstr("answers STK500 version 1 at 115200 baud, but out of step"));
        EXPECT_THAT(error.what(), HasSubstr("the ArduinoISP sketch (--programmer arduino)"));
    }
    simulator::SimulatedStk500v2Serial stk500v2(machine, device);
    machine.SerialBus().Add("/dev/ttyACM1", platform::SimulatedSerialPorts::State::Available, &stk500v2);
    choice.strPort = "/dev/ttyACM1";
    try {
        OpenProgrammer(choice);
        ADD_FAILURE() << "an STK500 v2 programmer was taken for the Mega's bootloader";
    } catch (const CProgrammerError& error) {
        EXPECT_THAT(error.what(), HasSubstr("signs on as an STK500 version 2 programmer (\"AVRISP_2\")"));
        EXPECT_THAT(error.what(), HasSubstr("--programmer stk500v2"));
    }
    EXPECT_EQ(device.SeenCount(simulator::Instruction::ChipErase), 0) << "nothing was erased";
}

class UnplugTest : public testing::TestWithParam<const char*> {};

// Pulled out as a page goes: the write fails with the port named, and is
// never told done.
TEST_P(UnplugTest, APortThatGoesMidWriteFailsTheWrite)
{
    CBootloaderBench bench(GetParam());
    std::unique_ptr<CConnection> pConnection = bench.Open(bench.m_facts.nBaud);
    CChipSession session(pConnection->Programmer(), bench.m_sink);
    CChipOperations operations(session, bench.m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    bench.Board().UnplugAfter(6);
    CMemoryImage image;
    for (UINT n = 0; n < 4096; ++n)
        image.Set(n, static_cast<BYTE>(n * 7));
    try {
        operations.ProgramFlash(image);
        ADD_FAILURE() << "a write to a board that went away was told done";
    } catch (const CProgrammerError& error) {
        EXPECT_THAT(error.what(), HasSubstr(GetParam()));
        EXPECT_THAT(error.what(), testing::AnyOf(HasSubstr("went away"), HasSubstr("stopped answering")));
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, UnplugTest, testing::Values(kUno, kNano, kMega),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(simulator::ArduinoBoardAt(info.param).pszFolder);
                         });

// A second session on the same connection: the first one's end started
// the sketch, so the board is reset into its bootloader again.
TEST(SessionsTest, ASecondSessionResetsTheBoardIntoItsBootloaderAgain)
{
    for (const char* pszPort : {kUno, kMega}) {
        CBootloaderBench bench(pszPort);
        std::unique_ptr<CConnection> pConnection = bench.Open(115200);
        for (int nSession = 0; nSession < 2; ++nSession) {
            CChipSession session(pConnection->Programmer(), bench.m_sink);
            EXPECT_EQ(session.Start(), CChipSession::Outcome::Ready);
        }
        EXPECT_EQ(bench.Board().Resets(), 3);
        bench.m_machine.Sleep(2000);
        EXPECT_TRUE(bench.Board().SketchRuns());
    }
}

}  // namespace
