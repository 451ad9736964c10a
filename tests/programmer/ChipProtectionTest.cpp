// The window's operations on chips whose contents are protected: a locked
// chip fails Blank, Verify and Program with a message that names its lock
// bits and the erase it needs, keeping the window's status texts and
// writing nothing, whether its lock bits can be read or only its signature
// tells; an Erase that EESAVE kept the EEPROM through says so.
#include "ChipProtection.h"
#include "PartBench.h"

#include <algorithm>

using simulator::Instruction;

namespace {

std::vector<BYTE> Image() { return std::vector<BYTE>(4, 0x12); }

struct LockedCase {
    const char* pszPart;
    const char* pszOperation;
    int (*pfnRun)(CDeviceProgrammer&);
    // The status text the operation starts with, the only one it may show.
    const char* pszStatus;
    // What the window's own schedule says before the lock; null: nothing.
    const char* pszOwnMessage;
};

void PrintTo(const LockedCase& c, std::ostream* pStream) { *pStream << c.pszPart << " " << c.pszOperation; }

class LockedWindowTest : public testing::TestWithParam<LockedCase> {};

TEST_P(LockedWindowTest, OperationFailsSayingLockedAndWritesNothing)
{
    const LockedCase c = GetParam();
    PartBench bench(*FindPartByName(c.pszPart));
    CDeviceProgrammer programmer(bench.m_link, bench.m_sink);
    ASSERT_EQ(programmer.LockBit2(), 1);
    bench.m_sink.ClearRecords();
    const int nWritesBefore =
        bench.m_device.SeenCount(Instruction::WriteFlash) + bench.m_device.SeenCount(Instruction::LoadFlashPage);

    EXPECT_EQ(c.pfnRun(programmer), 0);
    EXPECT_EQ(programmer.LastFailure(), Failure::Locked);
    std::vector<std::string> messages;
    if (c.pszOwnMessage != nullptr)
        messages.emplace_back(c.pszOwnMessage);
    messages.push_back(std::string("The ") + c.pszPart +
                       " is locked (LB1, LB2 programmed): it takes no writes and shows none of its memory until it is "
                       "erased. Erase it first: Erase clears the lock bits along with the flash.");
    EXPECT_EQ(bench.m_sink.m_messages, messages);
    EXPECT_TRUE(std::ranges::all_of(bench.m_sink.m_statusTexts, [&](const std::string& strText) {
        return strText == c.pszStatus;
    })) << testing::PrintToString(bench.m_sink.m_statusTexts);
    EXPECT_EQ(bench.m_device.SeenCount(Instruction::WriteFlash) + bench.m_device.SeenCount(Instruction::LoadFlashPage),
              nWritesBefore);

    // The erase it asks for lets the same operation through.
    ASSERT_EQ(programmer.Erase(), 1);
    EXPECT_EQ(c.pfnRun(programmer), 1) << testing::PrintToString(bench.m_sink.m_messages);
}

int RunBlank(CDeviceProgrammer& programmer) { return programmer.Blank(); }
int RunVerify(CDeviceProgrammer& programmer)
{
    // An erased chip verifies against an erased image.
    std::vector<BYTE> erased(4, 0xFF);
    return programmer.Verify(erased.data(), 3);
}
int RunProgram(CDeviceProgrammer& programmer)
{
    std::vector<BYTE> image = Image();
    return programmer.Program(image.data(), 3);
}

std::vector<LockedCase> LockedCases()
{
    // The ATtiny2313 reads its lock bits back; the AT90S2313, the window's
    // own part, shows them only by answering 00 01 02 for its signature.
    // The window's own schedule for its part keeps its traffic: its read
    // fails first, then the lock is told; its Program, which reads nothing
    // back, sends nothing.
    return {{"ATtiny2313", "Blank", RunBlank, "Blank Check", nullptr},
            {"ATtiny2313", "Verify", RunVerify, "Verfy Flash", nullptr},
            {"ATtiny2313", "Program", RunProgram, "Program Flash", nullptr},
            {"AT90S2313", "Blank", RunBlank, "Blank Check", "Not Blank"},
            {"AT90S2313", "Verify", RunVerify, "Verfy Flash", "Verify Error"},
            {"AT90S2313", "Program", RunProgram, "Program Flash", nullptr}};
}

INSTANTIATE_TEST_SUITE_P(Parts, LockedWindowTest, testing::ValuesIn(LockedCases()),
                         [](const auto& info) { return std::string(info.param.pszPart) + info.param.pszOperation; });

TEST(EesaveWindowTest, EraseSaysTheEepromKeptItsDataOnlyWhileEesaveIsProgrammed)
{
    const PartInfo& part = *FindPartByName("ATtiny2313");
    PartBench bench(part);
    CDeviceProgrammer programmer(bench.m_link, bench.m_sink);
    ASSERT_EQ(programmer.Erase(), 1);
    EXPECT_TRUE(bench.m_sink.m_messages.empty());
    {
        CChipSession session(bench.m_link, bench.m_sink);
        ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
        const FuseBit eesave = EesaveBit(part);
        ASSERT_TRUE(
            CChipOperations(session, bench.m_sink)
                .WriteFuse(eesave.byte, static_cast<BYTE>(part.Fuse(eesave.byte).byFactory & ~(1U << eesave.nBit))));
    }
    bench.m_sink.ClearRecords();
    ASSERT_EQ(programmer.Erase(), 1);
    EXPECT_EQ(bench.m_sink.m_messages,
              std::vector<std::string>{"Flash erased; the EEPROM kept its data because EESAVE (high fuse bit 6) is "
                                       "programmed."});
    EXPECT_EQ(bench.m_sink.m_strStatus, "Erase Ok");
}

}  // namespace
