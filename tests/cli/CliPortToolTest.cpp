// A port quorix-cli cannot use, as a user meets it on the simulated PC
// (LPT1 and LPT2, no LPT3): the error names the port and says what there is
// to choose from, on one port and, each line marked with its port, on
// several at once.
#include "ToolHome.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kNoLpt3 =
    "No such file or directory\n"
    "  LPT3 does not exist\n"
    "  The parallel ports of this PC:\n"
    "  LPT1 at 0x378\n"
    "  LPT2 at 0x278\n";

struct PortCase {
    const char* pszName;
    QStringList arguments;
    std::string strErr;
    // What LPT1 printed, when it ran beside the missing port.
    std::string strOutStart;
};

TEST(CliPortToolTest, MissingPortIsNamedWithWhatToChoose)
{
    const PortCase cases[] = {
        {"one port", {"--simulate", "--port", "3", "info"}, std::string("quorix-cli: LPT3: ") + kNoLpt3, ""},
        {"several ports",
         {"--simulate", "--port", "1,3", "info"},
         "LPT3: quorix-cli: LPT3: No such file or directory\n"
         "LPT3:   LPT3 does not exist\n"
         "LPT3:   The parallel ports of this PC:\n"
         "LPT3:   LPT1 at 0x378\n"
         "LPT3:   LPT2 at 0x278\n",
         "LPT1: Signature 1E 91 01: AT90S2313\n"},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        const CToolHome home;
        const ToolRun run = home.Run(QStringLiteral(QUORIX_CLI_TOOL), c.arguments);
        EXPECT_EQ(run.nExit, 3) << "a port error";
        EXPECT_EQ(run.strErr, c.strErr);
        EXPECT_EQ(run.strOut.substr(0, c.strOutStart.size()), c.strOutStart);
    }
}

// The phases of the ports that ran stay out of the errors; each port's
// error keeps its own lines, and only those.
TEST(CliPortToolTest, SeveralPortsKeepEachErrorWholeAndNoPhases)
{
    const CToolHome home;
    const QString strHex = home.Write("one.hex", ":0100000011EE\n:00000001FF\n");
    const ToolRun run = home.Run(QStringLiteral(QUORIX_CLI_TOOL), {"--simulate", "--port", "3,1,2", "program", strHex});
    EXPECT_EQ(run.nExit, 4) << "the worst: nothing answers on LPT2";
    const std::string strLpt3 =
        "LPT3: quorix-cli: LPT3: No such file or directory\n"
        "LPT3:   LPT3 does not exist\n"
        "LPT3:   The parallel ports of this PC:\n"
        "LPT3:   LPT1 at 0x378\n"
        "LPT3:   LPT2 at 0x278\n";
    ASSERT_EQ(run.strErr.substr(0, strLpt3.size()), strLpt3);
    const std::string strRest = run.strErr.substr(strLpt3.size());
    EXPECT_EQ(strRest.rfind("LPT2: quorix-cli: device not responding on LPT2: ", 0), 0u) << strRest;
    EXPECT_EQ(strRest.find('\n'), strRest.size() - 1) << "one line: " << strRest;
    EXPECT_EQ(run.strOut, "LPT1: Programmed and verified 1 bytes from " + strHex.toStdString() + ".\n");
}

}  // namespace
