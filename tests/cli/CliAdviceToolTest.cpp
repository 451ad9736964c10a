// What quorix-cli tells a user, through the executable as they run it: its
// --help says one thing of --bit, that it does not change this tool's
// serial clock (the help once said both that it slowed the clock and that
// it did not), and a USB programmer that is not the user's to open is told
// with both remedies, each with the case it serves: the seat's uaccess
// (plug it in again) and, over SSH or at a headless bench, the plugdev
// group with the rule line to write without the package.
#include "ToolHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using testing::HasSubstr;
using testing::Not;

namespace {

const QString kTool = QStringLiteral(QUORIX_CLI_TOOL);

// The lines of the help that describe one option: its own and those
// indented under it.
std::string OptionText(const std::string& strHelp, const std::string& strOption)
{
    std::istringstream lines(strHelp);
    std::string strText;
    bool bIn = false;
    for (std::string strLine; std::getline(lines, strLine);) {
        if (strLine.starts_with("  -"))
            bIn = strLine.starts_with("  " + strOption + " ");
        else if (strLine.empty() || !strLine.starts_with(" "))
            bIn = false;
        if (bIn)
            strText += strLine + "\n";
    }
    return strText;
}

TEST(CliHelpToolTest, BitIsSaidNotToChangeTheSerialClockAndNothingElse)
{
    const CToolHome home;
    const ToolRun run = home.Run(kTool, {"--help"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    const std::string strBit = OptionText(run.strOut, "--bit");
    ASSERT_FALSE(strBit.empty()) << run.strOut;
    EXPECT_THAT(strBit, HasSubstr("does not change this tool's serial clock"));
    EXPECT_THAT(strBit, HasSubstr("--sck-khz"));
    EXPECT_THAT(run.strOut, Not(HasSubstr("slows the serial clock")));
    EXPECT_THAT(run.strOut, Not(HasSubstr("Without --port, --bit")));
}

struct DeniedCase {
    const char* pszName;
    QStringList environment;
    QStringList arguments;
    const char* pszNode;
    const char* pszLineFor;
};

class CliUsbAccessToolTest : public testing::TestWithParam<DeniedCase> {};

TEST_P(CliUsbAccessToolTest, NamesTheSeatsRemedyAndTheGroupRule)
{
    const DeniedCase& denied = GetParam();
    const CToolHome home;
    const ToolRun run =
        home.Run(QStringLiteral("/usr/bin/env"), denied.environment + QStringList{kTool} + denied.arguments);
    EXPECT_EQ(run.nExit, 3) << run.strErr;
    for (const char* pszText :
         {denied.pszNode, "is not yours to open", "/usr/lib/udev/rules.d/60-quorix-usbasp.rules",
          "At this machine's desktop", "TAG+=\"uaccess\" serves the user at the active seat only",
          "unplug the programmer and plug it in again", "Over SSH, on a headless bench",
          "GROUP=\"plugdev\", MODE=\"0660\" serves the plugdev group", "sudo usermod -aG plugdev $USER", "log in again",
          denied.pszLineFor, "TAG+=\"uaccess\", GROUP=\"plugdev\", MODE=\"0660\"\n"})
        EXPECT_THAT(run.strErr, HasSubstr(pszText));
    EXPECT_THAT(run.strOut, Not(HasSubstr("erased")));
}

INSTANTIATE_TEST_SUITE_P(Programmers, CliUsbAccessToolTest,
                         testing::Values(DeniedCase{"Usbtiny",
                                                    {"QUORIX_SIMULATED_USBTINY=denied"},
                                                    {"--simulate=ATtiny2313", "--programmer", "usbtiny", "erase"},
                                                    "/dev/bus/usb/001/003",
                                                    "ATTR{idVendor}==\"1781\", ATTR{idProduct}==\"0c9f\""},
                                         DeniedCase{"AvrispMk2",
                                                    {"QUORIX_SIMULATED_PROGRAMMER_FAULT=denied"},
                                                    {"--simulate=ATtiny2313", "--programmer", "avrispmkii", "erase"},
                                                    "/dev/bus/usb/001/004",
                                                    "ATTR{idVendor}==\"03eb\", ATTR{idProduct}==\"2104\""}),
                         [](const testing::TestParamInfo<DeniedCase>& info) { return info.param.pszName; });

}  // namespace
