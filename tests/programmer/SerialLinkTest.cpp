// The serial programming link at the level of the port's registers and the
// cable's lines.
#include "ProgrammerTestBench.h"

using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

constexpr BYTE kEnable[4] = {0xAC, 0x53, 0x00, 0x00};

class SerialLinkTest : public ProgrammerTestBench {};

TEST_F(SerialLinkTest, InstructionIs32ClockPulsesWithMosiMsbFirstAndSevenAccessesPerBit)
{
    CQuorixDlg& dlg = Open(1, 1);
    dlg.PowerUp();
    StartRecording();
    BYTE byIn[4] = {};
    EXPECT_EQ(dlg.SendInstruction(kEnable, byIn), 1);

    const DecodedLines lines = Lines();
    EXPECT_EQ(lines.nRisingEdges, kBitsPerInstruction);
    EXPECT_EQ(lines.nFallingEdges, kBitsPerInstruction);
    EXPECT_THAT(lines.clockedBits, ElementsAreArray(BitsOf({0xAC, 0x53, 0x00, 0x00})));

    // Per bit: MOSI set by read-modify-write of control, MISO sampled,
    // then SCK raised and lowered by read-modify-writes of data.
    const std::vector<std::pair<bool, WORD>> kPerBit = {
        {false, kLpt1 + 2}, {true, kLpt1 + 2}, {false, kLpt1 + 1}, {false, kLpt1},
        {true, kLpt1},      {false, kLpt1},    {true, kLpt1},
    };
    const std::vector<platform::PortAccess> accesses = m_machine.Accesses();
    ASSERT_EQ(accesses.size(), kPerBit.size() * kBitsPerInstruction);
    for (size_t n = 0; n < accesses.size(); ++n) {
        EXPECT_EQ(accesses[n].bWrite, kPerBit[n % kPerBit.size()].first) << "access " << n;
        EXPECT_EQ(accesses[n].nAddress, kPerBit[n % kPerBit.size()].second) << "access " << n;
    }

    // The device in step echoes each byte during the next: MISO is sampled
    // before the rising edge that the device shifts on.
    EXPECT_THAT(byIn, ElementsAre(0x00, 0xAC, 0x53, 0x00));
    EXPECT_TRUE(m_device.ProgrammingEnabled());
}

struct HeldMisoCase {
    bool bHigh;
    BYTE byExpected;
};

class HeldMisoTest : public SerialLinkTest, public testing::WithParamInterface<HeldMisoCase> {};

TEST_P(HeldMisoTest, ResponseCarriesTheLevelInEveryBit)
{
    FixedMisoCable cable(GetParam().bHigh);
    CQuorixDlg& dlg = Open();
    m_machine.PortAt(kLpt1)->Attach(&cable);
    dlg.PowerUp();
    for (const auto& out : {std::array<BYTE, 4>{0xAC, 0x53, 0x00, 0x00}, std::array<BYTE, 4>{0x28, 0x03, 0xFF, 0x5A}}) {
        BYTE byIn[4] = {0x12, 0x34, 0x56, 0x78};
        dlg.SendInstruction(out.data(), byIn);
        const BYTE by = GetParam().byExpected;
        EXPECT_THAT(byIn, ElementsAre(by, by, by, by));
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, HeldMisoTest, testing::Values(HeldMisoCase{true, 0xFF}, HeldMisoCase{false, 0x00}));

// Each line routine reads its register once and writes it back once with
// only its own bits changed.
struct PrimitiveCase {
    const char* pszName;
    void (*pfnRun)(CQuorixDlg&);
    WORD nOffset;  // data 0, control 2
    BYTE byBefore;  // pin levels
    BYTE byAfter;
};

class LinePrimitiveTest : public SerialLinkTest, public testing::WithParamInterface<PrimitiveCase> {};

TEST_P(LinePrimitiveTest, ReadsOnceAndWritesOnceChangingOnlyItsBits)
{
    const PrimitiveCase test = GetParam();
    CQuorixDlg& dlg = Open();
    const BYTE byInversion = test.nOffset == 2 ? kControlInverted : 0x00;
    m_machine.PortOut(kLpt1 + test.nOffset, test.byBefore ^ byInversion);
    StartRecording();
    test.pfnRun(dlg);

    const WORD nAddress = kLpt1 + test.nOffset;
    EXPECT_THAT(m_machine.Accesses(),
                ElementsAre(platform::PortAccess{false, nAddress, static_cast<BYTE>(test.byBefore ^ byInversion)},
                            platform::PortAccess{true, nAddress, static_cast<BYTE>(test.byAfter ^ byInversion)}));
}

INSTANTIATE_TEST_SUITE_P(
    Routines, LinePrimitiveTest,
    testing::Values(PrimitiveCase{"SckHigh", [](CQuorixDlg& dlg) { dlg.SckHigh(); }, 0, 0x00, 0x01},
                    PrimitiveCase{"SckHighKeepsOthers", [](CQuorixDlg& dlg) { dlg.SckHigh(); }, 0, 0xFE, 0xFF},
                    PrimitiveCase{"SckLow", [](CQuorixDlg& dlg) { dlg.SckLow(); }, 0, 0xFF, 0xFE},
                    PrimitiveCase{"ResetHigh", [](CQuorixDlg& dlg) { dlg.ResetHigh(); }, 0, 0x00, 0x02},
                    PrimitiveCase{"ResetLowTakesSckDownToo", [](CQuorixDlg& dlg) { dlg.ResetLow(); }, 0, 0xFF, 0xFC},
                    PrimitiveCase{"ResetLow", [](CQuorixDlg& dlg) { dlg.ResetLow(); }, 0, 0x5A, 0x58},
                    PrimitiveCase{"MosiHigh", [](CQuorixDlg& dlg) { dlg.MosiHigh(); }, 2, 0x00, 0x01},
                    PrimitiveCase{"MosiHighKeepsOthers", [](CQuorixDlg& dlg) { dlg.MosiHigh(); }, 2, 0xB6, 0xB7}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(SerialLinkTest, PowerDownRaisesSckThenMosiThenResetWithoutWaiting)
{
    CQuorixDlg& dlg = Open();
    dlg.PowerUp();
    m_machine.PortOut(kLpt1 + 2, 0x00 ^ kControlInverted);
    StartRecording();
    dlg.PowerDown();

    std::vector<platform::PortAccess> writes;
    for (const platform::PortAccess& access : m_machine.Accesses()) {
        if (access.bWrite)
            writes.push_back(access);
    }
    EXPECT_EQ(m_machine.Accesses().size(), 6u);
    EXPECT_THAT(writes, ElementsAre(platform::PortAccess{true, kLpt1, kSckPin},
                                    platform::PortAccess{true, kLpt1 + 2, kMosiPin ^ kControlInverted},
                                    platform::PortAccess{true, kLpt1, kSckPin | kResetPin}));
    EXPECT_TRUE(m_machine.Sleeps().empty());
}

struct PresetLines {
    BYTE byData;     // pin levels
    BYTE byControl;  // pin levels
};

class UntouchedBitsTest : public SerialLinkTest, public testing::WithParamInterface<PresetLines> {
protected:
    BYTE DataPins() { return m_machine.PortAt(kLpt1)->DataLatch(); }
    BYTE ControlPins() { return m_machine.PortAt(kLpt1)->ControlLatch() ^ kControlInverted; }
};

TEST_P(UntouchedBitsTest, PowerUpInstructionsAndPowerDownChangeOnlyTheirOwnLines)
{
    const PresetLines preset = GetParam();
    CQuorixDlg& dlg = Open();
    m_machine.PortOut(kLpt1, preset.byData);
    m_machine.PortOut(kLpt1 + 2, preset.byControl ^ kControlInverted);

    dlg.PowerUp();
    EXPECT_EQ(DataPins(), preset.byData & ~(kSckPin | kResetPin));
    EXPECT_EQ(ControlPins(), preset.byControl) << "MOSI keeps its level through power-up";

    EXPECT_EQ(dlg.ProgrammingEnable(), 1);
    BYTE byIn[4];
    const BYTE kWriteAllOnes[4] = {0x40, 0x00, 0x00, 0xFF};
    dlg.SendInstruction(kWriteAllOnes, byIn);
    EXPECT_EQ(DataPins() & ~(kSckPin | kResetPin), preset.byData & ~(kSckPin | kResetPin));
    EXPECT_EQ(ControlPins() & ~kMosiPin, preset.byControl & ~kMosiPin);

    dlg.PowerDown();
    EXPECT_EQ(DataPins(), preset.byData | kSckPin | kResetPin);
    EXPECT_EQ(ControlPins(), preset.byControl | kMosiPin);
}

INSTANTIATE_TEST_SUITE_P(Presets, UntouchedBitsTest,
                         testing::Values(PresetLines{0x00, 0x00}, PresetLines{0xFF, 0xFF}, PresetLines{0xA5, 0x5A},
                                         PresetLines{0x5E, 0xD1}));

class PowerUpTimingTest : public SerialLinkTest, public testing::WithParamInterface<UINT> {};

TEST_P(PowerUpTimingTest, ResetPulsesHighWithSckLowThenStaysLow)
{
    const UINT nDelayByte = GetParam();
    LineLog log(m_device, m_machine);
    CQuorixDlg& dlg = Open();
    dlg.m_nDelayByte = nDelayByte;
    dlg.PowerDown();
    m_machine.PortAt(kLpt1)->Attach(&log);
    const DWORD dwStart = m_machine.Now();
    StartRecording();
    dlg.PowerUp();
    dlg.ProgrammingEnable();

    const DWORD dwStep = kPowerUpStep * nDelayByte;
    EXPECT_EQ(m_machine.Sleeps(), PowerUpSleeps(nDelayByte));
    const std::vector<LineLog::Change>& changes = log.Changes();
    // Attaching reports the released lines once.
    ASSERT_GT(changes.size(), 6u);
    const BYTE byControl = changes[0].byControl;
    ASSERT_EQ(changes[0].byData & (kSckPin | kResetPin), kSckPin | kResetPin);
    ASSERT_NE(byControl & kMosiPin, 0);
    EXPECT_THAT(std::vector<LineLog::Change>(changes.begin() + 1, changes.begin() + 5),
                ElementsAre(LineLog::Change{dwStart, kResetPin, byControl},
                            LineLog::Change{dwStart + dwStep, 0x00, byControl},
                            LineLog::Change{dwStart + 2 * dwStep, kResetPin, byControl},
                            LineLog::Change{dwStart + 3 * dwStep, 0x00, byControl}));
    // Nothing moves during the last step; the enable starts after it.
    EXPECT_EQ(changes[5].dwTime, dwStart + 4 * dwStep);
    EXPECT_TRUE(m_device.ProgrammingEnabled());
}

INSTANTIATE_TEST_SUITE_P(DelayByte, PowerUpTimingTest, testing::Values(1u, 10u));

TEST_F(SerialLinkTest, StrayPulsesBetweenOperationsAreUndoneByThePowerUpsResetPulse)
{
    CQuorixDlg& dlg = Open();
    LoadImage(1);
    m_machine.PortOut(kLpt1, 0x00);
    for (int n = 0; n < 5; ++n) {
        m_machine.PortOut(kLpt1, kSckPin);
        m_machine.PortOut(kLpt1, 0x00);
    }
    StartRecording();
    dlg.OnProgram();

    std::vector<int> expected = BitsOf({0xAC, 0x53, 0x00, 0x00});
    for (const std::vector<int>& bits : {BitsOf({0x40, 0x00, 0x00, dlg.m_flashImage[0]}), BitsOf({0x48, 0x00, 0x00, dlg.m_flashImage[1]})})
        expected.insert(expected.end(), bits.begin(), bits.end());
    EXPECT_THAT(Lines().clockedBits, ElementsAreArray(expected));
    EXPECT_EQ(DeviceBytes(2), ImageBytes());
}

// A stray pulse puts the device's frames out of step with the PC's; each
// retry adds one pulse, so the frames meet again after 33 - n attempts.
struct StrayPulseCase {
    int nStrayPulses;
    int nAttempts;
};

class OutOfStepTest : public SerialLinkTest, public testing::WithParamInterface<StrayPulseCase> {};

TEST_P(OutOfStepTest, EnableRetriesWithOnePulseEachUntilTheEchoComesBack)
{
    const StrayPulseCase test = GetParam();
    StrayPulseCable cable(m_device, test.nStrayPulses);
    CQuorixDlg& dlg = Open();
    m_machine.PortAt(kLpt1)->Attach(&cable);
    LoadImage(3);
    StartRecording();
    dlg.OnProgram();

    std::vector<int> expected;
    for (int n = 1; n < test.nAttempts; ++n) {
        const std::vector<int> attempt = BitsOf({0xAC, 0x53, 0x00, 0x00});
        expected.insert(expected.end(), attempt.begin(), attempt.end());
        expected.push_back(0);  // the extra pulse, MOSI still low
    }
    const std::vector<BYTE> image = ImageBytes();
    for (const std::vector<int>& bits :
         {BitsOf({0xAC, 0x53, 0x00, 0x00}), BitsOf({0x40, 0x00, 0x00, image[0]}), BitsOf({0x48, 0x00, 0x00, image[1]}),
          BitsOf({0x40, 0x00, 0x01, image[2]}), BitsOf({0x48, 0x00, 0x01, image[3]})})
        expected.insert(expected.end(), bits.begin(), bits.end());
    EXPECT_THAT(Lines().clockedBits, ElementsAreArray(expected));
    EXPECT_EQ(DeviceBytes(4), image);
    EXPECT_EQ(Status(), "Program Flash Ok");
    EXPECT_TRUE(m_messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Pulses, OutOfStepTest,
                         testing::Values(StrayPulseCase{1, 32}, StrayPulseCase{2, 31}, StrayPulseCase{31, 2},
                                         StrayPulseCase{32, 1}));

}  // namespace
