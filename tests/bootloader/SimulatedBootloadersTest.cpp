// The simulated boards' bootloaders byte by byte on their lines, held to
// what the bootloaders' facts say they do, unfriendly answers included:
// optiboot's silence and its start of the sketch at a protocol error, its
// EEPROM page written into the flash, its Universal's 0 for every fuse;
// ATmegaBOOT's five errors; the bytes the UART holds during the LED flash
// and those it loses; self-programming that cannot touch the boot section
// while BLB11 is programmed; the Mega's erase pointer, dropped messages,
// sequence numbers and monitor.
#include "BootloaderBench.h"
#include "stk500v2/Stk500v2Framing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<BYTE>;

// The board's port as a raw line: opening it resets the board.
class RawLine {
public:
    explicit RawLine(const CBootloaderBench& bench)
        : m_pPort(platform::CurrentMachine().Serial().Open(bench.m_facts.pszPort, bench.m_facts.nBaud))
    {
        EXPECT_NE(m_pPort, nullptr);
        // Past the chip's start-up.
        platform::CurrentMachine().Sleep(100);
    }

    void Send(const Bytes& bytes) { ASSERT_TRUE(m_pPort->Write(bytes.data(), bytes.size())); }
    // Up to nCount bytes, each within the wait.
    Bytes Receive(std::size_t nCount, DWORD dwWaitMs = 300)
    {
        Bytes bytes(nCount);
        std::size_t nHave = 0;
        while (nHave < nCount) {
            const int nRead = m_pPort->Read(bytes.data() + nHave, nCount - nHave, dwWaitMs);
            if (nRead <= 0)
                break;
            nHave += static_cast<std::size_t>(nRead);
        }
        bytes.resize(nHave);
        return bytes;
    }
    Bytes Ask(const Bytes& command, std::size_t nAnswer)
    {
        Send(command);
        return Receive(nAnswer);
    }

    // The Mega's framed message and the body of its answer; empty: none.
    Bytes Message(const Bytes& body, BYTE bySequence = 1)
    {
        Send(stk500v2::FrameMessage(bySequence, body));
        stk500v2::CMessageReceiver receiver;
        for (Bytes by = Receive(1); !by.empty(); by = Receive(1)) {
            if (std::optional<stk500v2::ReceivedMessage> message = receiver.Feed(by[0]); message) {
                m_byAnswerSequence = message->bySequence;
                return message->body;
            }
        }
        return {};
    }

    BYTE m_byAnswerSequence = 0;

private:
    std::unique_ptr<platform::SerialPort> m_pPort;
};

const Bytes kSync = {0x30, 0x20};
const Bytes kInSync = {0x14, 0x10};

TEST(SimulatedOptibootTest, AProtocolErrorGetsSilenceAndTheSketchStarts)
{
    CBootloaderBench bench("/dev/ttyACM2");
    RawLine line(bench);
    EXPECT_EQ(line.Ask(kSync, 2), kInSync);
    // Get Sync with another end byte: no NoSync, nothing at all.
    EXPECT_EQ(line.Ask({0x30, 0x21}, 1), Bytes{});
    EXPECT_EQ(line.Ask(kSync, 2), Bytes{}) << "the sketch runs now";
    EXPECT_EQ(bench.Board().SketchStartCount(), 1);
}

TEST(SimulatedOptibootTest, AnswersAsItsFactsSay)
{
    CBootloaderBench bench("/dev/ttyACM2");
    RawLine line(bench);
    EXPECT_EQ(line.Ask({0x31, 0x20}, 2), kInSync) << "no name";
    EXPECT_EQ(line.Ask({0x41, 0x81, 0x20}, 3), (Bytes{0x14, 4, 0x10}));
    EXPECT_EQ(line.Ask({0x41, 0x98, 0x20}, 3), (Bytes{0x14, 3, 0x10}));
    // A fuse read through Universal: 0, never the fuse.
    EXPECT_EQ(line.Ask({0x56, 0x58, 0x08, 0x00, 0x00, 0x20}, 3), (Bytes{0x14, 0x00, 0x10}));
    EXPECT_EQ(line.Ask({0x75, 0x20}, 5), (Bytes{0x14, 0x1E, 0x95, 0x0F, 0x10}));
}

// Its Program Page ignores the memory type: an EEPROM page at EEPROM
// address 0 is written into the flash at 0, the sketch's reset vector.
TEST(SimulatedOptibootTest, AnEepromPageIsWrittenIntoTheFlash)
{
    CBootloaderBench bench("/dev/ttyACM2");
    RawLine line(bench);
    // After its LED: a command of four bytes or more sent earlier is cut
    // to what the UART holds.
    EXPECT_EQ(line.Ask(kSync, 2), kInSync);
    EXPECT_EQ(line.Ask({0x55, 0x00, 0x00, 0x20}, 2), kInSync);
    EXPECT_EQ(line.Ask({0x64, 0x00, 0x04, 'E', 0x11, 0x22, 0x33, 0x44, 0x20}, 2), kInSync);
    EXPECT_EQ(bench.m_device.Flash()[0], 0x11);
    EXPECT_EQ(bench.m_device.Flash()[3], 0x44);
    EXPECT_EQ(bench.m_device.Eeprom()[0], 0xFF);
}

// Self-programming: with BLB11 programmed, as shipped, a page write into
// the boot section is ignored; the answer is OK all the same.
TEST(SimulatedOptibootTest, TheBootSectionCannotBeWrittenWhileBlb11IsProgrammed)
{
    CBootloaderBench bench("/dev/ttyACM2");
    RawLine line(bench);
    // After its LED: a command of four bytes or more sent earlier is cut
    // to what the UART holds.
    EXPECT_EQ(line.Ask(kSync, 2), kInSync);
    EXPECT_EQ(line.Ask({0x55, 0x00, 0x3F, 0x20}, 2), kInSync);
    Bytes page = {0x64, 0x00, 0x80, 'F'};
    page.resize(4 + 128, 0x00);
    page.push_back(0x20);
    EXPECT_EQ(line.Ask(page, 2), kInSync);
    EXPECT_EQ(bench.m_device.Flash(), bench.FlashWith({}));
}

// During the LED flash the UART holds up to its buffer; more is lost.
TEST(SimulatedOptibootTest, TheLedFlashKeepsOnlyWhatTheUartHolds)
{
    for (const std::size_t nHolds : {2U, 3U}) {
        CBootloaderBench bench("/dev/ttyACM2");
        bench.Board().SetUartHolds(nHolds);
        RawLine line(bench);
        // Two syncs at once: one answer. With three bytes held the second's
        // 20 was lost, and the next byte where it is due ends the session;
        // with two the second sync was lost whole.
        EXPECT_EQ(line.Ask({0x30, 0x20, 0x30, 0x20}, 4), kInSync);
        EXPECT_EQ(line.Ask(kSync, 2), nHolds == 2 ? kInSync : Bytes{});
    }
}

TEST(SimulatedAtmegaBootTest, FiveErrorsStartTheSketch)
{
    CBootloaderBench bench("/dev/ttyUSB0");
    RawLine line(bench);
    EXPECT_EQ(line.Ask(kSync, 2), kInSync);
    EXPECT_EQ(line.Ask({0x31, 0x20}, 9), (Bytes{0x14, 'A', 'V', 'R', ' ', 'I', 'S', 'P', 0x10}));
    // An unknown command and its end byte: two errors, no answer.
    EXPECT_EQ(line.Ask({0x53, 0x20}, 1), Bytes{});
    EXPECT_EQ(line.Ask({0x30, 0x00}, 1), Bytes{}) << "a missing 20: the third";
    EXPECT_EQ(line.Ask({0x00}, 1), Bytes{}) << "the fourth";
    EXPECT_EQ(line.Ask(kSync, 2), kInSync) << "four errors: still listening";
    EXPECT_EQ(line.Ask({0x53}, 1), Bytes{});
    EXPECT_EQ(line.Ask(kSync, 2), Bytes{}) << "the fifth started the sketch";
}

TEST(SimulatedAtmegaBootTest, ReachesTheEepromAtTheDoubledAddress)
{
    CBootloaderBench bench("/dev/ttyUSB0");
    RawLine line(bench);
    // After its LED: a command of four bytes or more sent earlier is cut
    // to what the UART holds.
    EXPECT_EQ(line.Ask(kSync, 2), kInSync);
    EXPECT_EQ(line.Ask({0x55, 0x08, 0x00, 0x20}, 2), kInSync);
    EXPECT_EQ(line.Ask({0x64, 0x00, 0x02, 'E', 0xAB, 0xCD, 0x20}, 2), kInSync);
    EXPECT_EQ(bench.m_device.Eeprom()[16], 0xAB);
    EXPECT_EQ(bench.m_device.Eeprom()[17], 0xCD);
    EXPECT_EQ(line.Ask({0x56, 0x30, 0x00, 0x01, 0x00, 0x20}, 3), (Bytes{0x14, 0x95, 0x10}));
    EXPECT_EQ(line.Ask({0x56, 0x50, 0x00, 0x00, 0x00, 0x20}, 3), (Bytes{0x14, 0x00, 0x10}));
}

TEST(SimulatedMegaTest, AnswersAsItsFactsSayAndDropsWhatIsGarbled)
{
    CBootloaderBench bench("/dev/ttyACM3");
    RawLine line(bench);
    // Its LED: a first SIGN_ON may be lost; then it answers.
    Bytes signOn;
    for (int nTry = 0; nTry < 10 && signOn.empty(); ++nTry) {
        signOn = line.Message({0x01});
        platform::CurrentMachine().Sleep(100);
    }
    EXPECT_EQ(signOn, (Bytes{0x01, 0x00, 8, 'A', 'V', 'R', 'I', 'S', 'P', '_', '2'}));
    EXPECT_EQ(line.Message({0x03, 0x94}), (Bytes{0x03, 0x00, 0x00})) << "VTARGET 0, status OK";
    EXPECT_EQ(line.Message({0x03, 0x90}), (Bytes{0x03, 0x00, 0x0F}));
    EXPECT_EQ(line.Message({0x12, 10, 0, 0xAC, 0x80, 0, 0}), (Bytes{0x12, 0xC0})) << "the 2013 build";
    EXPECT_EQ(line.Message({0x1D, 4, 4, 0, 0x58, 0x00, 0x00, 0x00}), (Bytes{0x1D, 0, 0, 0x58, 0, 0xD8, 0}))
        << "SPI_MULTI's lock read gives the high fuse";
    EXPECT_EQ(line.Message({0x17, 0xAC, 0xA0, 0, 0xE2}), (Bytes{0x17, 0xC0})) << "no fuse writes";
    EXPECT_EQ(line.Message({0x03, 0x91}, 77), (Bytes{0x03, 0x00, 0x02}));
    EXPECT_EQ(line.m_byAnswerSequence, 77) << "any number, echoed";
    Bytes garbled = stk500v2::FrameMessage(1, Bytes{0x03, 0x90});
    garbled.back() ^= 0xFF;
    line.Send(garbled);
    EXPECT_EQ(line.Receive(1), Bytes{}) << "dropped without a word";
}

// Its erase pointer, not the page addressed: page 1 written first erases
// page 0 and lands on page 1 unerased.
TEST(SimulatedMegaTest, ItErasesAtItsOwnPointer)
{
    CBootloaderBench bench("/dev/ttyACM3");
    // Page 0 and page 1 first hold 0xF0 everywhere.
    for (UINT n = 0; n < 512; ++n)
        bench.m_device.OwnMemory().Flash()[n] = 0xF0;
    RawLine line(bench);
    for (int nTry = 0; nTry < 10 && line.Message({0x01}).empty(); ++nTry)
        platform::CurrentMachine().Sleep(100);
    Bytes page = {0x13, 0x01, 0x00, 0xC1, 10, 0x40, 0x4C, 0x20, 0xFF, 0xFF};
    page.resize(page.size() + 256, 0x0F);
    EXPECT_EQ(line.Message({0x06, 0x80, 0x00, 0x00, 0x80}), (Bytes{0x06, 0x00}));
    EXPECT_EQ(line.Message(page), (Bytes{0x13, 0x00}));
    EXPECT_EQ(bench.m_device.Flash()[0], 0xFF) << "page 0 erased";
    EXPECT_EQ(bench.m_device.Flash()[256], 0x00) << "page 1 written over its old bits";
}

TEST(SimulatedMegaTest, TheOldBuildTakesOnlyOneOrItsCountAndThreeBangsStartItsMonitor)
{
    CBootloaderBench bench("/dev/ttyACM3");
    bench.Mega()->SetBuild(simulator::MegaBootloaderCode::Build::Production2011);
    RawLine line(bench);
    for (int nTry = 0; nTry < 10 && line.Message({0x01}).empty(); ++nTry)
        platform::CurrentMachine().Sleep(100);
    EXPECT_EQ(line.Message({0x03, 0x90}, 9), Bytes{}) << "dropped";
    EXPECT_EQ(line.Message({0x03, 0x90}, 1), (Bytes{0x03, 0x00, 0x0F}));
    EXPECT_EQ(line.Message({0x12, 10, 0, 0xAC, 0x80, 0, 0}), (Bytes{0x12, 0x00})) << "the 2011 build";
    line.Send({0x21, 0x21, 0x21});
    const Bytes prompt = line.Receive(13);
    EXPECT_EQ(std::string(prompt.begin(), prompt.end()), "\r\nBootloader>");
    EXPECT_EQ(line.Message({0x03, 0x90}), Bytes{}) << "the monitor takes no message";
    EXPECT_TRUE(bench.Mega()->InMonitor());
}

}  // namespace
