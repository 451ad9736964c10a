// quorix-cli stopped by a signal in the middle of programming: it finishes
// the instruction under way, powers the chip down, names the phase it cut
// short and exits as a shell expects, on one port or several at once.
#include "ToolHome.h"

#include <QDeadlineTimer>
#include <QFile>

#include <csignal>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;

namespace {

// Whether the process has a handler for the signal, from the kernel's own
// account of it.
bool CatchesSignal(qint64 nPid, int nSignal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(nPid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (nSignal - 1)) & 1) != 0;
    }
    return false;
}

struct SignalCase {
    const char* pszName;
    int nSignal;
    const char* pszPorts;
    int nExit;
    // What reaches the chip: LPT1's cable (with pszPorts) unless given.
    QStringList programmer = {};
};

void PrintTo(const SignalCase& c, std::ostream* pStream) { *pStream << c.pszName; }

class SignalToolTest : public testing::TestWithParam<SignalCase> {
protected:
    CToolHome m_home;
};

TEST_P(SignalToolTest, StopsAfterTheInstructionSaysWhereAndLeavesTheChipUsable)
{
    const SignalCase& c = GetParam();
    const QString strTool = QStringLiteral(QUORIX_CLI_TOOL);
    // 2 KB written a byte at a time: seconds of prescribed waits.
    const QString strBig = QStringLiteral(QUORIX_HEX_FIXTURES "/random2k-r16-lf.hex");
    // Every programmer the same way: an ATmega328P through one that is not
    // a cable, the design's part on the cables.
    const QStringList reach = c.programmer.isEmpty() ? QStringList{"--simulate", "--port", c.pszPorts}
                                                     : QStringList{"--simulate=ATmega328P"} + c.programmer;
    QProcess process;
    m_home.Start(process, strTool, reach + QStringList{"auto", strBig});
    ASSERT_TRUE(process.waitForStarted());
    // One port shows its phases as they start; several show theirs at the
    // end, so there the signal goes as soon as it is caught.
    const bool bOnePort = std::string(c.pszPorts).size() == 1;
    const char* pszStarted = bOnePort ? "Program Flash..." : "";
    std::string strErr;
    const QDeadlineTimer deadline(30000);
    while (!(strErr.find(pszStarted) != std::string::npos && CatchesSignal(process.processId(), c.nSignal)) &&
           !deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(20);
        strErr += process.readAllStandardError().toStdString();
    }
    ASSERT_THAT(strErr, HasSubstr(pszStarted)) << "the run never reached its programming";
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), c.nSignal), 0);
    ASSERT_TRUE(process.waitForFinished(30000));
    const ToolRun run = CToolHome::Finished(process);
    EXPECT_EQ(run.nExit, c.nExit);
    EXPECT_THAT(strErr + run.strErr, HasSubstr(bOnePort ? "during Program Flash" : "during "));
    // Each port says what its chip was left with: nothing sent to it yet
    // while its signature was being read, else perhaps partly programmed.
    std::istringstream lines(run.strErr);
    int nStopped = 0;
    for (std::string strLine; std::getline(lines, strLine);) {
        if (strLine.find("stopped by") == std::string::npos)
            continue;
        ++nStopped;
        EXPECT_THAT(strLine, HasSubstr(strLine.find("during Read Signature") != std::string::npos
                                           ? "the chip is powered down; nothing was written to it"
                                           : "the chip is powered down, and may be partly programmed or erased"));
    }
    EXPECT_GT(nStopped, 0);
    EXPECT_THAT(run.strOut, testing::Not(HasSubstr("verified")));

    EXPECT_THAT(strErr + run.strErr, testing::Not(HasSubstr("stopped answering")));
    EXPECT_THAT(strErr + run.strErr, testing::Not(HasSubstr("went away")));

    // Released and powered down (programming mode left on the way): the
    // next run starts the chip afresh.
    const QStringList next = c.programmer.isEmpty() ? QStringList{"--simulate"} : reach;
    const ToolRun info = m_home.Run(strTool, next + QStringList{"info"});
    EXPECT_EQ(info.nExit, 0) << info.strErr;
    EXPECT_THAT(info.strOut, HasSubstr(c.programmer.isEmpty() ? "AT90S2313" : "ATmega328P"));
    const ToolRun again = m_home.Run(strTool, next + QStringList{"verify", strBig});
    EXPECT_EQ(again.nExit, 1) << "the programming was cut short";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalToolTest,
    testing::Values(
        SignalCase{"Interrupt", SIGINT, "1", 130}, SignalCase{"Terminate", SIGTERM, "1", 143},
        SignalCase{"HangUp", SIGHUP, "1", 129}, SignalCase{"InterruptOnSeveralPorts", SIGINT, "1,2", 130},
        SignalCase{"ArduinoInterrupt", SIGINT, "1", 130, {"--programmer", "arduino", "--port", "/dev/ttyACM0"}},
        SignalCase{"ArduinoTerminate", SIGTERM, "1", 143, {"--programmer", "arduino", "--port", "/dev/ttyACM0"}},
        SignalCase{"ArduinoHangUp", SIGHUP, "1", 129, {"--programmer", "arduino", "--port", "/dev/ttyACM0"}},
        SignalCase{"Stk500v2Interrupt", SIGINT, "1", 130, {"--programmer", "stk500v2", "--port", "/dev/ttyACM1"}},
        SignalCase{"UsbaspInterrupt", SIGINT, "1", 130, {"--programmer", "usbasp"}},
        SignalCase{"UsbtinyInterrupt", SIGINT, "1", 130, {"--programmer", "usbtiny"}},
        SignalCase{"AvrispMk2Interrupt", SIGINT, "1", 130, {"--programmer", "avrispmkii"}}),
    [](const testing::TestParamInfo<SignalCase>& info) { return info.param.pszName; });

}  // namespace
