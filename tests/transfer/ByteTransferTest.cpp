#include "TransferTestSupport.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Ack (status bit 6) as a script of the status reads: the n-th read, counted
// from 0, sees it high exactly when the script says so. Every other status
// input stays high.
class ScriptedAck : public platform::CableDevice {
public:
    explicit ScriptedAck(std::function<bool(int)> ackHigh) : m_ackHigh(std::move(ackHigh)) {}

    void OnOutputsChanged(const platform::ConnectorOutputs& /*outputs*/) override {}
    BYTE StatusPins() override { return m_ackHigh(m_nReads++) ? 0xF8 : 0xB8; }

private:
    std::function<bool(int)> m_ackHigh;
    int m_nReads = 0;
};

}  // namespace

// --- two ends on two threads, real time

TEST_F(LinkedPortsTest, A5TravelsAsTwoNibblesWithTheHandshakes)
{
    m_machine.UseRealClock();
    // Both ends rest with their handshake lines high, as after the set-up.
    m_pPort1->WriteData(0x08);
    m_pPort2->WriteData(0x08);
    m_machine.RecordAccesses(true);
    BYTE byReceived = 0;
    BOOL bSent = FALSE;
    BOOL bReceived = FALSE;
    RunEnds([&] { bSent = m_pPort1->SendByte(0xA5); }, [&] { bReceived = m_pPort2->ReceiveByte(byReceived); });
    EXPECT_TRUE(bSent);
    EXPECT_TRUE(bReceived);
    EXPECT_EQ(byReceived, 0xA5);
    const std::vector<platform::PortAccess> accesses = m_machine.Accesses();
    EXPECT_THAT(DataWrites(accesses, kBase1), ElementsAre(0x05, 0x0D, 0x12, 0x1A));
    EXPECT_THAT(DataWrites(accesses, kBase2), ElementsAre(0x00, 0x08, 0x00, 0x08));
}

TEST_F(LinkedPortsTest, EveryByteValueSurvivesInBothDirections)
{
    m_machine.UseRealClock();
    m_pPort1->WriteData(0x08);
    m_pPort2->WriteData(0x08);
    Bytes allValues(256);
    for (int n = 0; n < 256; ++n)
        allValues[n] = static_cast<BYTE>(n);

    for (bool bFromLpt1 : {true, false}) {
        SCOPED_TRACE(bFromLpt1 ? "LPT1 to LPT2" : "LPT2 to LPT1");
        CParallelPort& sender = bFromLpt1 ? *m_pPort1 : *m_pPort2;
        CParallelPort& receiver = bFromLpt1 ? *m_pPort2 : *m_pPort1;
        Bytes received(256, 0);
        BOOL bSent = FALSE;
        BOOL bReceived = FALSE;
        auto send = [&] { bSent = sender.WriteBytes(allValues.data(), 256); };
        auto receive = [&] { bReceived = receiver.ReadBytes(received.data(), 256); };
        RunEnds(send, receive);
        EXPECT_TRUE(bSent);
        EXPECT_TRUE(bReceived);
        EXPECT_EQ(received, allValues);
    }
}

TEST_F(LinkedPortsTest, ReadBytesKeepsWhatArrivedBeforeTheTimeOut)
{
    m_machine.UseRealClock();
    m_pPort1->WriteData(0x08);
    m_pPort2->WriteData(0x08);
    const Bytes sent = {0x11, 0x22, 0x33};
    Bytes received(5, 0xEE);
    BOOL bSent = FALSE;
    BOOL bReceived = TRUE;
    RunEnds([&] { bSent = m_pPort1->WriteBytes(sent.data(), 3); },
            [&] { bReceived = m_pPort2->ReadBytes(received.data(), 5); });
    EXPECT_TRUE(bSent);
    EXPECT_FALSE(bReceived);
    EXPECT_THAT(received, ElementsAre(0x11, 0x22, 0x33, 0xEE, 0xEE));
}

// --- one end alone, virtual time

TEST_F(LonePortTest, ReceiveByteWithoutPartnerTimesOutWithoutWriting)
{
    m_machine.RecordAccesses(true);
    BYTE by = 0x5C;
    EXPECT_FALSE(m_pPort->ReceiveByte(by));
    EXPECT_EQ(by, 0x5C) << "a failed receive leaves the byte alone";
    EXPECT_THAT(DataWrites(m_machine.Accesses(), kBase), IsEmpty());
    // One read per millisecond, up to the first one past the 1000 ms.
    EXPECT_EQ(StatusReads(m_machine.Accesses(), kBase), 1001);
}

TEST_F(LonePortTest, SendByteWithoutPartnerWritesItsLowNibbleThenTimesOut)
{
    m_machine.RecordAccesses(true);
    EXPECT_FALSE(m_pPort->SendByte(0xA5));
    EXPECT_THAT(DataWrites(m_machine.Accesses(), kBase), ElementsAre(0x05));
    EXPECT_EQ(Adapter().DataLatch(), 0x05) << "the lines keep the last value written";
}

TEST_F(LonePortTest, ReadMadeAfterTheDeadlineFailsEvenShowingTheLevel)
{
    struct Case {
        int nFirstLowRead;  // the read, counted from 0, that first sees Ack low
        bool bAnswered;
    };
    // Read n is made n + 1 ms after the start: read 999 is the last one
    // within the 1000 ms.
    for (const Case& c : {Case{999, true}, Case{1000, false}}) {
        SCOPED_TRACE(c.nFirstLowRead);
        ScriptedAck ack([&](int nRead) { return nRead < c.nFirstLowRead; });
        Adapter().Attach(&ack);
        m_machine.ClearAccesses();
        m_machine.RecordAccesses(true);
        BYTE by = 0;
        EXPECT_FALSE(m_pPort->ReceiveByte(by)) << "Ack never rises again";
        m_machine.RecordAccesses(false);
        // ReceiveByte answers the falling strobe by pulling its own line low.
        EXPECT_EQ(DataWrites(m_machine.Accesses(), kBase) == Bytes{0x00}, c.bAnswered);
        Adapter().Attach(nullptr);
    }
}

TEST_F(LonePortTest, TimeOutBoundsTheWholeByteNotEachWait)
{
    struct Case {
        int nPeriod;  // Ack changes level every nPeriod reads, starting high
        BOOL bSent;
        size_t nWrites;
    };
    // The four waits end at reads 0, P, 2P and 3P; the last must be made
    // within 1000 ms of the start, though every single wait is far shorter.
    for (const Case& c : {Case{333, TRUE, 4}, Case{334, FALSE, 3}}) {
        SCOPED_TRACE(c.nPeriod);
        ScriptedAck ack([&](int nRead) { return (nRead / c.nPeriod) % 2 == 0; });
        Adapter().Attach(&ack);
        m_machine.ClearAccesses();
        m_machine.RecordAccesses(true);
        EXPECT_EQ(m_pPort->SendByte(0xA5), c.bSent);
        m_machine.RecordAccesses(false);
        const Bytes expected = Bytes{0x05, 0x0D, 0x12, 0x1A};
        EXPECT_EQ(DataWrites(m_machine.Accesses(), kBase), Bytes(expected.begin(), expected.begin() + c.nWrites));
        Adapter().Attach(nullptr);
    }
}

TEST_F(LonePortTest, WriteBytesStopsAtTheFirstFailure)
{
    m_machine.RecordAccesses(true);
    const Bytes bytes = {0xA5, 0x5A};
    EXPECT_FALSE(m_pPort->WriteBytes(bytes.data(), 2));
    EXPECT_THAT(DataWrites(m_machine.Accesses(), kBase), ElementsAre(0x05)) << "the second byte is never begun";
}

TEST_F(LonePortTest, NoBytesAtAllSucceedWithoutTouchingThePort)
{
    m_machine.RecordAccesses(true);
    BYTE by = 0;
    EXPECT_TRUE(m_pPort->WriteBytes(&by, 0));
    EXPECT_TRUE(m_pPort->ReadBytes(&by, 0));
    EXPECT_THAT(m_machine.Accesses(), IsEmpty());
}
