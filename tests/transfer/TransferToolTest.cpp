// quorix-transfer as its users run it: separate processes on the simulated
// cable, one on each end.
#include "TransferTestSupport.h"

#include "Errors.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using testing::HasSubstr;
using testing::StartsWith;

namespace {

struct ToolResult {
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

std::string TextOf(const std::filesystem::path& path)
{
    const Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// One run of the program, its output kept in files beside the cable.
class ToolProcess {
public:
    ToolProcess(const std::vector<std::string>& arguments, const std::filesystem::path& outputStem)
        : m_out(outputStem.string() + ".out"), m_err(outputStem.string() + ".err")
    {
        std::vector<std::string> command = {QUORIX_TRANSFER_TOOL};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& strArgument : command)
            argv.push_back(strArgument.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int nError = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (nError != 0)
            throw std::runtime_error("cannot start " + command[0]);
    }

    // The program bounds every wait of its own, so this ends.
    ToolResult Wait()
    {
        ToolResult result;
        int nStatus = 0;
        if (::waitpid(m_pid, &nStatus, 0) == m_pid && WIFEXITED(nStatus))
            result.nExit = WEXITSTATUS(nStatus);
        result.strOut = TextOf(m_out);
        result.strErr = TextOf(m_err);
        return result;
    }

private:
    pid_t m_pid = -1;
    std::string m_out;
    std::string m_err;
};

}  // namespace

class TransferToolTest : public testing::Test {
protected:
    ToolResult Run(const std::vector<std::string>& arguments, const std::string& strName = "tool")
    {
        return ToolProcess(arguments, m_directory / strName).Wait();
    }

    std::string Path(const std::string& strName) const { return (m_directory / strName).string(); }

    ScratchDirectory m_directory;
    const std::string m_strSimulate = "--simulate=" + Path("cable");
};

TEST_F(TransferToolTest, MovesAFileBetweenTwoProcessesOnTheSimulatedCable)
{
    const Bytes contents = RandomBytes(20000, 11);
    WriteFile(Path("outgoing.bin"), contents);
    ToolProcess receiver({"receive", Path("incoming.bin"), m_strSimulate}, m_directory / "receiver");
    ToolProcess sender({"send", Path("outgoing.bin"), m_strSimulate}, m_directory / "sender");
    const ToolResult sent = sender.Wait();
    const ToolResult received = receiver.Wait();

    EXPECT_EQ(sent.nExit, 0) << sent.strErr;
    EXPECT_EQ(received.nExit, 0) << received.strErr;
    EXPECT_EQ(ReadFile(Path("incoming.bin")), contents);
    EXPECT_THAT(sent.strOut, StartsWith("sending " + Path("outgoing.bin") + " (20000 bytes) on LPT1\n"));
    EXPECT_THAT(sent.strOut, HasSubstr("connected to the other end\n"));
    EXPECT_THAT(sent.strOut, HasSubstr("sent " + Path("outgoing.bin") + ": 20000 bytes in "));
    EXPECT_THAT(received.strOut, StartsWith("receiving into " + Path("incoming.bin") + " on LPT1\n"));
    EXPECT_THAT(received.strOut, HasSubstr("received " + Path("incoming.bin") + ": 20000 bytes in "));
    EXPECT_EQ(sent.strErr, "");
    EXPECT_EQ(received.strErr, "");
}

TEST_F(TransferToolTest, FailuresReadAsOneClearLine)
{
    struct Case {
        std::vector<std::string> arguments;
        int nExit;
        std::string strError;
    };
    const std::string strMissing = Path("missing.bin");
    const std::string strIncoming = Path("incoming.bin");
    const Case cases[] = {
        {{"send", strMissing, m_strSimulate}, 1, "could not send " + strMissing + ": No such file or directory"},
        {{"receive", strIncoming, m_strSimulate, "--port", "2"}, 1, "could not open LPT2: No such file or directory"},
        {{"receive", strIncoming, m_strSimulate, "--wait", "2"}, 1, "the other end did not answer on LPT1 within 2 seconds"},
        {{}, 2, "expected a command (send or receive) and a file"},
        {{"copy", strIncoming}, 2, "unknown command 'copy'"},
        {{"send", strIncoming, "--port", "4"}, 2, "the port must be 1, 2 or 3, not '4'"},
        {{"send", strIncoming, "--wait"}, 2, "option '--wait' needs a value"},
        {{"--frobnicate"}, 2, "unknown option '--frobnicate'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strError);
        const ToolResult result = Run(c.arguments);
        EXPECT_EQ(result.nExit, c.nExit);
        EXPECT_THAT(result.strErr, StartsWith("quorix-transfer: " + c.strError + "\n"));
    }
    EXPECT_FALSE(std::filesystem::exists(strIncoming)) << "no end ever got as far as receiving";
}

TEST_F(TransferToolTest, WaitingForTheOtherEndIsShown)
{
    WriteFile(Path("outgoing.bin"), Bytes{1, 2, 3});
    const ToolResult result = Run({"send", Path("outgoing.bin"), m_strSimulate, "--wait", "2"});
    EXPECT_EQ(result.nExit, 1);
    EXPECT_THAT(result.strOut, HasSubstr("waiting for the other end...\n"));
    EXPECT_THAT(result.strOut, testing::Not(HasSubstr("connected")));
}

TEST_F(TransferToolTest, ThirdProcessOnTheCableIsRefused)
{
    simulator::SharedCableEnd first(Path("cable"));
    simulator::SharedCableEnd second(Path("cable"));
    const std::string strSelf = std::to_string(::getpid());
    const ToolResult result = Run({"receive", Path("incoming.bin"), m_strSimulate});
    EXPECT_EQ(result.nExit, 1);
    EXPECT_EQ(result.strErr, "quorix-transfer: cannot use the simulated cable " + Path("cable") +
                                 ": both ends of the cable are in use (processes " + strSelf + " and " + strSelf + ")\n");
}

TEST_F(TransferToolTest, SenderReportsAReceiverThatStopsAnswering)
{
    WriteFile(Path("outgoing.bin"), RandomBytes(1000, 12));
    ToolProcess sender({"send", Path("outgoing.bin"), m_strSimulate, "--wait", "20"}, m_directory / "sender");

    // This process is the receiving PC, which takes ten bytes and stops.
    platform::SimulatedMachine machine;
    machine.UseRealClock();
    machine.SetLptDevice(1, platform::SimulatedMachine::LptDevice::Available);
    simulator::SharedCableEnd cable(Path("cable"));
    machine.AddPort(0x378, platform::SimulatedPortKind::Ecp).Attach(&cable.Device());
    platform::InstallMachine(&machine);
    BOOL bReceived = FALSE;
    {
        CParallelPort port;
        port.Open(1);
        std::unique_ptr<CCableFileTransfer> pTransfer;
        for (int nAttempt = 0; nAttempt < 20 && pTransfer == nullptr; ++nAttempt) {
            try {
                pTransfer = std::make_unique<CCableFileTransfer>(&port);
            } catch (const CParallelException& e) {
                ASSERT_EQ(e.m_dwError, platform::ERROR_TIMEOUT);
            }
        }
        ASSERT_NE(pTransfer, nullptr) << "the sender never answered";
        Bytes firstBytes(10);
        bReceived = port.ReadBytes(firstBytes.data(), 10);
        const ToolResult sent = sender.Wait();
        EXPECT_EQ(sent.nExit, 1);
        EXPECT_EQ(sent.strErr, "quorix-transfer: could not send " + Path("outgoing.bin") +
                                   ": the other end did not answer within 1 second\n");
    }
    platform::InstallMachine(nullptr);
    EXPECT_TRUE(bReceived);
}

TEST_F(TransferToolTest, HelpAndVersion)
{
    const ToolResult help = Run({"--help"});
    EXPECT_EQ(help.nExit, 0);
    EXPECT_THAT(help.strOut, StartsWith("Usage: quorix-transfer send FILE [OPTION]...\n"));
    const ToolResult version = Run({"--version"});
    EXPECT_EQ(version.nExit, 0);
    EXPECT_EQ(version.strOut, "quorix-transfer (Quorix) 4.0\n");
}
