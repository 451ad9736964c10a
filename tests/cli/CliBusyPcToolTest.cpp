// quorix-cli --simulate on a busy PC: every port's thread is stopped for
// 120 ms now and then (QUORIX_SIMULATED_STALL), as a compile running beside
// it would. A good chip is still written and verified, on one port and on
// three at once, and nothing says it failed.
#include "ToolHome.h"

#include <QFile>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;

namespace {

// A stall every 20011th access of each port: several in each port's
// programming of a small file, at ever other places within the frames.
constexpr const char* kStalls = "QUORIX_SIMULATED_STALL=120:20011";
const QString kBlink = QStringLiteral(QUORIX_HEX_FIXTURES "/blink.hex");

class CliBusyPcToolTest : public testing::Test {
protected:
    // Runs the tool with env's changes to the environment first.
    ToolRun Tool(const QStringList& environment, const QStringList& arguments) const
    {
        return m_home.Run(QStringLiteral("/usr/bin/env"),
                          environment + QStringList{QStringLiteral(QUORIX_CLI_TOOL)} + arguments);
    }

    CToolHome m_home;
};

TEST_F(CliBusyPcToolTest, PreemptedAutoWritesAndVerifiesOnEveryPort)
{
    struct Case {
        QStringList ports;
        std::vector<std::string> lines;
    };
    const std::string strDone = "Erased, blank checked, programmed and verified 72 bytes from " + kBlink.toStdString();
    const Case cases[] = {
        {{}, {strDone}},
        {{"--port", "1,2,3"}, {"LPT1: " + strDone, "LPT2: " + strDone, "LPT3: " + strDone}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ports.join(' ').toStdString());
        const ToolRun run = Tool({kStalls}, QStringList{"--simulate"} + c.ports + QStringList{"auto", kBlink});
        EXPECT_EQ(run.nExit, 0) << run.strErr;
        for (const std::string& strLine : c.lines)
            EXPECT_THAT(run.strOut, HasSubstr(strLine));
        EXPECT_THAT(run.strErr, testing::Not(HasSubstr("quorix-cli: ")));

        // Each chip holds the file, read back without a stall.
        const ToolRun verify =
            Tool({"-u", "QUORIX_SIMULATED_STALL"}, QStringList{"--simulate"} + c.ports + QStringList{"verify", kBlink});
        EXPECT_EQ(verify.nExit, 0) << verify.strErr;
    }
}

TEST_F(CliBusyPcToolTest, MalformedStallIsRefusedBeforeAnyChipIsTouched)
{
    for (const char* pszValue : {"120", "120:", ":5000", "0:5000", "120:0", "120:5k", "-1:5000"}) {
        SCOPED_TRACE(pszValue);
        const std::string strSetting = std::string("QUORIX_SIMULATED_STALL=") + pszValue;
        const ToolRun run = Tool({QString::fromStdString(strSetting)}, {"--simulate", "erase"});
        EXPECT_EQ(run.nExit, 4);
        EXPECT_THAT(run.strErr, HasSubstr(strSetting + ": give MS:N, a stall of MS milliseconds at every Nth access "
                                                       "of each port"));
        EXPECT_FALSE(QFile::exists(m_home.StateFile().c_str())) << "no chip was touched";
    }
}

}  // namespace
