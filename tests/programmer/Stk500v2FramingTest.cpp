// The STK500 version 2 pieces that need no chip: the serial message's
// framing, read back from a table of what a line may carry; the serial
// transport's answers to a programmer that numbers, garbles or says
// nothing, on a scripted port; the choice of SCK_DURATION from each table;
// and the AVRISP mkII picked by where it sits or the end of its serial.
#include "CoreTestBench.h"
#include "stk500v2/AvrispMk2Units.h"
#include "stk500v2/Stk500v2Framing.h"
#include "stk500v2/Stk500v2Programmer.h"
#include "stk500v2/Stk500v2Sck.h"
#include "stk500v2/Stk500v2Serial.h"

#include <deque>
#include <functional>

namespace {

using stk500v2::CMessageReceiver;

std::vector<BYTE> Framed(BYTE bySequence, const std::vector<BYTE>& body)
{
    return stk500v2::FrameMessage(bySequence, body);
}

std::vector<BYTE> Concat(std::vector<BYTE> first, const std::vector<BYTE>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST(Stk500v2FramingTest, SignOnIsFramedAsTheProtocolShowsIt)
{
    // Byte by byte: start 0x1B, sequence number 1, body size 0x0001 with the high byte first,
    // token 0x0E, the one-byte body 0x01, and a checksum that is the XOR of all before it:
    // 1B^01=1A, ^00=1A, ^01=1B, ^0E=15, ^01=14.
    EXPECT_EQ(Framed(1, std::vector<BYTE>{0x01}), (std::vector<BYTE>{0x1B, 0x01, 0x00, 0x01, 0x0E, 0x01, 0x14}));
}

struct FramingCase {
    const char* pszName;
    std::vector<BYTE> line;
    // The messages the receiver hands over: sequence number, body, checksum.
    std::vector<stk500v2::ReceivedMessage> expected;
};

const std::vector<BYTE> kAnswer = {0x01, 0x00, 0x08, 'S', 'T', 'K', '5', '0', '0', '_', '2'};

std::vector<FramingCase> FramingCases()
{
    std::vector<BYTE> badChecksum = Framed(1, kAnswer);
    badChecksum.back() ^= 0x40;
    std::vector<BYTE> truncated = Framed(1, kAnswer);
    // Takes away the checksum and the last two body bytes. 14 of the 17 bytes remain, so the
    // receiver is still waiting when the line ends.
    truncated.resize(truncated.size() - 3);
    // The size field reads 0x0114, which is 276 and more than the receiver accepts. It has to give
    // up on the header there, not wait for 276 bytes and swallow the good message that follows.
    std::vector<BYTE> oversized = {0x1B, 0x01, 0x01, 0x14, 0x0E, 0x01};
    std::vector<BYTE> noToken = {0x1B, 0x01, 0x00, 0x01, 0x0F, 0x01, 0x14};
    // A bad checksum does not turn a message into noise: it is handed over with its flag false, so
    // the caller can ask again. In the last case the second 0x1B arrives where the token 0x0E
    // belongs; that byte must be taken as a new start, or message 5 would be lost.
    return {
        {"Good", Framed(1, kAnswer), {{1, kAnswer, true}}},
        {"BadChecksum", badChecksum, {{1, kAnswer, false}}},
        {"OtherSequenceNumber", Framed(7, kAnswer), {{7, kAnswer, true}}},
        {"Truncated", truncated, {}},
        {"NoiseBeforeStart", Concat({0x00, 0xFF, 0x0E, 0x14}, Framed(2, kAnswer)), {{2, kAnswer, true}}},
        {"OversizedSizeIsNoiseAndTheNextMessageIsFound", Concat(oversized, Framed(3, kAnswer)), {{3, kAnswer, true}}},
        {"HeaderWithoutTokenIsNoise", Concat(noToken, Framed(4, kAnswer)), {{4, kAnswer, true}}},
        {"StartInsideABrokenHeaderBeginsAMessage",
         Concat({0x1B, 0x05, 0x00, 0x01}, Framed(5, kAnswer)),
         {{5, kAnswer, true}}},
    };
}

class FramingTableTest : public testing::TestWithParam<FramingCase> {};

TEST_P(FramingTableTest, ReceiverHandsOverExactlyTheWholeMessages)
{
    const FramingCase& framing = GetParam();
    CMessageReceiver receiver;
    std::vector<stk500v2::ReceivedMessage> messages;
    for (const BYTE by : framing.line) {
        if (std::optional<stk500v2::ReceivedMessage> message = receiver.Feed(by))
            messages.push_back(std::move(*message));
    }
    ASSERT_EQ(messages.size(), framing.expected.size());
    for (std::size_t n = 0; n < messages.size(); ++n) {
        EXPECT_EQ(messages[n].bySequence, framing.expected[n].bySequence);
        EXPECT_EQ(messages[n].body, framing.expected[n].body);
        EXPECT_EQ(messages[n].bChecksumOk, framing.expected[n].bChecksumOk);
    }
    // Tied to the case's name: Truncated is the one line that stops inside a message. After a
    // renaming, or with another case that ends midway, this comparison has to change too.
    EXPECT_EQ(receiver.InMessage(), std::string(framing.pszName) == "Truncated");
}

INSTANTIATE_TEST_SUITE_P(Lines, FramingTableTest, testing::ValuesIn(FramingCases()),
                         [](const testing::TestParamInfo<FramingCase>& info) { return info.param.pszName; });

// A serial port whose far end answers each message written with what the
// script makes of it: the bytes the programmer would send back.
class CScriptedPort : public platform::SerialPort {
public:
    using Script = std::function<std::vector<BYTE>(const std::vector<BYTE>& message)>;
    explicit CScriptedPort(Script script) : m_script(std::move(script)) {}

    // Hands out at once what is queued, up to nCount bytes, and returns 0 when the queue is empty.
    // The timeout is ignored, so a silent far end costs the tests no waiting in here.
    int Read(BYTE* pData, std::size_t nCount, DWORD /*dwTimeoutMs*/) override
    {
        std::size_t nRead = 0;
        for (; nRead < nCount && !m_incoming.empty(); ++nRead) {
            pData[nRead] = m_incoming.front();
            m_incoming.pop_front();
        }
        return static_cast<int>(nRead);
    }
    // Treats each call as one whole message and runs the script before returning, so the answer is
    // queued by the time the transport reads. A transport that split a frame over two writes would
    // break the scripts, which index into the header.
    bool Write(const BYTE* pData, std::size_t nCount) override
    {
        std::vector<BYTE> message(pData, pData + nCount);
        m_written.push_back(message);
        for (const BYTE by : m_script(message))
            m_incoming.push_back(by);
        return true;
    }
    bool DiscardInput() override
    {
        m_incoming.clear();
        return true;
    }
    bool SetOutputs(unsigned /*nLevels*/) override { return true; }
    bool ReadInputs(unsigned& nLevels) override
    {
        nLevels = 0;
        return true;
    }

    std::vector<std::vector<BYTE>> m_written;

private:
    Script m_script;
    std::deque<BYTE> m_incoming;
};

class SerialTransportTest : public testing::Test {
protected:
    // The transport on a port answered by script; m_pPort stays readable.
    CStk500v2SerialTransport& Transport(CScriptedPort::Script script)
    {
        auto pPort = std::make_unique<CScriptedPort>(std::move(script));
        // The raw pointer has to be taken before the move below. The transport owns the port from
        // then on, so m_pPort is good as long as m_pTransport keeps that transport; another call
        // replaces both.
        m_pPort = pPort.get();
        m_pTransport = std::make_unique<CStk500v2SerialTransport>(std::move(pPort), "/dev/ttyACM1", 115200);
        return *m_pTransport;
    }
    // What was asked, under the number it was asked with.
    static std::vector<BYTE> Echo(const std::vector<BYTE>& message)
    {
        // Five header bytes come before the body and one checksum byte after it. For the body 03
        // 90 the message is eight bytes long, and bytes 5 and 6 are what is framed again.
        return Framed(message[1], std::vector<BYTE>(message.begin() + 5, message.end() - 1));
    }

    CInstalledMachine m_machine;
    CScriptedPort* m_pPort = nullptr;
    std::unique_ptr<CStk500v2SerialTransport> m_pTransport;
    const std::vector<BYTE> m_body = {0x03, 0x90};
};

TEST_F(SerialTransportTest, AnswerUnderAnotherNumberIsDiscardedAndTheRightOneTaken)
{
    CStk500v2SerialTransport& transport = Transport([](const std::vector<BYTE>& message) {
        // The first answer carries number 6 when the message has 1, and a different value, 0x66,
        // so taking it would show in the result. The single write checked below means that the
        // transport went on reading rather than asking again.
        return Concat(Framed(static_cast<BYTE>(message[1] + 5), {0x03, 0x00, 0x66}),
                      Framed(message[1], {0x03, 0x00, 0x02}));
    });
    EXPECT_EQ(transport.Exchange(m_body, 100, "GET_PARAMETER"), (std::vector<BYTE>{0x03, 0x00, 0x02}));
    EXPECT_EQ(m_pPort->m_written.size(), 1u);
}

TEST_F(SerialTransportTest, ChecksumErrorAnswerIsResentUnderANewNumber)
{
    int nMessages = 0;
    CStk500v2SerialTransport& transport = Transport([&](const std::vector<BYTE>& message) {
        // The body B0 C1 is the programmer's report that the message reached it with a wrong
        // checksum. It comes in a valid frame under the right number, so the transport must
        // recognise it by its content.
        return ++nMessages == 1 ? Framed(message[1], {0xB0, 0xC1}) : Echo(message);
    });
    EXPECT_EQ(transport.Exchange(m_body, 100, "GET_PARAMETER"), m_body);
    ASSERT_EQ(m_pPort->m_written.size(), 2u);
    EXPECT_EQ(m_pPort->m_written[0], Framed(1, m_body));
    EXPECT_EQ(m_pPort->m_written[1], Framed(2, m_body));
}

TEST_F(SerialTransportTest, AnswerWithABadChecksumIsAskedForAgain)
{
    int nMessages = 0;
    CStk500v2SerialTransport& transport = Transport([&](const std::vector<BYTE>& message) {
        std::vector<BYTE> answer = Echo(message);
        if (++nMessages == 1)
            answer.back() ^= 0x01;
        return answer;
    });
    EXPECT_EQ(transport.Exchange(m_body, 100, "GET_PARAMETER"), m_body);
    EXPECT_EQ(m_pPort->m_written.size(), 2u);
}

struct TransportFailure {
    const char* pszName;
    CScriptedPort::Script script;
    const char* pszSaid;
};

class SerialTransportFailureTest : public SerialTransportTest, public testing::WithParamInterface<TransportFailure> {};

TEST_P(SerialTransportFailureTest, WhatNeverComesRightIsToldAfterEveryTry)
{
    CStk500v2SerialTransport& transport = Transport(GetParam().script);
    try {
        transport.Exchange(m_body, 100, "GET_PARAMETER");
        ADD_FAILURE() << "no error";
    } catch (const CProgrammerError& error) {
        EXPECT_THAT(error.what(), testing::HasSubstr(GetParam().pszSaid));
        EXPECT_THAT(error.what(), testing::HasSubstr("GET_PARAMETER"));
    }
    // Each try writes the message anew, so the writes count the tries: giving up early or late
    // fails here.
    EXPECT_EQ(m_pPort->m_written.size(), static_cast<std::size_t>(CStk500v2SerialTransport::kTries));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SerialTransportFailureTest,
    testing::Values(
        TransportFailure{"Silence", [](const std::vector<BYTE>&) { return std::vector<BYTE>{}; }, "nothing answered"},
        TransportFailure{"Noise",
                         [](const std::vector<BYTE>&) { return std::vector<BYTE>{'\r', '\n', 'O', 'K', '\r', '\n'}; },
                         "never form an STK500 version 2 answer"},
        TransportFailure{"ChecksumErrors",
                         [](const std::vector<BYTE>& message) {
                             return Framed(message[1], {0xB0, 0xC1});
                         },
                         "checksum errors"},
        TransportFailure{"OnlyOtherNumbers",
                         [](const std::vector<BYTE>& message) {
                             // Tries are numbered upwards, so this answer bears the number of the
                             // next try. It must be read and dropped within its own try; left in
                             // the queue, it would pass for the next one's answer.
                             return Framed(static_cast<BYTE>(message[1] + 1), {0x03, 0x00, 0x01});
                         },
                         "never form an STK500 version 2 answer"}),
    [](const testing::TestParamInfo<TransportFailure>& info) { return info.param.pszName; });

// The programmer over a scripted line: what it makes of the answers.
class Stk500v2AnswerTest : public SerialTransportTest {
protected:
    // Unlike Transport, this gives the transport to the programmer it returns, so m_pPort is good
    // while that programmer lives and m_pTransport stays empty.
    CStk500v2Programmer Programmer(CScriptedPort::Script script)
    {
        auto pPort = std::make_unique<CScriptedPort>(std::move(script));
        m_pPort = pPort.get();
        return CStk500v2Programmer(std::make_unique<CStk500v2SerialTransport>(std::move(pPort), "/dev/ttyACM1", 115200),
                                   {"STK500 v2 programmer", SckTable::Stk500, false, false});
    }
};

TEST_F(Stk500v2AnswerTest, ParameterThatFailsIsNotAvailableNoFault)
{
    CStk500v2Programmer programmer = Programmer([](const std::vector<BYTE>& message) {
        const std::vector<BYTE> body(message.begin() + 5, message.end() - 1);
        if (body[0] == 0x01)
            return Framed(message[1], kAnswer);
        if (body == std::vector<BYTE>{0x03, 0x91})
            return Framed(message[1], {0x03, 0x00, 0x02});
        if (body == std::vector<BYTE>{0x03, 0x92})
            return Framed(message[1], {0x03, 0x00, 0x0A});
        // Status 0xC0 means that the command failed. Start must go on without the parameter
        // concerned and leave the warning empty.
        return Framed(message[1], {body[0], 0xC0});
    });
    programmer.Start();
    // Parameters 0x91 and 0x92 give the major and minor firmware version, 2 and 0x0A; the minor
    // part is written in decimal, hence 2.10.
    EXPECT_EQ(programmer.Identity(), "STK500_2, firmware 2.10");
    EXPECT_EQ(programmer.Warning(), "");
}

TEST_F(Stk500v2AnswerTest, BodyThatIsNotThisCommandsAnswerIsNeverTaken)
{
    // Each body comes in a valid frame under the right number, so it is the programmer that has to
    // reject it: the first answers another command, the second lacks the status byte, the third
    // promises nine characters and brings three.
    for (const std::vector<BYTE>& wrong :
         {std::vector<BYTE>{0x02, 0x00}, std::vector<BYTE>{0x01}, std::vector<BYTE>{0x01, 0x00, 0x09, 'S', 'T', 'K'}}) {
        CStk500v2Programmer programmer =
            Programmer([&wrong](const std::vector<BYTE>& message) { return Framed(message[1], wrong); });
        try {
            programmer.Start();
            ADD_FAILURE() << "taken: " << testing::PrintToString(wrong);
        } catch (const CProgrammerError& error) {
            EXPECT_THAT(error.what(), testing::HasSubstr("SIGN_ON"));
        }
    }
}

struct SckCase {
    SckTable table;
    std::uint32_t nWantedHz;
    BYTE byDuration;
    std::uint32_t nHz;
};

class SckDurationTest : public testing::TestWithParam<SckCase> {};

// Checked in both directions: the rate asked for gives the duration byte, and that byte gives the
// rate it really runs at, which may be lower.
TEST_P(SckDurationTest, FastestValueAtOrBelowTheRate)
{
    const SckCase& sck = GetParam();
    EXPECT_EQ(SckDurationFor(sck.table, sck.nWantedHz), sck.byDuration);
    EXPECT_EQ(SckHzOf(sck.table, sck.byDuration), sck.nHz);
}

// At 225000 Hz the AVRISP mkII table passes over 5, which is 250000, and settles on 6 at 125000;
// asking for exactly 250000 does take 5. A request below the slowest rate has no match at or below
// it: 10 Hz gets 163, which runs at 51 Hz.
INSTANTIATE_TEST_SUITE_P(Tables, SckDurationTest,
                         testing::Values(
                             // A factory part at 1 MHz: 125 kHz, the first safe value; 250 kHz
                             // is on the edge.
                             SckCase{SckTable::AvrispMk2, 225000, 6, 125000},
                             SckCase{SckTable::AvrispMk2, 250000, 5, 250000},
                             SckCase{SckTable::AvrispMk2, 8000000, 0, 8000000},
                             SckCase{SckTable::AvrispMk2, 2500000, 2, 2000000},
                             SckCase{SckTable::AvrispMk2, 100000, 7, 96386},
                             SckCase{SckTable::AvrispMk2, 1000, 101, 1000}, SckCase{SckTable::AvrispMk2, 10, 163, 51},
                             // The faster of the STK500's and the Pololu's readings: never 1 for
                             // a factory part, 0 only for a fast one.
                             SckCase{SckTable::Stk500, 225000, 2, 114000}, SckCase{SckTable::Stk500, 500000, 1, 444000},
                             SckCase{SckTable::Stk500, 1800000, 0, 1714000}, SckCase{SckTable::Stk500, 60000, 3, 57400},
                             SckCase{SckTable::Stk500, 53000, 5, 52662}, SckCase{SckTable::Stk500, 44000, 7, 39217}));

class AvrispMk2ChoiceTest : public testing::Test {
protected:
    static CAvrispMk2Unit Unit(int nAddress, const char* pszSerial)
    {
        return {{0x03EB, 0x2104, 1, nAddress, "ATMEL", "AVRISP mkII", pszSerial, platform::UsbError::None}};
    }
    // Serials picked for their ends and starts: two end in 345, just one of them in 12345, the
    // other unit's in 0, and all three begin with 0002.
    const std::vector<CAvrispMk2Unit> m_units = {Unit(4, "000200012345"), Unit(5, "000200067890"),
                                                 Unit(7, "000200099345")};
};

TEST_F(AvrispMk2ChoiceTest, SerialIsMatchedFromItsRightHandEnd)
{
    // A second colon marks bus and device instead of a serial, so usb:001:005 finds the unit at
    // address 5 on bus 1.
    for (const auto& [pszPort, nAddress] : {std::pair{"usb:12345", 4}, std::pair{"usb:0", 5},
                                            std::pair{"usb:000200099345", 7}, std::pair{"usb:001:005", 5}}) {
        CAvrispMk2Unit unit;
        std::string strError;
        ASSERT_TRUE(ChooseAvrispMk2(pszPort, m_units, unit, strError)) << pszPort << ": " << strError;
        EXPECT_EQ(unit.info.nAddress, nAddress) << pszPort;
    }
}

TEST_F(AvrispMk2ChoiceTest, NoneSeveralOrAnotherKindOfPortIsRefusedWithTheUnitsPluggedIn)
{
    CAvrispMk2Unit unit;
    std::string strError;
    EXPECT_FALSE(ChooseAvrispMk2("usb:345", m_units, unit, strError));
    EXPECT_THAT(strError, testing::HasSubstr("2 AVRISP mkII units match usb:345"));
    EXPECT_FALSE(ChooseAvrispMk2("usb:0002", m_units, unit, strError)) << "the start of a serial is no match";
    EXPECT_THAT(strError, testing::HasSubstr("usb:001:004 (serial 000200012345)"));
    // With three units plugged in, a bare usb names none in particular and is refused as well.
    EXPECT_FALSE(ChooseAvrispMk2("usb", m_units, unit, strError));
    EXPECT_FALSE(ChooseAvrispMk2("/dev/ttyACM0", m_units, unit, strError));
    EXPECT_THAT(strError, testing::HasSubstr("--port usb, usb:BUS:DEV or usb:SERIAL"));
    EXPECT_FALSE(ChooseAvrispMk2("usb", {}, unit, strError));
    EXPECT_THAT(strError, testing::HasSubstr("no AVRISP mkII found"));
}

}  // namespace
