// The simulated USBtinyISP against the firmware's published behaviour, on
// a chip that shows the bit stream itself: nothing reaches the chip before
// POWERUP or after POWERDOWN, unknown and missing requests answer with no
// data and no stall, the block requests build their instructions from a
// 16-bit byte address that wraps, an IN request stops at 255 bytes, the
// write polling counts 32 periods a read and never accepts a poll value,
// and a request costs its SPI time at the period asked plus the bus.
#include "FrameChip.h"
#include "SimulatedMachine.h"
#include "SimulatedUsbtiny.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using simulator::SimulatedUsbtiny;
using Frame = CFrameChip::Frame;

namespace {

constexpr BYTE kIn = 0xC0;
constexpr BYTE kOut = 0x40;

class SimulatedUsbtinyTest : public testing::Test {
protected:
    explicit SimulatedUsbtinyTest(simulator::UsbtinyFirmware firmware = {})
        : m_usbtiny(m_machine, m_chip, std::move(firmware))
    {
        const int nAddress = m_machine.UsbPorts().Plug(m_usbtiny);
        platform::UsbError error = platform::UsbError::Other;
        m_pDevice = m_machine.UsbPorts().Open(platform::SimulatedUsbBus::kBus, nAddress, error);
        EXPECT_EQ(error, platform::UsbError::None);
    }

    // An IN request of nLength bytes: what came.
    std::vector<BYTE> In(BYTE byRequest, WORD wValue, WORD wIndex, std::size_t nLength = 0)
    {
        std::vector<BYTE> data(nLength);
        int nDone = -1;
        EXPECT_EQ(m_pDevice->Control(kIn, byRequest, wValue, wIndex, data, 1000, nDone), platform::UsbError::None);
        data.resize(static_cast<std::size_t>(nDone));
        return data;
    }

    void Out(BYTE byRequest, WORD wValue, WORD wIndex, std::vector<BYTE> data)
    {
        int nDone = -1;
        EXPECT_EQ(m_pDevice->Control(kOut, byRequest, wValue, wIndex, data, 1000, nDone), platform::UsbError::None);
        EXPECT_EQ(nDone, static_cast<int>(data.size())) << "an OUT data stage always crosses the bus";
    }

    void PowerUp(BYTE byPeriodUs) { In(SimulatedUsbtiny::PowerUp, byPeriodUs, 0); }

    platform::SimulatedMachine m_machine;
    CFrameChip m_chip{[this] { return m_machine.Nanoseconds(); }};
    SimulatedUsbtiny m_usbtiny;
    std::unique_ptr<platform::UsbDevice> m_pDevice;
};

TEST_F(SimulatedUsbtinyTest, NothingReachesTheChipBeforePowerUpOrAfterPowerDown)
{
    const auto linesFirst = [this] {
        EXPECT_TRUE(In(SimulatedUsbtiny::Spi, 0x53AC, 0, 4).empty());
        EXPECT_TRUE(In(SimulatedUsbtiny::FlashRead, 0, 0, 16).empty());
        EXPECT_TRUE(In(SimulatedUsbtiny::EepromRead, 0, 0, 16).empty());
        Out(SimulatedUsbtiny::FlashWrite, 0, 0, {1, 2, 3});
        Out(SimulatedUsbtiny::EepromWrite, 0, 0, {1, 2, 3});
    };
    linesFirst();
    EXPECT_EQ(In(SimulatedUsbtiny::Echo, 1, 2, 8).size(), 8u) << "ECHO works without the lines";
    EXPECT_EQ(m_chip.Edges(), 0);
    EXPECT_TRUE(m_chip.ResetLevels().empty());

    In(SimulatedUsbtiny::PowerUp, 10, 0);
    EXPECT_EQ(In(SimulatedUsbtiny::Spi, 0x53AC, 0, 4).size(), 4u);
    ASSERT_EQ(m_chip.Frames().size(), 1u);
    In(SimulatedUsbtiny::PowerUp, 10, 1);
    In(SimulatedUsbtiny::PowerUp, 10, 0);
    In(SimulatedUsbtiny::PowerDown, 0, 0);
    EXPECT_EQ(m_chip.ResetLevels(), (std::vector<bool>{false, true, false, true})) << "as asked, then let go";
    const int nEdges = m_chip.Edges();
    linesFirst();
    EXPECT_EQ(m_chip.Edges(), nEdges);
}

TEST_F(SimulatedUsbtinyTest, EchoReturnsTheSetupPacket)
{
    EXPECT_EQ(In(SimulatedUsbtiny::Echo, 0x1234, 0xABCD, 8),
              (std::vector<BYTE>{kIn, 0x00, 0x34, 0x12, 0xCD, 0xAB, 0x08, 0x00}));
}

class UsbtinyWithoutFlashReadTest : public SimulatedUsbtinyTest {
protected:
    UsbtinyWithoutFlashReadTest() : SimulatedUsbtinyTest(Lacking(SimulatedUsbtiny::FlashRead)) {}

    static simulator::UsbtinyFirmware Lacking(BYTE byRequest)
    {
        simulator::UsbtinyFirmware firmware;
        firmware.missing.insert(byRequest);
        return firmware;
    }
};

TEST_F(UsbtinyWithoutFlashReadTest, UnknownAndMissingRequestsAnswerNothingAndNeverStall)
{
    PowerUp(10);
    for (const BYTE byRequest : {BYTE{13}, BYTE{14}, BYTE{99}, BYTE{SimulatedUsbtiny::FlashRead}}) {
        std::vector<BYTE> data(8);
        int nDone = -1;
        EXPECT_EQ(m_pDevice->Control(kIn, byRequest, 0, 0, data, 1000, nDone), platform::UsbError::None)
            << int{byRequest};
        EXPECT_EQ(nDone, 0) << int{byRequest};
    }
    EXPECT_TRUE(m_chip.Frames().empty());
    EXPECT_EQ(In(SimulatedUsbtiny::EepromRead, 0, 0, 2).size(), 2u) << "what the build has still works";
}

TEST_F(SimulatedUsbtinyTest, SpiShiftsWValueThenWIndexOutAndReturnsWhatCameBack)
{
    const std::vector<BYTE> answers = {0x11, 0x22, 0x33, 0x44};
    m_chip.SetAnswer([&answers](std::span<const BYTE> received) { return answers[received.size()]; });
    PowerUp(10);
    EXPECT_EQ(In(SimulatedUsbtiny::Spi, 0x0201, 0x0403, 4), answers);
    EXPECT_THAT(m_chip.Frames(), testing::ElementsAre(Frame{0x01, 0x02, 0x03, 0x04}));
}

// Each byte's instruction from the start address, which advances by one a
// byte and wraps at 64 KB; the data is the fourth byte of each answer.
TEST_F(SimulatedUsbtinyTest, BlockReadsBuildTheirInstructionsFromASixteenBitAddress)
{
    m_chip.SetAnswer([](std::span<const BYTE> received) {
        return received.size() == 3 ? static_cast<BYTE>(received[0] ^ received[2]) : BYTE{0};
    });
    PowerUp(10);
    EXPECT_EQ(In(SimulatedUsbtiny::FlashRead, 0, 0xFFFE, 4), (std::vector<BYTE>{0xDF, 0xD7, 0x20, 0x28}));
    EXPECT_EQ(In(SimulatedUsbtiny::EepromRead, 0, 0x01FF, 2), (std::vector<BYTE>{0x5F, 0xA0}));
    EXPECT_THAT(m_chip.Frames(), testing::ElementsAre(Frame{0x20, 0x7F, 0xFF, 0x00}, Frame{0x28, 0x7F, 0xFF, 0x00},
                                                      Frame{0x20, 0x00, 0x00, 0x00}, Frame{0x28, 0x00, 0x00, 0x00},
                                                      Frame{0xA0, 0x01, 0xFF, 0x00}, Frame{0xA0, 0x02, 0x00, 0x00}));
}

TEST_F(SimulatedUsbtinyTest, AnInRequestGetsAtMost255Bytes)
{
    PowerUp(1);
    EXPECT_EQ(In(SimulatedUsbtiny::FlashRead, 0, 0, 300).size(), 255u);
    EXPECT_EQ(m_chip.Frames().size(), 255u);
}

// The write polling: after each byte the read of the same location, until
// it gives the byte written and neither poll value; every read adds 32
// periods to a count, and at the timeout the firmware gives up unsaid.
struct PollingCase {
    const char* pszName;
    BYTE byRequest;
    WORD wTimeoutUs;
    BYTE byPeriodUs;
    std::array<BYTE, 2> pollValues;
    BYTE byWritten;
    int nBusyReads;  // the location reads 0xFF this many times, then the byte
    int nReads;
};

class UsbtinyPollingTest : public SimulatedUsbtinyTest, public testing::WithParamInterface<PollingCase> {};

TEST_P(UsbtinyPollingTest, ReadsUntilTheByteOrTheTimeout)
{
    const PollingCase& test = GetParam();
    int nReads = 0;
    m_chip.SetAnswer([&](std::span<const BYTE> received) {
        const bool bRead = received.size() == 3 && (received[0] == 0x20 || received[0] == 0xA0);
        if (!bRead)
            return BYTE{0};
        return ++nReads > test.nBusyReads ? test.byWritten : BYTE{0xFF};
    });
    PowerUp(test.byPeriodUs);
    In(SimulatedUsbtiny::PollBytes, static_cast<WORD>(test.pollValues[0] | test.pollValues[1] << 8), 0);
    Out(test.byRequest, test.wTimeoutUs, 0x0010, {test.byWritten});

    const bool bEeprom = test.byRequest == SimulatedUsbtiny::EepromWrite;
    std::vector<Frame> expected = {bEeprom ? Frame{0xC0, 0x00, 0x10, test.byWritten}
                                           : Frame{0x40, 0x00, 0x08, test.byWritten}};
    expected.resize(1 + static_cast<std::size_t>(test.nReads),
                    bEeprom ? Frame{0xA0, 0x00, 0x10, 0x00} : Frame{0x20, 0x00, 0x08, 0x00});
    EXPECT_EQ(m_chip.Frames(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsbtinyPollingTest,
    testing::Values(
        PollingCase{"PageLoadWithoutTimeout", SimulatedUsbtiny::FlashWrite, 0, 10, {0xFF, 0xFF}, 0x12, 5, 0},
        PollingCase{"DoneAtTheSecondRead", SimulatedUsbtiny::FlashWrite, 1000, 10, {0xFF, 0xFF}, 0x12, 1, 2},
        // 32 x 10 us a read: the fourth read reaches 1000.
        PollingCase{"NeverDoneGivesUpAtTheTimeout", SimulatedUsbtiny::FlashWrite, 1000, 10, {0xFF, 0xFF}, 0x12, 99, 4},
        PollingCase{"APollValueIsNeverAccepted", SimulatedUsbtiny::FlashWrite, 1000, 10, {0x12, 0x7F}, 0x12, 0, 4},
        PollingCase{"SecondPollValueToo", SimulatedUsbtiny::EepromWrite, 1000, 10, {0x00, 0x12}, 0x12, 0, 4},
        PollingCase{"EepromDoneAtTheFourthRead", SimulatedUsbtiny::EepromWrite, 9000, 5, {0xFF, 0xFF}, 0x34, 3, 4},
        PollingCase{"OneReadFillsTheCountAtTheLongestPeriod",
                    SimulatedUsbtiny::FlashWrite,
                    8000,
                    250,
                    {0xFF, 0xFF},
                    0x12,
                    99,
                    1}),
    [](const testing::TestParamInfo<PollingCase>& info) { return info.param.pszName; });

// What the published figures say a request costs: period 10 is SCK of
// about 92-100 kHz, a 128-byte read at period 10 about 44 ms of SPI and a
// few of bus; at period 1 SCK stays well under 1 MHz.
TEST_F(SimulatedUsbtinyTest, RequestsCostTheirSpiTimeAndTheBusInWholeFrames)
{
    PowerUp(10);
    std::uint64_t nStart = m_machine.Microseconds();
    ASSERT_EQ(In(SimulatedUsbtiny::FlashRead, 0, 0, 128).size(), 128u);
    const std::uint64_t nReadUs = m_machine.Microseconds() - nStart;
    EXPECT_EQ(nReadUs % 1000, 0u) << "whole frames";
    EXPECT_GE(nReadUs, 44000u + 1600u) << "SPI, then 16 packets of bus";
    EXPECT_LE(nReadUs, 48000u);
    ASSERT_TRUE(m_chip.ShortestHighNs() && m_chip.ShortestLowNs());
    EXPECT_GE(*m_chip.ShortestHighNs() + *m_chip.ShortestLowNs(), 10000u);
    EXPECT_LE(*m_chip.ShortestHighNs() + *m_chip.ShortestLowNs(), 10870u);

    nStart = m_machine.Microseconds();
    In(SimulatedUsbtiny::PowerUp, 1, 0);
    EXPECT_EQ(m_machine.Microseconds() - nStart, 1000u) << "no data: one frame";
    nStart = m_machine.Microseconds();
    In(SimulatedUsbtiny::Spi, 0, 0, 4);
    EXPECT_EQ(m_machine.Microseconds() - nStart, 1000u) << "32 bits at period 1 fit one frame";
    EXPECT_GT(*m_chip.ShortestHighNs(), 500u) << "period 1 runs well under 1 MHz";
}

}  // namespace
