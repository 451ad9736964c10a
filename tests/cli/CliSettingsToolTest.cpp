// quorix-cli reading the window's settings file as it finds it: anything
// but a small regular file is ignored with a warning and never waited on,
// and a stored value outside its range is reported once with what is used.
#include "ToolHome.h"

#include <QDir>

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;

namespace {

// What is put at the settings path: a regular file holding strText, or a named pipe, for which
// strText is unused.
enum class Kind { Text, Fifo };

struct SettingsCase {
    const char* pszName;
    Kind kind;
    std::string strText;
    // Empty: no warning at all.
    std::string strWarning;
};

// GoogleTest finds this by argument type and prints the case's name in place of the raw bytes of
// the struct.
void PrintTo(const SettingsCase& c, std::ostream* pStream) { *pStream << c.pszName; }

// Each warning starts at the colon after the file's path, which the test puts in front. The Huge
// text is 300 KB of padding, past the 256 KB limit. Delays outside 1-10 are still used, 50 as it
// is but 10000 cut to 100, while text gives its leading digits, 3 for "3abc", or 1 if it has none.
const SettingsCase kSettingsCases[] = {
    {"Fifo", Kind::Fifo, "", ": it is not a regular file, so its settings are not read"},
    {"Huge", Kind::Text, "[Quorix]\nLPT PORT=1\n" + std::string(std::size_t{300} * 1024, ';'),
     ": it is larger than 256 KB, more than settings can be, so its settings are not read"},
    {"PortOutOfRange", Kind::Text, "[Quorix]\nLPT PORT=7\n", ": LPT PORT=7 is outside 1-3; no port is taken from it"},
    {"PortZero", Kind::Text, "[Quorix]\nLPT PORT=0\n", ": LPT PORT=0 is outside 1-3; no port is taken from it"},
    {"BitDelayTooLarge", Kind::Text, "[Quorix]\nLPT PORT=1\nDELAY BIT=50\n",
     ": DELAY BIT=50 is outside 1-10; using 50"},
    {"ByteDelayNotANumber", Kind::Text, "[Quorix]\nLPT PORT=1\nDELAY BYTE=slow\n",
     ": DELAY BYTE=slow is not a whole number in 1-10; using 1"},
    {"BitDelayDigitsThenText", Kind::Text, "[Quorix]\nLPT PORT=1\nDELAY BIT=3abc\n",
     ": DELAY BIT=3abc is not a whole number in 1-10; using 3"},
    {"ByteDelayPastTheCeiling", Kind::Text, "[Quorix]\nLPT PORT=1\nDELAY BYTE=10000\n",
     ": DELAY BYTE=10000 is outside 1-10; using 100, the largest factor Quorix takes"},
    {"PortNotANumber", Kind::Text, "[Quorix]\nLPT PORT=one\n",
     ": LPT PORT=one is not a whole number in 1-3; no port is taken from it"},
    {"InRange", Kind::Text, "[Quorix]\nLPT PORT=1\nDELAY BIT=10\nDELAY BYTE=1\n", ""},
    {"Absent", Kind::Text, "[Quorix]\n", ""},
};

class SettingsToolTest : public testing::TestWithParam<SettingsCase> {
protected:
    CToolHome m_home;
};

TEST_P(SettingsToolTest, WarnsOnceAndStillRuns)
{
    const SettingsCase& c = GetParam();
    // mkfifo does not create missing directories, so the path is made first.
    ASSERT_TRUE(QDir().mkpath(m_home.ConfigHome()));
    const QString strProfile = m_home.ConfigHome() + "/quorix.ini";
    if (c.kind == Kind::Fifo)
        ASSERT_EQ(::mkfifo(strProfile.toLocal8Bit().constData(), 0600), 0);
    else
        m_home.Write("config/quorix.ini", c.strText);

    // Nothing ever writes to the pipe, so a tool that opened it for plain reading would block
    // here. Bad settings must not fail the run either, hence the status 0 below.
    const ToolRun run = m_home.Run(QStringLiteral(QUORIX_CLI_TOOL), {"--simulate", "info"});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(run.strOut, HasSubstr("AT90S2313"));
    if (c.strWarning.empty()) {
        EXPECT_THAT(run.strErr, testing::Not(HasSubstr("warning")));
        return;
    }
    const std::string strWarning = "quorix-cli: warning: " + strProfile.toStdString() + c.strWarning + "\n";
    EXPECT_THAT(run.strErr, HasSubstr(strWarning));
    // The first and last occurrence coincide only if the word appears once; the check above has
    // made sure that it appears.
    EXPECT_EQ(run.strErr.find("warning"), run.strErr.rfind("warning")) << "one warning, once";
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, SettingsToolTest, testing::ValuesIn(kSettingsCases),
                         [](const testing::TestParamInfo<SettingsCase>& info) { return info.param.pszName; });

}  // namespace
