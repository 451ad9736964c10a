// Programming Enable never sends a chip anything it can take for a change:
// not on a cable row that reads MISO the wrong way round (the chip is in
// step and enabled, the PC sees the echo's complement and stops), not in
// the retries, whatever number of SCK pulses a chip's framing has been
// shifted by. A chip truly one clock out of step is still reached, as the
// window and the terminal tool each enter programming mode. Every part's
// memory is compared before and after.
#include "ChipInstructions.h"
#include "ChipSession.h"
#include "PartBench.h"

using simulator::Instruction;
using testing::ElementsAreArray;
using testing::HasSubstr;

namespace {

constexpr BYTE kDesignEnable[4] = {0xAC, 0x53, 0x00, 0x00};
const BYTE* const kSteppedEnable = CProgrammingLink::kSteppedEnable;

std::vector<int> FrameBits(const BYTE* pbyFrame)
{
    return BitsOf({pbyFrame[0], pbyFrame[1], pbyFrame[2], pbyFrame[3]});
}

// The bits of a run of attempts: the first attempt's frame, then nLater
// frames, each attempt followed by the retry pulse (MOSI low).
std::vector<int> AttemptRun(const BYTE* pbyLater, int nLater)
{
    std::vector<int> bits = FrameBits(kDesignEnable);
    for (int n = 0; n < nLater; ++n) {
        bits.push_back(0);
        Append(bits, FrameBits(pbyLater));
    }
    bits.push_back(0);
    return bits;
}

simulator::Frame FrameAt(const std::vector<int>& bits, size_t nStart)
{
    simulator::Frame frame{};
    for (size_t n = 0; n < 32; ++n)
        frame[n / 8] = static_cast<BYTE>((frame[n / 8] << 1) | bits[nStart + n]);
    return frame;
}

// The opcodes the data sheets give for a write, a load, an erase or a
// fuse or lock write, on any part of the table; 0xAC with a second byte
// other than 0x53 is an erase, lock or fuse write.
bool IsChangingOpcode(const simulator::Frame& frame)
{
    constexpr BYTE kChanging[] = {0x40, 0x41, 0x48, 0x49, 0x4C, 0x4D, 0xC0, 0xC1, 0xC2, 0xE0};
    return std::ranges::find(kChanging, frame[0]) != std::end(kChanging) || (frame[0] == 0xAC && frame[1] != 0x53);
}

// Every four bytes a chip enabled by one of the frames can take from the
// run after it, shifted by any number of pulses, that change something:
// as each part's decoder takes them, or by the data sheets' opcodes.
std::vector<std::string> ChangingWindows(const BYTE* pbyLater)
{
    const std::vector<int> bits = AttemptRun(pbyLater, 3);
    std::vector<std::string> found;
    for (size_t nStart = 32; nStart + 32 <= bits.size(); ++nStart) {
        const simulator::Frame frame = FrameAt(bits, nStart);
        bool bChanges = IsChangingOpcode(frame);
        for (const simulator::ChipFacts& chip : simulator::Chips()) {
            const std::optional<Instruction> kind = simulator::DecodeInstruction(chip, frame);
            bChanges = bChanges || (kind && simulator::IsWrite(*kind));
        }
        if (bChanges) {
            char szText[32];
            std::snprintf(szText, sizeof szText, "%02X %02X %02X %02X", frame[0], frame[1], frame[2], frame[3]);
            found.emplace_back(szText);
        }
    }
    return found;
}

TEST(SteppedEnableTest, NoShiftOfTheAttemptsIsAnInstructionThatChangesTheChip)
{
    EXPECT_THAT(ChangingWindows(kSteppedEnable), testing::IsEmpty());
    // What the stepped frame is for: attempts that all repeat the first
    // frame hold an EEPROM write and a page write.
    EXPECT_THAT(ChangingWindows(kDesignEnable), testing::IsSupersetOf({"C0 00 15 8A", "4C 00 01 58"}));
}

const char* const kParts[] = {"AT90S2313", "ATtiny2313", "ATtiny13A", "ATmega328P"};

enum class Entry { Window, Terminal };

std::string NameOf(Entry entry) { return entry == Entry::Window ? "Window" : "Terminal"; }

struct PartEntry {
    const char* pszPart;
    Entry entry;
};

std::vector<PartEntry> AllPartEntries()
{
    std::vector<PartEntry> cases;
    for (const char* pszPart : kParts) {
        for (Entry entry : {Entry::Window, Entry::Terminal})
            cases.push_back({pszPart, entry});
    }
    return cases;
}

std::string CaseName(const testing::TestParamInfo<PartEntry>& info)
{
    return std::string(info.param.pszPart) + "_" + NameOf(info.param.entry);
}

class EnableBench : public testing::TestWithParam<PartEntry> {
protected:
    // pLatitude null: the latitude the case's name chooses.
    explicit EnableBench(const simulator::ChipLatitude* pLatitude = nullptr)
        : m_bench(*FindPartByName(GetParam().pszPart), {}, pLatitude)
    {
    }

    // The chip's memory as the simulator keeps it between runs.
    std::string Memory() const { return m_bench.m_device.StateFileContents(); }

    void StartRecording()
    {
        m_bench.m_machine.ClearAccesses();
        m_bench.m_machine.RecordAccesses(true);
    }

    std::vector<int> ClockedBits() const { return DecodeLines(m_bench.m_machine.Accesses(), kLpt1).clockedBits; }

    PartBench m_bench;
};

// A row that inverts MISO where the cable does not.
class InvertedMisoTest : public EnableBench {};

TEST_P(InvertedMisoTest, StopsAtTheFirstAttemptNamingMisoAndWritesNothing)
{
    CableInfo cable = DefaultCable();
    cable.strName = "flipped";
    cable.miso.bInverted = true;
    m_bench.m_link.SetCable(cable);
    const std::string strBefore = Memory();
    StartRecording();

    std::vector<std::string> messages;
    if (GetParam().entry == Entry::Window) {
        CDeviceProgrammer programmer(m_bench.m_link, m_bench.m_sink);
        for (int (CDeviceProgrammer::*pfnRun)() : {&CDeviceProgrammer::Blank, &CDeviceProgrammer::Erase}) {
            m_bench.m_machine.ClearAccesses();
            EXPECT_EQ((programmer.*pfnRun)(), 0);
            EXPECT_THAT(ClockedBits(), ElementsAreArray(FrameBits(kDesignEnable))) << "one attempt, nothing after it";
        }
        EXPECT_EQ(m_bench.m_link.LastEnable(), CProgrammer::EnableResult::MisoInverted);
        messages = m_bench.m_sink.m_messages;
    } else {
        CChipSession session(m_bench.m_link, m_bench.m_sink);
        EXPECT_EQ(session.Start(), CChipSession::Outcome::NotResponding);
        EXPECT_EQ(session.EnableResult(), CProgrammer::EnableResult::MisoInverted);
        EXPECT_THAT(ClockedBits(), ElementsAreArray(FrameBits(kDesignEnable))) << "one attempt, nothing after it";
        messages.push_back(session.NotRespondingReason());
    }
    EXPECT_EQ(Memory(), strBefore);
    ASSERT_FALSE(messages.empty());
    for (const std::string& strMessage : messages) {
        EXPECT_THAT(strMessage, HasSubstr("complement of the echo on the \"flipped\" cable"));
        EXPECT_THAT(strMessage, HasSubstr("MISO line's inversion"));
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, InvertedMisoTest, testing::ValuesIn(AllPartEntries()), CaseName);

// A chip one clock out of step: it lost the first pulse of the first
// attempt, or took a stray pulse before it.
enum class Misstep { LostPulse, StrayPulse };

// The chip leaves MISO undriven until it is enabled. Two chips the data
// sheets allow as well are not reached this way: one that echoes what it
// received, a clock behind, answers 0x53 in the third byte of an attempt
// it never took; and arbitrary bits may answer the echo's complement,
// which stops the attempts as a MISO the row inverts.
constexpr simulator::ChipLatitude kUndrivenBeforeEnable{};

class OneClockOutOfStepTest : public EnableBench {
protected:
    OneClockOutOfStepTest() : EnableBench(&kUndrivenBeforeEnable) {}

    void Misstep(enum Misstep misstep)
    {
        if (misstep == Misstep::LostPulse) {
            simulator::Faults faults;
            faults.bEchoEveryOtherTime = true;
            m_bench.m_device.SetFaults(faults);
        } else {
            m_bench.m_link.ClockPulse();
        }
    }
};

TEST_P(OneClockOutOfStepTest, IsReachedWithoutAWrite)
{
    for (enum Misstep misstep : {Misstep::LostPulse, Misstep::StrayPulse}) {
        const std::string strBefore = Memory();
        if (GetParam().entry == Entry::Window) {
            m_bench.m_link.SetBitMode(CProgrammingLink::BitMode::SevenAccess);
            m_bench.m_link.SetResync(CProgrammingLink::Resync::ClockPulse);
            m_bench.m_link.PowerUp();
        } else {
            m_bench.m_link.SetBitMode(CProgrammingLink::BitMode::Short);
            m_bench.m_link.SetResync(CProgrammingLink::Resync::ResetPulse);
            m_bench.m_link.PowerUpFor(kResetWaitUs);
        }
        Misstep(misstep);
        EXPECT_EQ(m_bench.m_link.Enable(), CProgrammer::EnableResult::Echoed)
            << (misstep == Misstep::LostPulse ? "lost pulse" : "stray pulse");
        EXPECT_TRUE(m_bench.m_device.ProgrammingEnabled());
        m_bench.m_link.PowerDown();
        m_bench.m_device.SetFaults({});
        EXPECT_EQ(Memory(), strBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, OneClockOutOfStepTest, testing::ValuesIn(AllPartEntries()), CaseName);

}  // namespace
