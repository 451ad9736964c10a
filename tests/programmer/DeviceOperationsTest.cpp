// The device operations on the simulated target: waits, status texts,
// progress percentages, the device's memory afterwards, failures, and what
// happens when no device answers or no port is open.
#include "ProgrammerTestBench.h"

#include <numeric>

using simulator::Instruction;
using simulator::LockState;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

struct Operation {
    const char* pszName;
    void (*pfnRun)(CQuorixDlg&);
};

const Operation kErase{"Erase", [](CQuorixDlg& dlg) { dlg.OnErase(); }};
const Operation kBlank{"Blank", [](CQuorixDlg& dlg) { dlg.OnBlank(); }};
const Operation kProgram{"Program", [](CQuorixDlg& dlg) { dlg.OnProgram(); }};
const Operation kVerify{"Verify", [](CQuorixDlg& dlg) { dlg.OnVerify(); }};
const Operation kAuto{"Auto", [](CQuorixDlg& dlg) { dlg.OnAuto(); }};
const Operation kLock1{"Lock1", [](CQuorixDlg& dlg) { dlg.LockBit1(); }};
const Operation kLock2{"Lock2", [](CQuorixDlg& dlg) { dlg.LockBit2(); }};

std::vector<BYTE> Erased(size_t nCount) { return std::vector<BYTE>(nCount, 0xFF); }

class DeviceOperationsTest : public ProgrammerTestBench {};

// --- waits

struct ScheduleCase {
    Operation operation;
    // The sleeps after the power-up's four, per unit of byte delay.
    std::vector<DWORD> afterPowerUp;
};

class ScheduleTest : public DeviceOperationsTest,
                     public testing::WithParamInterface<std::tuple<ScheduleCase, UINT, UINT>> {};

TEST_P(ScheduleTest, SleepsAreExactlyThePrescribedWaitsAllBeforeTheRelease)
{
    const auto& [test, nDelayByte, nDelayBit] = GetParam();
    LineLog log(m_device, m_machine);
    CQuorixDlg& dlg = Open(1, nDelayBit);
    dlg.m_nDelayByte = nDelayByte;
    LoadImage(3);
    // Programmed like the image: verify passes and blank check stops at
    // the first byte.
    PresetDevice(ImageBytes());
    m_machine.PortAt(kLpt1)->Attach(&log);
    const DWORD dwStart = m_machine.Now();
    StartRecording();
    test.operation.pfnRun(dlg);

    std::vector<DWORD> expected = PowerUpSleeps(nDelayByte);
    for (DWORD dwUnits : test.afterPowerUp)
        expected.push_back(dwUnits * nDelayByte);
    EXPECT_EQ(m_machine.Sleeps(), expected);
    EXPECT_EQ(log.ReleasedAt(), dwStart + std::accumulate(expected.begin(), expected.end(), DWORD{0}));
    // A wait follows its instruction, not precedes it.
    const DWORD dwTrailing = test.afterPowerUp.empty() ? 0 : test.afterPowerUp.back() * nDelayByte;
    EXPECT_EQ(log.ReleasedAt() - log.LastClockAt(), dwTrailing);
    EXPECT_TRUE(Released());
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ScheduleTest,
    testing::Combine(testing::Values(ScheduleCase{kErase, {10}}, ScheduleCase{kBlank, {}},
                                     ScheduleCase{kProgram, {4, 4, 4, 4}}, ScheduleCase{kVerify, {}},
                                     ScheduleCase{kLock1, {100}}, ScheduleCase{kLock2, {100}}),
                     testing::Values(1u, 10u), testing::Values(1u, 10u)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).operation.pszName) + "_Byte" +
               std::to_string(std::get<1>(info.param)) + "_Bit" + std::to_string(std::get<2>(info.param));
    });

// --- blank check

TEST_F(DeviceOperationsTest, BlankCheckOfAnErasedDeviceReadsEveryByteAndCountsTo93)
{
    CQuorixDlg& dlg = Open();
    // Blank check covers the device, not the image.
    LoadImage(5);
    StartRecording();
    EXPECT_EQ(dlg.OnBlank(), 1);

    std::vector<std::string> expected = {"Blank Check"};
    for (int n = 0; n <= 93; ++n)
        expected.push_back("Blank Check " + std::to_string(n) + "%");
    expected.push_back("Blank Ok");
    EXPECT_EQ(m_statusTexts, expected);
    EXPECT_EQ(m_device.SeenCount(Instruction::ReadFlash), simulator::TargetDevice::kFlashBytes);
    EXPECT_EQ(m_device.IgnoredCount(), 0);
    ExpectBar(1024, 1024);
    EXPECT_EQ(m_machine.Sleeps(), PowerUpSleeps(1));
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(Released());
}

struct NotBlankCase {
    int nIndex;  // the one programmed byte
    int nReads;
    const char* pszStatus;
};

class NotBlankTest : public DeviceOperationsTest, public testing::WithParamInterface<NotBlankCase> {};

TEST_P(NotBlankTest, StopsAtTheFirstProgrammedByte)
{
    const NotBlankCase test = GetParam();
    std::vector<BYTE> flash = Erased(simulator::TargetDevice::kFlashBytes);
    flash[test.nIndex] = 0x7F;
    PresetDevice(flash);
    CQuorixDlg& dlg = Open();
    StartRecording();
    EXPECT_EQ(dlg.OnBlank(), 0);

    ExpectOnlyMessage("Not Blank");
    EXPECT_EQ(m_device.SeenCount(Instruction::ReadFlash), test.nReads);
    EXPECT_EQ(Status(), test.pszStatus);
    EXPECT_NE(m_statusTexts.back(), "Blank Ok");
    EXPECT_TRUE(Released());
}

INSTANTIATE_TEST_SUITE_P(Bytes, NotBlankTest,
                         testing::Values(NotBlankCase{1, 2, "Blank Check"}, NotBlankCase{0, 1, "Blank Check"},
                                         NotBlankCase{100, 101, "Blank Check 4%"},
                                         NotBlankCase{2047, 2048, "Blank Check 92%"}));

// --- program and verify

struct RangeCase {
    UINT nLastAddress;
    int nLastPercent;
    // Every percentage shown, where the case pins them all down.
    std::vector<int> percentages;
};

class ProgramVerifyTest : public DeviceOperationsTest, public testing::WithParamInterface<RangeCase> {};

TEST_P(ProgramVerifyTest, WritesWholeWordsUpToTheEndIndexThenVerifiesThem)
{
    const RangeCase test = GetParam();
    CQuorixDlg& dlg = Open();
    LoadImage(test.nLastAddress);
    const std::vector<BYTE> image = ImageBytes();
    const size_t nBytes = image.size();
    StartRecording();
    dlg.OnProgram();

    EXPECT_EQ(m_device.SeenCount(Instruction::WriteFlash), static_cast<int>(nBytes));
    EXPECT_EQ(DeviceBytes(nBytes), image);
    EXPECT_EQ(std::vector<BYTE>(m_device.Flash().begin() + nBytes, m_device.Flash().end()),
              Erased(simulator::TargetDevice::kFlashBytes - nBytes));
    std::vector<DWORD> sleeps = PowerUpSleeps(1);
    sleeps.insert(sleeps.end(), nBytes, 4);
    EXPECT_EQ(m_machine.Sleeps(), sleeps);
    const std::vector<int> programmed = Percentages("Program Flash");
    ASSERT_EQ(programmed.size() + 2, m_statusTexts.size()) << "no other texts";
    EXPECT_EQ(m_statusTexts.front(), "Program Flash");
    EXPECT_EQ(m_statusTexts.back(), "Program Flash Ok");
    EXPECT_EQ(programmed.front(), 0);
    EXPECT_EQ(programmed.back(), test.nLastPercent);
    EXPECT_TRUE(std::is_sorted(programmed.begin(), programmed.end()));
    if (!test.percentages.empty()) {
        EXPECT_EQ(programmed, test.percentages);
    }
    // The write loop steps past the bar's end.
    ExpectBar(static_cast<int>(test.nLastAddress), static_cast<int>(nBytes));

    StartRecording();
    EXPECT_EQ(dlg.OnVerify(), 1);
    EXPECT_EQ(m_device.SeenCount(Instruction::ReadFlash), static_cast<int>(nBytes));
    EXPECT_EQ(m_statusTexts.front(), "Verfy Flash");
    EXPECT_EQ(m_statusTexts.back(), "Verfify Ok");
    EXPECT_EQ(Percentages("Verify Flash"), programmed);
    ExpectBar(static_cast<int>(test.nLastAddress) + 1, static_cast<int>(nBytes));
    EXPECT_EQ(m_machine.Sleeps(), PowerUpSleeps(1));
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(Released());
}

std::vector<int> ZeroTo(int nLast)
{
    std::vector<int> numbers(nLast + 1);
    std::iota(numbers.begin(), numbers.end(), 0);
    return numbers;
}

INSTANTIATE_TEST_SUITE_P(EndIndices, ProgramVerifyTest,
                         testing::Values(RangeCase{2047, 100, ZeroTo(100)}, RangeCase{511, 99, {}},
                                         RangeCase{4, 125, {0, 25, 50, 75, 100, 125}},
                                         RangeCase{2, 150, {0, 50, 100, 150}},
                                         // Nothing past index 0: no division by zero.
                                         RangeCase{0, 100, {0, 100}}),
                         [](const auto& info) { return "Last" + std::to_string(info.param.nLastAddress); });

TEST_F(DeviceOperationsTest, ProgramWritesTheGapBelowTheEndIndexAsZero)
{
    CQuorixDlg& dlg = Open();
    LoadImage(4);
    ASSERT_EQ(dlg.m_flashImage[5], 0x00);
    dlg.OnProgram();
    EXPECT_EQ(m_device.Flash()[5], 0x00);
    EXPECT_EQ(m_device.Flash()[6], 0xFF);
}

struct MismatchCase {
    UINT nLastAddress;
    int nIndex;
    const char* pszStatus;
};

class VerifyMismatchTest : public DeviceOperationsTest, public testing::WithParamInterface<MismatchCase> {};

TEST_P(VerifyMismatchTest, StopsAtTheFirstDifferentByte)
{
    const MismatchCase test = GetParam();
    CQuorixDlg& dlg = Open();
    LoadImage(test.nLastAddress);
    std::vector<BYTE> flash = ImageBytes();
    flash[test.nIndex] ^= 0x80;
    PresetDevice(flash);
    StartRecording();
    EXPECT_EQ(dlg.OnVerify(), 0);

    ExpectOnlyMessage("Verify Error");
    EXPECT_EQ(m_device.SeenCount(Instruction::ReadFlash), test.nIndex + 1);
    EXPECT_EQ(Status(), test.pszStatus);
    EXPECT_TRUE(Released());
}

INSTANTIATE_TEST_SUITE_P(Bytes, VerifyMismatchTest,
                         testing::Values(MismatchCase{5, 0, "Verfy Flash"}, MismatchCase{2047, 41, "Verify Flash 1%"}));

// --- auto

TEST_F(DeviceOperationsTest, AutoErasesAnyDeviceAndLeavesTheImageInIt)
{
    std::vector<BYTE> junk(simulator::TargetDevice::kFlashBytes);
    for (size_t n = 0; n < junk.size(); ++n)
        junk[n] = static_cast<BYTE>(n * 13);
    PresetDevice(junk, 0x00);
    CQuorixDlg& dlg = Open();
    LoadImage(2047, 0x35);
    StartRecording();
    dlg.OnAuto();

    EXPECT_EQ(DeviceBytes(simulator::TargetDevice::kFlashBytes), ImageBytes());
    EXPECT_EQ(m_device.Lock(), LockState::Unlocked);
    EXPECT_EQ(m_statusTexts.back(), "Verfify Ok");
    for (const char* pszDone : {"Erase Ok", "Blank Ok", "Program Flash Ok"})
        EXPECT_THAT(m_statusTexts, testing::Contains(pszDone));
    std::vector<DWORD> sleeps = PowerUpSleeps(1);
    sleeps.push_back(10);
    for (int n = 0; n < 2; ++n)
        sleeps.insert(sleeps.end(), 4, kPowerUpStep);
    sleeps.insert(sleeps.end(), simulator::TargetDevice::kFlashBytes, 4);
    sleeps.insert(sleeps.end(), 4, kPowerUpStep);
    EXPECT_EQ(m_machine.Sleeps(), sleeps);
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(DeviceOperationsTest, AutoStopsWhenTheDeviceStaysNotBlankAfterTheErase)
{
    // The device is still erasing when the blank check comes: it echoes but
    // obeys nothing, so the first read answers with its own address byte.
    m_device.SetEraseTime(60000);
    CQuorixDlg& dlg = Open();
    LoadImage(9);
    StartRecording();
    dlg.OnAuto();

    EXPECT_EQ(m_device.SeenCount(Instruction::ChipErase), 1);
    ExpectOnlyMessage("Not Blank");
    EXPECT_EQ(Status(), "Blank Check");
    EXPECT_EQ(m_device.SeenCount(Instruction::WriteFlash), 0);
    EXPECT_EQ(m_device.SeenCount(Instruction::ReadFlash), 1);
    std::vector<DWORD> sleeps = PowerUpSleeps(1);
    sleeps.push_back(10);
    sleeps.insert(sleeps.end(), 4, kPowerUpStep);
    EXPECT_EQ(m_machine.Sleeps(), sleeps);
    EXPECT_TRUE(Released());
}

// --- lock bits

struct LockCase {
    int nRadio;
    LockState state;
    BYTE byLockCode;
    const char* pszStart;
    // Whether the image in the device still verifies afterwards.
    bool bVerifies;
};

class LockTest : public DeviceOperationsTest, public testing::WithParamInterface<LockCase> {};

TEST_P(LockTest, TickedRadioChoosesTheLockWrite)
{
    const LockCase test = GetParam();
    Open();
    Button(test.nRadio)->click();
    StartRecording();
    Button(IDC_LOCKBIT)->click();

    EXPECT_EQ(m_device.Lock(), test.state);
    std::vector<int> bits = BitsOf({0xAC, 0x53, 0x00, 0x00});
    const std::vector<int> lock = BitsOf({0xAC, test.byLockCode, 0x00, 0x00});
    bits.insert(bits.end(), lock.begin(), lock.end());
    EXPECT_THAT(Lines().clockedBits, ElementsAreArray(bits));
    EXPECT_THAT(m_statusTexts, ElementsAre(test.pszStart, std::string(test.pszStart) + " Ok"));
    std::vector<DWORD> sleeps = PowerUpSleeps(1);
    sleeps.push_back(100);
    EXPECT_EQ(m_machine.Sleeps(), sleeps);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(Released());
}

TEST_P(LockTest, LockedDeviceKeepsItsFlashAndHidesItAsTheLevelSays)
{
    const LockCase test = GetParam();
    CQuorixDlg& dlg = Open();
    LoadImage(63, 0x21);
    dlg.OnAuto();
    const std::vector<BYTE> first = ImageBytes();
    ASSERT_EQ(DeviceBytes(first.size()), first);
    Button(test.nRadio)->click();
    Button(IDC_LOCKBIT)->click();
    ASSERT_EQ(m_device.Lock(), test.state);

    ClearMessages();
    EXPECT_EQ(dlg.OnVerify(), test.bVerifies ? 1 : 0);
    EXPECT_EQ(MessageTexts(), test.bVerifies ? std::vector<std::string>{} : std::vector<std::string>{"Verify Error"});

    LoadImage(63, 0x42);
    ClearMessages();
    dlg.OnProgram();
    EXPECT_EQ(DeviceBytes(first.size()), first);
    EXPECT_EQ(dlg.OnVerify(), 0);
    ExpectOnlyMessage("Verify Error");
}

INSTANTIATE_TEST_SUITE_P(Radios, LockTest,
                         testing::Values(LockCase{IDC_LOCK1, LockState::ProgrammingDisabled, 0xE4, "Lock 1 Bit", true},
                                         LockCase{IDC_LOCK2, LockState::VerificationDisabled, 0xE0, "Lock 2 Bit", false}),
                         [](const auto& info) { return info.param.nRadio == IDC_LOCK1 ? "Lock1" : "Lock2"; });

TEST_F(DeviceOperationsTest, LockBitWithNoRadioTickedOnlySaysSo)
{
    CQuorixDlg& dlg = Open();
    ASSERT_FALSE(dlg.IsDlgButtonChecked(IDC_LOCK1) || dlg.IsDlgButtonChecked(IDC_LOCK2));
    StartRecording();
    Button(IDC_LOCKBIT)->click();

    ExpectOnlyMessage("No select Lock bit");
    EXPECT_TRUE(m_machine.Accesses().empty());
    EXPECT_TRUE(m_machine.Sleeps().empty());
    EXPECT_TRUE(m_statusTexts.empty());
}

TEST_F(DeviceOperationsTest, LockWriteGoesToThePortOpenedLastNotToANewSetting)
{
    CQuorixDlg& dlg = Open();
    Button(IDC_LPT2)->click();
    Button(IDC_LOCK1)->click();
    StartRecording();
    Button(IDC_LOCKBIT)->click();

    EXPECT_EQ(m_device.Lock(), LockState::ProgrammingDisabled);
    EXPECT_EQ(Lines(kLpt1).clockedBits.size(), 2u * kBitsPerInstruction);
    EXPECT_EQ(Lines(kLpt2).nRisingEdges, 0);
    EXPECT_EQ(Status(), "Lock 1 Bit Ok");

    // The erase opens LPT2, where no device answers.
    StartRecording();
    Button(IDC_ERASE)->click();
    EXPECT_EQ(Lines(kLpt1).nRisingEdges, 0);
    EXPECT_EQ(Lines(kLpt2).clockedBits.size(), static_cast<size_t>(kEnableAttempts * (kBitsPerInstruction + 1)));
    EXPECT_TRUE(dlg.IsDlgButtonChecked(IDC_LPT2));
    EXPECT_EQ(m_device.Lock(), LockState::ProgrammingDisabled);
    ExpectOnlyMessage("Device not responding");
}

// --- no answer from the device

enum class Silence { Detached, Unpowered, MisoLow };

std::string NameOf(Silence silence)
{
    switch (silence) {
    case Silence::Detached:
        return "Detached";
    case Silence::Unpowered:
        return "Unpowered";
    case Silence::MisoLow:
        return "MisoLow";
    }
    return {};
}

struct SilentCase {
    Operation operation;
    // The status text the operation had set before programming enable.
    const char* pszStatus;
};

class NotRespondingTest : public DeviceOperationsTest,
                          public testing::WithParamInterface<std::tuple<SilentCase, Silence>> {};

TEST_P(NotRespondingTest, EnableGivesUpAfter32AttemptsAndTheOperationStops)
{
    const auto& [test, silence] = GetParam();
    FixedMisoCable stuckLow(false);
    CQuorixDlg& dlg = Open();
    LoadImage(9);
    switch (silence) {
    case Silence::Detached:
        m_machine.PortAt(kLpt1)->Attach(nullptr);
        break;
    case Silence::Unpowered:
        m_device.SetPowered(false);
        break;
    case Silence::MisoLow:
        m_machine.PortAt(kLpt1)->Attach(&stuckLow);
        break;
    }
    StartRecording();
    test.operation.pfnRun(dlg);

    ExpectOnlyMessage("Device not responding");
    std::vector<int> attempts;
    for (int n = 0; n < kEnableAttempts; ++n) {
        const std::vector<int> attempt = BitsOf({0xAC, 0x53, 0x00, 0x00});
        attempts.insert(attempts.end(), attempt.begin(), attempt.end());
        attempts.push_back(0);
    }
    EXPECT_THAT(Lines().clockedBits, ElementsAreArray(attempts)) << "nothing is sent after the enable";
    EXPECT_EQ(m_machine.Sleeps(), PowerUpSleeps(1)) << "one power-up, no other wait";
    EXPECT_EQ(Status(), test.pszStatus);
    for (const std::string& strText : m_statusTexts)
        EXPECT_FALSE(strText.ends_with("Ok")) << strText;
    EXPECT_TRUE(Released());
}

INSTANTIATE_TEST_SUITE_P(
    Operations, NotRespondingTest,
    testing::Combine(testing::Values(SilentCase{kErase, "Erase"}, SilentCase{kBlank, "Blank Check"},
                                     SilentCase{kProgram, ""}, SilentCase{kVerify, "Verfy Flash"},
                                     SilentCase{kAuto, "Erase"}, SilentCase{kLock1, "Lock 1 Bit"},
                                     SilentCase{kLock2, "Lock 2 Bit"}),
                     testing::Values(Silence::Detached, Silence::Unpowered, Silence::MisoLow)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).operation.pszName) + "_" + NameOf(std::get<1>(info.param));
    });

// --- no port open

struct NoPortCase {
    Operation operation;
    int nStoredPort;
    int nNotices;
};

class NoPortTest : public DeviceOperationsTest, public testing::WithParamInterface<NoPortCase> {};

TEST_P(NoPortTest, TouchesNoRegister)
{
    const NoPortCase test = GetParam();
    CQuorixDlg& dlg = Open(test.nStoredPort);
    ASSERT_FALSE(dlg.m_port.IsOpen());
    const int nNoticesAtStart = FirstRunNotices();
    EXPECT_EQ(nNoticesAtStart, test.nStoredPort == 0 ? 1 : 0);
    LoadImage(9);
    StartRecording();
    test.operation.pfnRun(dlg);

    EXPECT_TRUE(m_machine.Accesses().empty());
    EXPECT_TRUE(m_machine.Sleeps().empty());
    EXPECT_EQ(FirstRunNotices() - nNoticesAtStart, test.nNotices);
    EXPECT_TRUE(m_messages.empty());
    for (const std::string& strText : m_statusTexts)
        EXPECT_FALSE(strText.ends_with("Ok")) << strText;
    EXPECT_FALSE(dlg.m_port.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Operations, NoPortTest,
    testing::Values(NoPortCase{kErase, 0, 1}, NoPortCase{kBlank, 0, 1}, NoPortCase{kProgram, 0, 1},
                    NoPortCase{kVerify, 0, 1}, NoPortCase{kAuto, 0, 1}, NoPortCase{kLock1, 0, 1},
                    NoPortCase{kErase, 7, 0}, NoPortCase{kBlank, 7, 0}, NoPortCase{kProgram, 7, 0},
                    NoPortCase{kVerify, 7, 0}, NoPortCase{kAuto, 7, 0}, NoPortCase{kLock2, 7, 1}),
    [](const auto& info) {
        return std::string(info.param.operation.pszName) + "_Setting" + std::to_string(info.param.nStoredPort);
    });

}  // namespace
