// Every cable of the table end to end: the simulated PC's port, the cable
// model with its buffer, power pins and inverters, and the simulated chip
// behind it; the link set to the same cable (or to a wrong one) and the
// design's operations run over it with a real avr-gcc build.
#include "Cables.h"
#include "ChipOperations.h"
#include "ChipSession.h"
#include "CoreTestBench.h"
#include "PartFixtures.h"
#include "SimulatedCable.h"

#include <fstream>
#include <iterator>
#include <memory>

using simulator::Instruction;

namespace {

// The image of the committed avr-gcc build for the design's part.
std::vector<BYTE> FixtureImage() { return FixtureBytes(FixtureFileOf(DesignPart())); }

// Logs, for every change the PC makes at the connector, whether the cable
// had the chip switched on: its buffer passing and its power pins raised.
class SwitchLog : public platform::CableDevice {
public:
    explicit SwitchLog(simulator::SimulatedCable& cable) : m_cable(cable) {}

    void OnOutputsChanged(const platform::ConnectorOutputs& outputs) override
    {
        m_cable.OnOutputsChanged(outputs);
        const bool bOn = (!m_cable.Cable().buffer.empty() && m_cable.BufferEnabled()) ||
                         (!m_cable.Cable().power.empty() && m_cable.ChipPowered());
        m_states.push_back(bOn);
        m_pins.push_back(PinsOf(outputs));
    }
    BYTE StatusPins() override { return m_cable.StatusPins(); }

    // Runs of changes with the chip switched on.
    int OnRuns() const
    {
        int nRuns = 0;
        for (size_t n = 0; n < m_states.size(); ++n)
            nRuns += m_states[n] && (n == 0 || !m_states[n - 1]) ? 1 : 0;
        return nRuns;
    }
    bool OffAtTheEnd() const { return m_states.empty() || !m_states.back(); }
    // The pin levels after every change.
    const std::vector<DrivenPins>& Pins() const { return m_pins; }

private:
    simulator::SimulatedCable& m_cable;
    std::vector<bool> m_states;
    std::vector<DrivenPins> m_pins;
};

bool PinHigh(const DrivenPins& pins, int nPin) { return pins.High(LineOfPin(nPin)); }

class CableRowsTest : public testing::TestWithParam<CableInfo> {
protected:
    CableRowsTest() : m_device([this] { return m_machine.Microseconds(); }), m_link(m_port, m_nDelayBit, m_nDelayByte)
    {
        m_port.Open(1);
    }

    // The chip behind chipSide on LPT1; the link driving linkSide.
    void Wire(const CableInfo& chipSide, const CableInfo& linkSide)
    {
        m_pCable = std::make_unique<simulator::SimulatedCable>(chipSide, m_pins);
        m_pLog = std::make_unique<SwitchLog>(*m_pCable);
        m_machine.PortAt(kLpt1)->Attach(m_pLog.get());
        m_link.SetCable(linkSide);
    }

    int Writes() const
    {
        return m_device.SeenCount(Instruction::WriteFlash) + m_device.SeenCount(Instruction::WriteEeprom) +
               m_device.SeenCount(Instruction::WriteLockBits) + m_device.SeenCount(Instruction::ChipErase);
    }

    // What a cable must never change, and how many writes reached the chip.
    struct Contents {
        std::vector<BYTE> flash;
        std::vector<BYTE> eeprom;
        simulator::LockState lock;
        int nWrites;
    };

    Contents Snapshot() const { return {m_device.Flash(), m_device.Eeprom(), m_device.Lock(), Writes()}; }

    void ExpectUnchangedSince(const Contents& before) const
    {
        EXPECT_EQ(Writes(), before.nWrites);
        EXPECT_EQ(m_device.Flash(), before.flash);
        EXPECT_EQ(m_device.Eeprom(), before.eeprom);
        EXPECT_EQ(m_device.Lock(), before.lock);
    }

    // Something in every memory, so that any write or erase shows.
    void Preset()
    {
        std::array<BYTE, 4> abyCode = {0x12, 0x34, 0x56, 0x78};
        CRecordingSink sink;
        CDeviceProgrammer programmer(m_link, sink);
        m_link.SetCable(m_pCable->Cable());
        ASSERT_EQ(programmer.Program(abyCode.data(), 3), 1);
        {
            CChipSession session(m_link, sink);
            ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
            CChipOperations operations(session, sink);
            CMemoryImage eeprom;
            eeprom.Set(0, 0x5A);
            eeprom.Set(1, 0xA5);
            ASSERT_TRUE(operations.WriteEeprom(eeprom));
        }
        ASSERT_EQ(programmer.LockBit1(), 1);
    }

    CInstalledMachine m_machine;
    simulator::TargetDevice m_device;
    simulator::ChipPins& m_pins{m_device};
    std::unique_ptr<simulator::SimulatedCable> m_pCable;
    std::unique_ptr<SwitchLog> m_pLog;
    CParallelPort m_port;
    UINT m_nDelayBit = 0;
    UINT m_nDelayByte = 1;
    CProgrammingLink m_link;
    CRecordingSink m_sink;
};

// The next row that puts RESET, SCK, MOSI or MISO on another pin: a cable
// someone might pick by mistake. (A row that differs only in buffer or power
// pins may well work: alf drives a bsd cable correctly.)
const CableInfo& WrongCableFor(const CableInfo& cable)
{
    static const std::vector<CableInfo> s_cables = CablesOn(CableConnector::Parallel);
    const auto lines = [](const CableInfo& row) { return std::array{row.reset, row.sck, row.mosi, row.miso}; };
    const auto at = std::ranges::find(s_cables, cable.strName, &CableInfo::strName);
    for (size_t n = 1; n <= s_cables.size(); ++n) {
        const CableInfo& other = s_cables[(static_cast<size_t>(at - s_cables.begin()) + n) % s_cables.size()];
        if (lines(other) != lines(cable))
            return other;
    }
    return cable;
}

const CableInfo& RowNamed(const std::string& strName) { return *FindCable(strName); }

TEST_P(CableRowsTest, AutoWritesTheBuildAndReadsItBack)
{
    const CableInfo& cable = RowNamed(GetParam().strName);
    Wire(cable, cable);
    const std::vector<BYTE> image = FixtureImage();
    CDeviceProgrammer programmer(m_link, m_sink);

    ASSERT_EQ(programmer.Auto(image.data(), static_cast<UINT>(image.size() - 1)), 1)
        << testing::PrintToString(m_sink.m_messages);
    std::vector<BYTE> readBack;
    {
        CChipSession session(m_link, m_sink);
        ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
        ASSERT_TRUE(CChipOperations(session, m_sink).ReadFlash(readBack, static_cast<UINT>(image.size())));
    }
    EXPECT_EQ(readBack, image);
    EXPECT_TRUE(m_sink.m_messages.empty());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), m_device.Flash().begin()));

    // Erase, blank check, program, verify and the read: five sessions, the
    // chip switched on for each and off after.
    if (!cable.buffer.empty() || !cable.power.empty()) {
        EXPECT_EQ(m_pLog->OnRuns(), 5);
        EXPECT_TRUE(m_pLog->OffAtTheEnd());
    }
}

// A pin the cable does not use may be another cable's power or buffer
// enable: whatever was left on the pins, the terminal's session sets every
// one before it moves a line, keeps the unused ones low, and leaves the
// lines released at the end: high on a cable that neither buffers nor
// powers the chip, low with the buffer disabled and the power off on one
// that does.
TEST_P(CableRowsTest, SessionSetsEveryPinAndLeavesThemReleased)
{
    const CableInfo& cable = RowNamed(GetParam().strName);
    m_port.WriteData(0xFF);
    m_port.WriteControl(0x3F);
    Wire(cable, cable);
    {
        CChipSession session(m_link, m_sink);
        ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    }

    std::vector<CablePin> used = {cable.reset, cable.sck, cable.mosi};
    used.insert(used.end(), cable.buffer.begin(), cable.buffer.end());
    used.insert(used.end(), cable.power.begin(), cable.power.end());
    const auto unused = [&](int nPin) {
        return IsOutputPin(CableConnector::Parallel, nPin) &&
               std::ranges::none_of(used, [nPin](const CablePin& pin) { return pin.nPin == nPin; });
    };
    // The first two changes are the data and the control register set.
    const std::vector<DrivenPins>& changes = m_pLog->Pins();
    ASSERT_GT(changes.size(), 2u);
    for (size_t n = 2; n < changes.size(); ++n) {
        for (int nPin = 1; nPin <= 17; ++nPin)
            EXPECT_FALSE(unused(nPin) && PinHigh(changes[n], nPin)) << "pin " << nPin << ", change " << n;
    }

    const bool bReleasedHigh = cable.buffer.empty() && cable.power.empty();
    DrivenPins expected;
    const auto set = [&expected](const CablePin& pin, bool bLineHigh) {
        expected = expected.With(LineOfPin(pin.nPin), bLineHigh != pin.bInverted);
    };
    for (const CablePin& pin : {cable.reset, cable.sck, cable.mosi})
        set(pin, bReleasedHigh);
    for (const CablePin& pin : cable.buffer)
        set(pin, true);
    for (const CablePin& pin : cable.power)
        set(pin, false);
    platform::SimulatedPort& port = *m_machine.PortAt(kLpt1);
    EXPECT_EQ(port.DataLatch(), expected.byData);
    EXPECT_EQ(PinsFromRegister(CableRegister::Control, port.ControlLatch()) & 0x3F, expected.byControl)
        << "the control pins, the data pins driven and no interrupt";
}

TEST_P(CableRowsTest, AWrongCableIsNamedAndWritesNothing)
{
    const CableInfo& cable = RowNamed(GetParam().strName);
    Wire(cable, cable);
    Preset();
    const Contents before = Snapshot();

    const CableInfo& wrong = WrongCableFor(cable);
    m_link.SetCable(wrong);
    const std::vector<BYTE> image = FixtureImage();
    CDeviceProgrammer programmer(m_link, m_sink);
    EXPECT_EQ(programmer.Auto(image.data(), static_cast<UINT>(image.size() - 1)), 0);

    ASSERT_EQ(m_sink.m_messages.size(), 1u);
    const std::string& strMessage = m_sink.m_messages[0];
    EXPECT_TRUE(strMessage.starts_with("Device not responding\n")) << strMessage;
    EXPECT_NE(strMessage.find("\"" + wrong.strName + "\""), std::string::npos) << strMessage;
    for (const std::string& strText : m_sink.m_statusTexts)
        EXPECT_FALSE(strText.ends_with("Ok")) << strText;
    ExpectUnchangedSince(before);
}

TEST_P(CableRowsTest, MisoUnconnectedChangesNothing)
{
    const CableInfo& cable = RowNamed(GetParam().strName);
    Wire(cable, cable);
    Preset();
    const Contents before = Snapshot();

    // The same cable with its MISO wire cut: the port's input floats.
    CableInfo cut = cable;
    cut.miso.nPin = cable.miso.nPin == 15 ? 12 : 15;
    m_pCable = std::make_unique<simulator::SimulatedCable>(cut, m_pins);
    m_pLog = std::make_unique<SwitchLog>(*m_pCable);
    m_machine.PortAt(kLpt1)->Attach(m_pLog.get());
    CDeviceProgrammer programmer(m_link, m_sink);
    EXPECT_EQ(programmer.Erase(), 0);
    EXPECT_EQ(programmer.LockBit2(), 0);
    // The terminal tool's session, which resynchronises by RESET pulses.
    CChipSession session(m_link, m_sink);
    EXPECT_EQ(session.Start(), CChipSession::Outcome::NotResponding);

    EXPECT_EQ(m_link.LastEnable(), CProgrammingLink::EnableResult::MisoUndriven);
    ExpectUnchangedSince(before);
    if (!cable.buffer.empty() || !cable.power.empty()) {
        EXPECT_TRUE(m_pLog->OffAtTheEnd());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CableRowsTest, testing::ValuesIn(CablesOn(CableConnector::Parallel)),
                         [](const auto& info) {
                             std::string strName = info.param.strName;
                             for (char& ch : strName)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return strName;
                         });

}  // namespace
