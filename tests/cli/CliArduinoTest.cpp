// quorix-cli with --programmer arduino, in-process on a simulated PC whose
// serial ports hold an Arduino with the ISP sketch (behind a real
// pseudo-terminal), a board that never answers, a port without permission
// and one another program holds: the result on a good board, and each
// failure's message and exit status (a serial cable's too), never an "Ok",
// never a hang (a silent board gives up after the boot wait and five
// 200 ms tries).
#include "ArduinoIspBoard.h"
#include "CliSession.h"
#include "SimulatedMachine.h"
#include "SimulatedSerialCable.h"
#include "TargetDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

using testing::HasSubstr;
using testing::Not;

namespace {

namespace fs = std::filesystem;
using State = platform::SimulatedSerialPorts::State;

// Runs the command line's parser and session as the tool would, but on a simulated machine and
// with temporary files in place of stdout and stderr. The fixture installs that machine globally,
// sets up one port per situation and writes a 64 byte HEX file; Run turns arguments into a session
// and hands back its exit status and texts in this struct. Both boards and the unplugged cable are
// wired to the same chip, so its flash shows whether a run wrote anything.
struct RunResult {
    int nExit;
    std::string strOut;
    std::string strErr;
};

// Leaves the file open; the caller closes it.
std::string ReadAll(std::FILE* pFile)
{
    // The session has left the position at the end of what it wrote, and a stream must be
    // repositioned between writing and reading.
    std::rewind(pFile);
    std::string strText;
    char chBuffer[4096];
    size_t nRead = 0;
    // Appends just the nRead bytes received, so a short last block adds no stale buffer content;
    // zero ends the loop.
    while ((nRead = std::fread(chBuffer, 1, sizeof chBuffer, pFile)) > 0)
        strText.append(chBuffer, nRead);
    return strText;
}

// A serial cable whose adapter is pulled out at its nth line change.
class CUnpluggedCable : public simulator::SimulatedSerialCable {
public:
    // nChanges must be at least 1: starting from 0 the first change makes the counter -1, and it
    // never meets the test for 0.
    CUnpluggedCable(simulator::ChipPins& chip, platform::SimulatedSerialPorts& ports, int nChanges)
        : SimulatedSerialCable(*FindCable("ponyser"), chip), m_ports(ports), m_nLeft(nChanges)
    {
    }

    void OnOutputsChanged(unsigned nLevels) override
    {
        // The base class goes first, so the nth change still reaches the chip before the port
        // disappears.
        SimulatedSerialCable::OnOutputsChanged(nLevels);
        if (--m_nLeft == 0)
            m_ports.Remove(kPath);
    }

    // The test has to add the cable under this same path, or Remove would not take away the port
    // in use.
    static constexpr const char* kPath = "/dev/ttyUSB1";

private:
    platform::SimulatedSerialPorts& m_ports;
    int m_nLeft;
};

// A chip whose MISO something on the board or the cable holds at one
// level: a short to the supply or to ground, a stuck driver.
class CHeldMiso : public simulator::ChipPins {
public:
    CHeldMiso(simulator::ChipPins& chip, bool bLevel) : m_chip(chip), m_bLevel(bLevel) {}

    void SetLines(const simulator::ChipLines& lines) override { m_chip.SetLines(lines); }
    std::optional<bool> Miso() const override { return m_bLevel; }

private:
    simulator::ChipPins& m_chip;
    bool m_bLevel;
};

class CliArduinoTest : public testing::Test {
protected:
    CliArduinoTest()
        : m_device([this] { return m_machine.Microseconds(); }, *simulator::FindChipByName("ATtiny2313")),
          m_board(m_device),
          m_silent(m_device)
    {
        platform::InstallMachine(&m_machine);
        m_silent.SetRunsSketch(false);
        platform::SimulatedSerialPorts& ports = m_machine.SerialBus();
        ports.Add("/dev/ttyACM0", State::Available, &m_board);
        ports.Add("/dev/ttyACM1", State::Busy);
        ports.Add("/dev/ttyACM2", State::Available, &m_silent);
        ports.Add("/dev/ttyUSB0", State::Denied);
        m_dir = fs::temp_directory_path() / ("quorix-cli-arduino-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        m_strHex = (m_dir / "p.hex").string();
        // 64 bytes at 0: two of the part's pages.
        std::ofstream hex(m_strHex);
        for (int nLine = 0; nLine < 4; ++nLine) {
            unsigned nSum = 16 + nLine * 16;
            char szLine[64];
            std::string strLine = ":10";
            std::snprintf(szLine, sizeof szLine, "%04X00", nLine * 16);
            strLine += szLine;
            for (int n = 0; n < 16; ++n) {
                const unsigned by = (nLine * 16 + n) * 3 + 1;
                nSum += by & 0xFF;
                std::snprintf(szLine, sizeof szLine, "%02X", by & 0xFF);
                strLine += szLine;
            }
            std::snprintf(szLine, sizeof szLine, "%02X", (0x100 - (nSum & 0xFF)) & 0xFF);
            hex << strLine << szLine << "\n";
        }
        hex << ":00000001FF\n";
    }

    ~CliArduinoTest() override
    {
        // The global pointer is cleared while m_machine still exists; left set, it would dangle
        // after the fixture is gone.
        platform::InstallMachine(nullptr);
        fs::remove_all(m_dir);
    }

    // Through the Arduino, or through the serial cable of that row.
    static RunResult Run(std::vector<std::string> arguments, const char* pszSerialCable = nullptr)
    {
        if (pszSerialCable == nullptr)
            arguments.insert(arguments.begin(), {"--programmer", "arduino"});
        // Inserted last so that it lands in front, as argv[0]: "quorix-cli --programmer arduino
        // --port ...".
        arguments.insert(arguments.begin(), "quorix-cli");
        // These pointers lead into the strings of arguments, which must not be changed from here
        // on.
        std::vector<const char*> argv;
        argv.reserve(arguments.size());
        for (const std::string& strArgument : arguments)
            argv.push_back(strArgument.c_str());
        CCliOptions options;
        std::string strError;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(options.Parse(static_cast<int>(argv.size()), argv.data(), strError), CCliOptions::Outcome::Run)
            << strError;
        CCliSettings settings;
        settings.strPort = options.m_strPort;
        std::FILE* pOut = std::tmpfile();
        std::FILE* pErr = std::tmpfile();
        CCliCables cables;
        if (pszSerialCable != nullptr)
            cables.cable = *FindCable(pszSerialCable);
        CCliSession session(options, settings, pOut, pErr, cables);
        const int nExit = session.Run();
        // Both texts are read before the files are closed, since a tmpfile is deleted on closing.
        RunResult result{nExit, ReadAll(pOut), ReadAll(pErr)};
        std::fclose(pOut);
        std::fclose(pErr);
        return result;
    }

    // Declared first and so destroyed last: the chip's clock reads it, and the boards in turn
    // refer to the chip.
    platform::SimulatedMachine m_machine;
    simulator::TargetDevice m_device;
    simulator::ArduinoIspBoard m_board;
    simulator::ArduinoIspBoard m_silent;
    fs::path m_dir;
    std::string m_strHex;
};

TEST_F(CliArduinoTest, AutoOnTheBoardWritesTheFile)
{
    const RunResult result = Run({"--port", "/dev/ttyACM0", "auto", m_strHex});
    EXPECT_EQ(result.nExit, kExitDone) << result.strErr;
    EXPECT_THAT(result.strOut, HasSubstr("Erased, blank checked, programmed and verified 64 bytes"));
    for (int n = 0; n < 64; ++n)
        EXPECT_EQ(m_device.Flash()[n], static_cast<BYTE>(n * 3 + 1)) << n;
    EXPECT_FALSE(m_board.InProgrammingMode());
}

// Each port that cannot be used: its words, the port error, nothing done.
TEST_F(CliArduinoTest, EveryPortFailureIsNamedWithWhatToDo)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* pszSays;
        const char* pszSerialCable = nullptr;
    };
    const std::vector<Case> cases = {
        {{"--port", "/dev/ttyACM7"}, "/dev/ttyACM7 does not exist: is the board or adapter plugged in?"},
        {{"--port", "/dev/ttyUSB0"}, "no permission to open /dev/ttyUSB0: serial ports belong to the group dialout"},
        {{"--port", "/dev/ttyACM1"}, "ModemManager"},
        {{"--port", "/dev/ttyACM2"}, "nothing answered on /dev/ttyACM2 at 19200 baud within 2.5 s"},
        {{"--port", "/dev/ttyACM0", "--baud", "115200"},
         "something answers on /dev/ttyACM0 at 115200 baud, but not as an Arduino with the ISP sketch: check --baud"},
        {{"--port", "/dev/ttyUSB0"},
         "no permission to open /dev/ttyUSB0: serial ports belong to the group dialout",
         "ponyser"},
        {{"--port", "/dev/ttyACM1"}, "ModemManager", "dasa"},
    };
    const std::vector<BYTE> before = m_device.Flash();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.pszSays);
        std::vector<std::string> arguments = test.arguments;
        arguments.insert(arguments.end(), {"auto", m_strHex});
        const auto start = std::chrono::steady_clock::now();
        const RunResult result = Run(arguments, test.pszSerialCable);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "no hang";
        EXPECT_EQ(result.nExit, kExitPort);
        EXPECT_THAT(result.strErr, HasSubstr(test.pszSays));
        EXPECT_EQ(result.strOut, "");
        EXPECT_THAT(result.strErr, Not(HasSubstr("Ok")));
    }
    EXPECT_EQ(m_device.Flash(), before);
}

TEST_F(CliArduinoTest, AChipClockedBelowTheSketchsFixedClockIsToldToTakeAnotherProgrammer)
{
    m_device.SetEnforceSckTiming(true);
    m_device.SetSckClock([this] { return m_machine.Nanoseconds(); });
    ASSERT_EQ(Run({"--port", "/dev/ttyACM0", "--force", "write-fuses", "low=0xE6"}).nExit, 0);

    const RunResult lost = Run({"--port", "/dev/ttyACM0", "info"});
    EXPECT_EQ(lost.nExit, kExitDevice);
    EXPECT_THAT(lost.strErr, HasSubstr("the arduino programmer's clock is fixed at 125 kHz, so take one whose clock "
                                       "goes lower (cable, usbasp, usbtiny, avrispmkii, stk500v2)."));
    EXPECT_THAT(lost.strErr, Not(HasSubstr("--sck-khz")));
}

TEST_F(CliArduinoTest, SerialCableUnpluggedMidOperationIsAPortErrorNeverOk)
{
    // Past programming mode and the signature, into the erase's wait.
    CUnpluggedCable cable(m_device, m_machine.SerialBus(), 1000);
    // The cable is a local that outlives Run, so the port's pointer to it stays valid for the
    // whole session.
    m_machine.SerialBus().Add(CUnpluggedCable::kPath, State::Available, &cable);
    const RunResult result = Run({"--port", CUnpluggedCable::kPath, "auto", m_strHex}, "ponyser");
    EXPECT_EQ(result.nExit, kExitPort);
    // The words in brackets are the system's text for EIO, the error of a device that has
    // vanished.
    EXPECT_THAT(result.strErr, HasSubstr("/dev/ttyUSB1 stopped answering (Input/output error): was it unplugged?"));
    EXPECT_THAT(result.strErr, Not(HasSubstr("Ok")));
    EXPECT_EQ(result.strOut, "");
}

TEST_F(CliArduinoTest, BoardUnpluggedMidOperationIsAPortErrorNeverOk)
{
    // Through sync, sign-on, programming mode and the signature, into the erase.
    m_board.UnplugAfter(12);
    const auto start = std::chrono::steady_clock::now();
    const RunResult result = Run({"--port", "/dev/ttyACM0", "auto", m_strHex});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(result.nExit, kExitPort);
    EXPECT_THAT(result.strErr, HasSubstr("the Arduino on /dev/ttyACM0 went away"));
    EXPECT_THAT(result.strErr, HasSubstr("was it unplugged?"));
    EXPECT_THAT(result.strErr, HasSubstr("the chip may be partly programmed or erased"));
    EXPECT_EQ(result.strOut, "");
}

// A serial cable whose MISO reads one level throughout: the level seen is
// named, and the session gives up after the first attempts, since neither
// RESET pulses nor slower clocks change a held line (each attempt costs
// its modem-line changes on the machine's clock). A MISO nothing drives
// still gets every slower clock: a chip too slow for the first rate leaves
// it so.
TEST_F(CliArduinoTest, SerialCableMisoHeldAtOneLevelIsNamedAndGivenUpOnAtOnce)
{
    struct Case {
        const char* pszName;
        std::optional<bool> held;
        const char* pszSays;
        bool bStepsDown;
    };
    // On this adapter an instruction costs about 0.1 s: power-up and two
    // attempts, against the same and one more attempt at each slower clock.
    constexpr std::uint64_t kGivenUpUs = 300000;
    constexpr std::uint64_t kSteppedUs = 800000;
    const std::vector<Case> cases = {
        {"held high", true, "MISO stayed high through every attempt on the \"ponyser\" cable", false},
        {"undriven", std::nullopt, "MISO stayed inactive through a whole attempt on the \"ponyser\" cable", true},
    };
    simulator::TargetDevice absent([this] { return m_machine.Microseconds(); },
                                   *simulator::FindChipByName("ATtiny2313"));
    absent.SetPowered(false);
    // A USB-serial adapter: each modem-line request is a USB round trip.
    m_machine.SerialBus().SetLineRequestUs(1000);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.pszName);
        CHeldMiso held(m_device, test.held.value_or(false));
        simulator::SimulatedSerialCable cable(*FindCable("ponyser"),
                                              test.held ? static_cast<simulator::ChipPins&>(held) : absent);
        m_machine.SerialBus().Add("/dev/ttyS0", State::Available, &cable);
        const std::uint64_t nStartUs = m_machine.Microseconds();
        const RunResult result = Run({"--port", "/dev/ttyS0", "info"}, "ponyser");
        const std::uint64_t nSpentUs = m_machine.Microseconds() - nStartUs;
        m_machine.SerialBus().Remove("/dev/ttyS0");
        EXPECT_EQ(result.nExit, kExitDevice);
        EXPECT_THAT(result.strErr, HasSubstr(test.pszSays));
        if (test.bStepsDown)
            EXPECT_GT(nSpentUs, kSteppedUs) << "every slower clock tried";
        else
            EXPECT_LT(nSpentUs, kGivenUpUs);
    }
}

}  // namespace
