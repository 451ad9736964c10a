// The serial programming link at the level of the port's registers and the
// cable's lines, driven through the core alone.
#include "CoreTestBench.h"

using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

constexpr BYTE kEnable[4] = {0xAC, 0x53, 0x00, 0x00};

class SerialLinkTest : public CoreTestBench {};

TEST_F(SerialLinkTest, InstructionIs32ClockPulsesWithMosiMsbFirstAndSevenAccessesPerBit)
{
    m_nDelayBit = 1;
    m_link.PowerUp();
    // Recording starts after PowerUp, because the edge and access counts below are exact and the
    // power-up's own register writes would add to them.
    StartRecording();
    BYTE byIn[4] = {};
    EXPECT_EQ(m_link.SendInstruction(kEnable, byIn), 1);

    const DecodedLines lines = Lines();
    EXPECT_EQ(lines.nRisingEdges, kBitsPerInstruction);
    EXPECT_EQ(lines.nFallingEdges, kBitsPerInstruction);
    EXPECT_THAT(lines.clockedBits, ElementsAreArray(BitsOf({0xAC, 0x53, 0x00, 0x00})));

    // Per bit: MOSI set by read-modify-write of its register, MISO sampled,
    // then SCK raised and lowered by read-modify-writes of its register.
    const WORD nMosi = kLpt1 + OffsetOf(kProgrammingCable.mosi.reg);
    const WORD nMiso = kLpt1 + OffsetOf(kProgrammingCable.miso.reg);
    const WORD nSck = kLpt1 + OffsetOf(kProgrammingCable.sck.reg);
    // Seven accesses for each of 32 bits make 224 in all. Access 9, for instance, is 9 % 7 = 2,
    // the MISO read of the second bit. MOSI is written for each bit, even where its level stays
    // the same.
    const std::vector<std::pair<bool, WORD>> kPerBit = {
        {false, nMosi}, {true, nMosi}, {false, nMiso}, {false, nSck}, {true, nSck}, {false, nSck}, {true, nSck},
    };
    const std::vector<platform::PortAccess> accesses = m_machine.Accesses();
    ASSERT_EQ(accesses.size(), kPerBit.size() * kBitsPerInstruction);
    for (size_t n = 0; n < accesses.size(); ++n) {
        EXPECT_EQ(accesses[n].bWrite, kPerBit[n % kPerBit.size()].first) << "access " << n;
        EXPECT_EQ(accesses[n].nAddress, kPerBit[n % kPerBit.size()].second) << "access " << n;
    }

    // The device in step answers 0x53 during the third byte: MISO is
    // sampled before the rising edge that the device shifts on.
    EXPECT_EQ(byIn[2], 0x53);
    EXPECT_TRUE(m_device.ProgrammingEnabled());
}

struct HeldMisoCase {
    bool bHigh;
    BYTE byExpected;
};

// A MISO line held at one level must fill the whole response with it, whatever is sent: eight
// samples of high shift in as 0xFF, eight of low as 0x00.
class HeldMisoTest : public SerialLinkTest, public testing::WithParamInterface<HeldMisoCase> {};

TEST_P(HeldMisoTest, ResponseCarriesTheLevelInEveryBit)
{
    FixedMisoCable cable(GetParam().bHigh);
    m_machine.PortAt(kLpt1)->Attach(&cable);
    m_link.PowerUp();
    for (const auto& out : {std::array<BYTE, 4>{0xAC, 0x53, 0x00, 0x00}, std::array<BYTE, 4>{0x28, 0x03, 0xFF, 0x5A}}) {
        // The buffer starts with values that are neither 0x00 nor 0xFF, so a byte that
        // SendInstruction left alone, or merged with old bits, would fail the match.
        BYTE byIn[4] = {0x12, 0x34, 0x56, 0x78};
        m_link.SendInstruction(out.data(), byIn);
        const BYTE by = GetParam().byExpected;
        EXPECT_THAT(byIn, ElementsAre(by, by, by, by));
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, HeldMisoTest, testing::Values(HeldMisoCase{true, 0xFF}, HeldMisoCase{false, 0x00}));

// Each line routine reads its register once and writes it back once with
// only its own lines changed.
struct PrimitiveCase {
    const char* pszName;
    void (*pfnRun)(CProgrammingLink&);
    CableRegister reg;
    // Levels at the connector, not register contents. The parallel port inverts some control lines
    // between the two, so the test passes these bytes through RegisterFromPins before it writes or
    // compares.
    BYTE byBefore;   // pin levels
    BYTE byRaised;   // the lines the routine takes high
    BYTE byLowered;  // and those it takes low
};

class LinePrimitiveTest : public SerialLinkTest, public testing::WithParamInterface<PrimitiveCase> {};

TEST_P(LinePrimitiveTest, ReadsOnceAndWritesOnceChangingOnlyItsLines)
{
    const PrimitiveCase test = GetParam();
    const WORD nAddress = kLpt1 + OffsetOf(test.reg);
    // Raised lines are set first and lowered ones cleared last, so a line named in both masks
    // would end low. From 0xFF with a lowered mask of 0x01, say, the result would be 0xFE.
    const BYTE byAfter = static_cast<BYTE>((test.byBefore | test.byRaised) & ~test.byLowered);
    ASSERT_NE(byAfter, test.byBefore) << "a case in which the routine changes nothing proves nothing";
    m_machine.PortOut(nAddress, RegisterFromPins(test.reg, test.byBefore));
    StartRecording();
    test.pfnRun(m_link);

    EXPECT_THAT(m_machine.Accesses(),
                ElementsAre(platform::PortAccess{false, nAddress, RegisterFromPins(test.reg, test.byBefore)},
                            platform::PortAccess{true, nAddress, RegisterFromPins(test.reg, byAfter)}));
}

constexpr CableWiring kCable = kProgrammingCable;
// One mask for two lines makes sense as long as RESET and SCK sit in the same register; the
// ResetLow cases pair it with RESET's register and expect a single write to drop both.
constexpr BYTE kResetAndSck = kCable.reset.byMask | kCable.sck.byMask;

INSTANTIATE_TEST_SUITE_P(
    Routines, LinePrimitiveTest,
    testing::Values(PrimitiveCase{"SckHigh", [](CProgrammingLink& link) { link.SckHigh(); }, kCable.sck.reg, 0x00,
                                  kCable.sck.byMask, 0},
                    PrimitiveCase{"SckHighKeepsOthers", [](CProgrammingLink& link) { link.SckHigh(); }, kCable.sck.reg,
                                  static_cast<BYTE>(~kCable.sck.byMask), kCable.sck.byMask, 0},
                    PrimitiveCase{"SckLow", [](CProgrammingLink& link) { link.SckLow(); }, kCable.sck.reg, 0xFF, 0,
                                  kCable.sck.byMask},
                    PrimitiveCase{"ResetHigh", [](CProgrammingLink& link) { link.ResetHigh(); }, kCable.reset.reg, 0x00,
                                  kCable.reset.byMask, 0},
                    PrimitiveCase{"ResetLowTakesSckDownToo", [](CProgrammingLink& link) { link.ResetLow(); },
                                  kCable.reset.reg, 0xFF, 0, kResetAndSck},
                    PrimitiveCase{"ResetLow", [](CProgrammingLink& link) { link.ResetLow(); }, kCable.reset.reg, 0x5A,
                                  0, kResetAndSck},
                    PrimitiveCase{"MosiHigh", [](CProgrammingLink& link) { link.MosiHigh(); }, kCable.mosi.reg, 0x00,
                                  kCable.mosi.byMask, 0},
                    PrimitiveCase{"MosiHighKeepsOthers", [](CProgrammingLink& link) { link.MosiHigh(); },
                                  kCable.mosi.reg, static_cast<BYTE>(0xB6 & ~kCable.mosi.byMask), kCable.mosi.byMask,
                                  0}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(SerialLinkTest, PowerDownRaisesSckThenMosiThenResetWithoutWaiting)
{
    m_link.PowerUp();
    const CableRegister mosiReg = kCable.mosi.reg;
    // PowerUp leaves MOSI at whatever level it had, so the test pulls it low itself. All three
    // lines then start low and each of PowerDown's writes has a rise to show.
    m_machine.PortOut(kLpt1 + OffsetOf(mosiReg), RegisterFromPins(mosiReg, 0x00));
    const DrivenPins poweredUp = Driven();
    ASSERT_FALSE(poweredUp.High(kCable.sck) || poweredUp.High(kCable.reset) || poweredUp.High(kCable.mosi));
    StartRecording();
    m_link.PowerDown();

    std::vector<platform::PortAccess> writes;
    for (const platform::PortAccess& access : m_machine.Accesses()) {
        if (access.bWrite)
            writes.push_back(access);
    }
    EXPECT_EQ(m_machine.Accesses().size(), 6u);
    // The expected states build on one another: a write to a register that holds several of the
    // lines must still carry those raised before it, or an earlier line would drop again.
    const DrivenPins sckUp = poweredUp.With(kCable.sck, true);
    const DrivenPins mosiUp = sckUp.With(kCable.mosi, true);
    const DrivenPins resetUp = mosiUp.With(kCable.reset, true);
    const auto writeOf = [](const DrivenPins& pins, const CableLine& line) {
        return platform::PortAccess{true, static_cast<WORD>(kLpt1 + OffsetOf(line.reg)),
                                    RegisterFromPins(line.reg, pins.Of(line.reg))};
    };
    EXPECT_THAT(writes,
                ElementsAre(writeOf(sckUp, kCable.sck), writeOf(mosiUp, kCable.mosi), writeOf(resetUp, kCable.reset)));
    EXPECT_TRUE(m_machine.Sleeps().empty());
}

class UntouchedLinesTest : public SerialLinkTest, public testing::WithParamInterface<DrivenPins> {};

TEST_P(UntouchedLinesTest, PowerUpInstructionsAndPowerDownChangeOnlyTheirOwnLines)
{
    const DrivenPins preset = GetParam();
    m_machine.PortOut(kLpt1, RegisterFromPins(CableRegister::Data, preset.byData));
    m_machine.PortOut(kLpt1 + 2, RegisterFromPins(CableRegister::Control, preset.byControl));

    m_link.PowerUp();
    EXPECT_EQ(Driven(), preset.With(kCable.sck, false).With(kCable.reset, false))
        << "MOSI keeps its level through power-up";

    EXPECT_EQ(m_link.ProgrammingEnable(), 1);
    BYTE byIn[4];
    // The enable ends in two zero bytes and leaves MOSI low, while this instruction ends in 0xFF
    // and leaves it high, so MOSI has been driven both ways before the other lines are compared.
    const BYTE kWriteAllOnes[4] = {0x40, 0x00, 0x00, 0xFF};
    m_link.SendInstruction(kWriteAllOnes, byIn);
    // The link's own lines aside, nothing moved.
    const auto others = [](const DrivenPins& pins) {
        return pins.With(kCable.sck, false).With(kCable.reset, false).With(kCable.mosi, false);
    };
    EXPECT_EQ(others(Driven()), others(preset));

    m_link.PowerDown();
    EXPECT_EQ(Driven(), preset.With(kCable.sck, true).With(kCable.reset, true).With(kCable.mosi, true));
}

// Equal bytes in both registers would hide a write made with the other register's value. 0xA5 and
// 0x5A differ in each bit, so such a mix-up changes the pins.
INSTANTIATE_TEST_SUITE_P(Presets, UntouchedLinesTest,
                         testing::Values(DrivenPins{0x00, 0x00}, DrivenPins{0xFF, 0xFF}, DrivenPins{0xA5, 0x5A},
                                         DrivenPins{0x5E, 0xD1}));

class PowerUpTimingTest : public SerialLinkTest, public testing::WithParamInterface<UINT> {};

TEST_P(PowerUpTimingTest, ResetPulsesHighWithSckLowThenStaysLow)
{
    const UINT nDelayByte = GetParam();
    LineLog log(m_device, m_machine);
    m_nDelayByte = nDelayByte;
    // PowerDown comes first, so SCK, MOSI and RESET are high when the log is attached and its
    // first entry is a known state to derive the later ones from.
    m_link.PowerDown();
    m_machine.PortAt(kLpt1)->Attach(&log);
    const DWORD dwStart = m_machine.Now();
    StartRecording();
    m_link.PowerUp();
    m_link.ProgrammingEnable();

    const DWORD dwStep = kPowerUpStep * nDelayByte;
    EXPECT_EQ(m_machine.Sleeps(), PowerUpSleeps(nDelayByte));
    const std::vector<LineLog::Change>& changes = log.Changes();
    // Attaching reports the released lines once.
    ASSERT_GT(changes.size(), 6u);
    const DrivenPins released = changes[0].pins;
    ASSERT_TRUE(released.High(kCable.sck) && released.High(kCable.reset) && released.High(kCable.mosi));
    const DrivenPins resetOnly = released.With(kCable.sck, false);
    const DrivenPins bothLow = resetOnly.With(kCable.reset, false);
    // With s as one step, SCK drops at the start, RESET drops at s, rises at 2s and falls for good
    // at 3s. SCK is thus low throughout the pulse, as AVR serial programming requires. The times
    // are compared exactly, so nothing but the waits may advance the clock.
    EXPECT_THAT(std::vector<LineLog::Change>(changes.begin() + 1, changes.begin() + 5),
                ElementsAre(LineLog::Change{dwStart, resetOnly}, LineLog::Change{dwStart + dwStep, bothLow},
                            LineLog::Change{dwStart + 2 * dwStep, resetOnly},
                            LineLog::Change{dwStart + 3 * dwStep, bothLow}));
    // Nothing moves during the last step; the enable starts after it.
    EXPECT_EQ(changes[5].dwTime, dwStart + 4 * dwStep);
    EXPECT_TRUE(m_device.ProgrammingEnabled());
}

INSTANTIATE_TEST_SUITE_P(DelayByte, PowerUpTimingTest, testing::Values(1u, 10u));

TEST_F(SerialLinkTest, StrayPulsesBetweenOperationsAreUndoneByThePowerUpsResetPulse)
{
    LoadImage(1);
    const CableRegister sckReg = kCable.sck.reg;
    const WORD nSck = kLpt1 + OffsetOf(sckReg);
    m_machine.PortOut(nSck, 0x00);
    // Five is no multiple of 32. Were these pulses still counted when programming starts, the
    // device would be five bits ahead in its frame and the first enable would get no echo, adding
    // a second attempt to the bits expected below.
    for (int n = 0; n < 5; ++n) {
        m_machine.PortOut(nSck, RegisterFromPins(sckReg, kCable.sck.byMask));
        m_machine.PortOut(nSck, 0x00);
    }
    StartRecording();
    EXPECT_EQ(m_programmer.Program(m_image.data(), m_nLastAddress), 1);

    std::vector<int> expected = EnableAndSignatureBits();
    // 0x40 loads the low byte of a flash word and 0x48 the high byte, both here at word address 0.
    // The image's last address is 1, hence two bytes in one word.
    Append(expected, BitsOf({0x40, 0x00, 0x00, m_image[0]}));
    Append(expected, BitsOf({0x48, 0x00, 0x00, m_image[1]}));
    EXPECT_THAT(Lines().clockedBits, ElementsAreArray(expected));
    EXPECT_EQ(DeviceBytes(2), ImageBytes());
}

// Stray pulses before the first attempt put the device's frames out of step
// with the PC's. A device that answers nothing to what it took in gets a
// RESET pulse, which puts it back in step; one that answers gets one more
// SCK pulse.
struct StrayPulseCase {
    int nStrayPulses;
    int nAttempts;
    // Picks the recovery expected between attempts: false for a device that kept MISO still and
    // gets the RESET pulse, true for one that moved it and gets the extra SCK pulse.
    bool bMisoMoved;
};

class OutOfStepTest : public SerialLinkTest, public testing::WithParamInterface<StrayPulseCase> {};

TEST_P(OutOfStepTest, EnableResynchronisesAsMisoShowsUntilTheEchoComesBack)
{
    const StrayPulseCase test = GetParam();
    StrayPulseCable cable(m_device, test.nStrayPulses);
    m_machine.PortAt(kLpt1)->Attach(&cable);
    LoadImage(3);
    StartRecording();
    EXPECT_EQ(m_programmer.Program(m_image.data(), m_nLastAddress), 1);

    std::vector<int> expected = EnableAttemptBits(test.nAttempts, test.bMisoMoved);
    const std::vector<int> signature = EnableAndSignatureBits();
    // The attempts already contain the successful enable, so the first 32 bits of the signature
    // sequence, an enable as well, are skipped to avoid counting it twice.
    expected.insert(expected.end(), signature.begin() + kBitsPerInstruction, signature.end());
    const std::vector<BYTE> image = ImageBytes();
    for (const std::vector<int>& bits : {BitsOf({0x40, 0x00, 0x00, image[0]}), BitsOf({0x48, 0x00, 0x00, image[1]}),
                                         BitsOf({0x40, 0x00, 0x01, image[2]}), BitsOf({0x48, 0x00, 0x01, image[3]})})
        Append(expected, bits);
    EXPECT_THAT(Lines().clockedBits, ElementsAreArray(expected));
    EXPECT_EQ(DeviceBytes(4), image);
    EXPECT_EQ(Status(), "Program Flash Ok");
    EXPECT_TRUE(m_sink.m_messages.empty());
}

// With 1, 2 or 31 strays the device's frame ends inside the enable, so it sees no valid
// instruction and a second attempt follows the RESET pulse. 32 strays are one whole frame: the
// device is back in step and the first attempt succeeds.
INSTANTIATE_TEST_SUITE_P(Pulses, OutOfStepTest,
                         testing::Values(StrayPulseCase{1, 2, false}, StrayPulseCase{2, 2, false},
                                         StrayPulseCase{31, 2, false}, StrayPulseCase{32, 1, false}));

}  // namespace
