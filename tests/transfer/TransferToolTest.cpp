// quorix-transfer as its users run it: separate processes on the simulated
// cable, one on each end.
#include "TransferTestSupport.h"

#include "Errors.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>  // environ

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
    // nFileSizeLimit: the most the program may write into one file, as on
    // a disk that fills up; 0 for no limit.
    ToolProcess(const std::vector<std::string>& arguments, const std::filesystem::path& outputStem,
                rlim_t nFileSizeLimit = 0)
        : m_out(outputStem.string() + ".out"), m_err(outputStem.string() + ".err")
    {
        std::vector<std::string> command = {QUORIX_TRANSFER_TOOL};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        argv.reserve(command.size() + 1);
        for (std::string& strArgument : command)
            argv.push_back(strArgument.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The signals a shell leaves at their defaults start at them, as
        // from a shell: SIGXFSZ at a file-size limit ends the program unless
        // it handles it, and so do the stop signals.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int nSignal : {SIGXFSZ, SIGINT, SIGTERM, SIGHUP})
            sigaddset(&defaults, nSignal);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        // The limit is inherited at the spawn; this process must outlive a
        // write past it.
        rlimit previous{};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        if (nFileSizeLimit != 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limited{nFileSizeLimit, previous.rlim_max};
            ::setrlimit(RLIMIT_FSIZE, &limited);
        }
        const int nError = posix_spawn(&m_pid, argv[0], &actions, &attributes, argv.data(), environ);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (nError != 0)
            throw std::runtime_error("cannot start " + command[0]);
    }

    pid_t Pid() const { return m_pid; }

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

// The PC at the other end of the simulated cable, played by this process:
// it makes the set-up handshake with the tool and then does only what the
// test asks of its port.
class PartnerEnd {
public:
    explicit PartnerEnd(const std::string& strCable) : m_cable(strCable)
    {
        m_machine.UseRealClock();
        m_machine.SetLptDevice(1, platform::SimulatedMachine::LptDevice::Available);
        m_machine.AddPort(0x378, platform::SimulatedPortKind::Ecp).Attach(&m_cable.Device());
        platform::InstallMachine(&m_machine);
        m_pPort = std::make_unique<CParallelPort>();
        m_pPort->Open(1);
    }
    ~PartnerEnd()
    {
        m_pTransfer.reset();
        m_pPort.reset();
        platform::InstallMachine(nullptr);
    }
    PartnerEnd(const PartnerEnd&) = delete;
    PartnerEnd& operator=(const PartnerEnd&) = delete;

    // Offers the set-up handshake in the role given until the tool answers;
    // false if it never does.
    bool Connect(bool bSender)
    {
        for (int nAttempt = 0; nAttempt < 20 && m_pTransfer == nullptr; ++nAttempt) {
            try {
                m_pTransfer = std::make_unique<CStepwiseTransfer>(
                    m_pPort.get(), bSender ? CCableFileTransfer::Role::Sender : CCableFileTransfer::Role::Receiver);
            } catch (const CParallelException& e) {
                EXPECT_EQ(e.m_dwError, platform::ERROR_TIMEOUT);
            }
        }
        // As the tool does: a receiver still in a retry of its set-up must
        // see this end's line up before the first byte pulls it down.
        if (m_pTransfer != nullptr && bSender)
            m_machine.Sleep(250);
        return m_pTransfer != nullptr;
    }

    // The receiver's last word: the file is stored.
    bool ConfirmStored()
    {
        const BYTE abyStored[2] = {0, 0};
        return m_pPort->WriteBytes(abyStored, 2) != FALSE;
    }

    CParallelPort& Port() { return *m_pPort; }

    // As a sender after the last byte, byLast: the receiver's verdict,
    // empty when the file is stored, else its reason.
    std::string Verdict(BYTE byLast)
    {
        try {
            m_pTransfer->ReceiveVerdict(byLast);
        } catch (const CParallelException& e) {
            return e.m_dwError == CCableFileTransfer::kErrorReceiverFailed ? e.m_strDetail : "no verdict";
        }
        return {};
    }

    // Receives byte after byte until none comes within the port's time-out.
    long long ReceiveUntilSilent()
    {
        long long nCount = 0;
        BYTE by = 0;
        while (m_pPort->ReceiveByte(by))
            ++nCount;
        return nCount;
    }

private:
    // The protocol's steps, one by one.
    class CStepwiseTransfer : public CCableFileTransfer {
    public:
        using CCableFileTransfer::CCableFileTransfer;
        using CCableFileTransfer::ReceiveVerdict;
    };

    platform::SimulatedMachine m_machine;
    simulator::SharedCableEnd m_cable;
    std::unique_ptr<CParallelPort> m_pPort;
    std::unique_ptr<CStepwiseTransfer> m_pTransfer;
};

std::vector<std::string> Entries(const std::filesystem::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    return names;
}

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
    // Sparse: one byte more than the length field can carry, taking no room.
    const std::string strHuge = Path("huge.bin");
    WriteFile(strHuge, Bytes{});
    std::filesystem::resize_file(strHuge, 0x100000000ULL);
    const Case cases[] = {
        {{"send", strMissing, m_strSimulate}, 1, "could not send " + strMissing + ": No such file or directory"},
        {{"send", strHuge, m_strSimulate},
         1,
         "could not send " + strHuge +
             ": it is 4294967296 bytes long, more than the 4294967295 bytes a transfer can carry"},
        {{"receive", strIncoming, m_strSimulate, "--port", "2"}, 1, "could not open LPT2: No such file or directory"},
        {{"receive", strIncoming, m_strSimulate, "--wait", "2"},
         1,
         "the other end did not answer on LPT1 within 2 seconds"},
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
        EXPECT_THAT(result.strOut, testing::Not(HasSubstr("connected"))) << "refused before anyone waits";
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
                                 ": both ends of the cable are in use (processes " + strSelf + " and " + strSelf +
                                 ")\n");
}

TEST_F(TransferToolTest, SenderReportsAReceiverThatStopsAnswering)
{
    WriteFile(Path("outgoing.bin"), RandomBytes(1000, 12));
    ToolProcess sender({"send", Path("outgoing.bin"), m_strSimulate, "--wait", "20"}, m_directory / "sender");

    // The receiving PC takes ten bytes and stops.
    PartnerEnd receiver(Path("cable"));
    ASSERT_TRUE(receiver.Connect(false)) << "the sender never answered";
    Bytes firstBytes(10);
    EXPECT_TRUE(receiver.Port().ReadBytes(firstBytes.data(), 10));
    const ToolResult sent = sender.Wait();
    EXPECT_EQ(sent.nExit, 1);
    EXPECT_EQ(sent.strErr, "quorix-transfer: could not send " + Path("outgoing.bin") +
                               ": the other end did not answer within 1 second\n");
}

// On a real port with nothing plugged in the set-up handshake can pass at
// once; here the other end makes it and then sends nothing.
TEST_F(TransferToolTest, ReceiveWithNobodySendingLeavesTheFileAsItWas)
{
    const Bytes old = RandomBytes(700, 13);
    WriteFile(Path("incoming.bin"), old);
    ToolProcess receiver({"receive", Path("incoming.bin"), m_strSimulate, "--wait", "20"}, m_directory / "receiver");
    ToolResult received;
    {
        PartnerEnd silent(Path("cable"));
        ASSERT_TRUE(silent.Connect(true)) << "the receiver never answered";
        received = receiver.Wait();
    }
    EXPECT_EQ(received.nExit, 1);
    EXPECT_EQ(received.strErr, "quorix-transfer: could not receive into " + Path("incoming.bin") +
                                   ": the other end did not answer within 1 second\n");
    EXPECT_EQ(ReadFile(Path("incoming.bin")), old);
    EXPECT_THAT(Entries(m_directory.Path()),
                testing::UnorderedElementsAre("incoming.bin", "cable", "receiver.out", "receiver.err"))
        << "no partial file is left behind";
}

// The file changes its length while the tool sends it: the test, as the
// receiving PC, takes the header and the first ten bytes, by which time the
// sender has read the first 4096 of 6000, and then resizes the file before taking
// the rest. The sender cannot read on before the receiver takes the bytes it
// holds, so the change always lands at the same place.
TEST_F(TransferToolTest, SenderHoldsToTheLengthItAnnounced)
{
    struct Case {
        const char* pszName;
        long long nNewLength;
        int nExit;
        long long nContentsReceived;
        std::string strLastLine;  // on stderr when the tool fails, else on stdout
    };
    const std::string strFile = Path("outgoing.bin");
    const Case cases[] = {
        {"shrinks", 4500, 1, 4500,
         "quorix-transfer: could not send " + strFile + ": the file became shorter while it was being sent\n"},
        {"grows", 8000, 0, 6000, "sent " + strFile + ": 6000 bytes in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteFile(strFile, RandomBytes(6000, 14));
        ToolProcess sender({"send", strFile, m_strSimulate, "--wait", "20"}, m_directory / "sender");
        long long nReceived = 0;
        ToolResult sent;
        {
            PartnerEnd receiver(Path("cable"));
            ASSERT_TRUE(receiver.Connect(false)) << "the sender never answered";
            Bytes header(264 + 10);
            ASSERT_TRUE(receiver.Port().ReadBytes(header.data(), static_cast<DWORD>(header.size())));
            EXPECT_EQ(Bytes(header.begin() + 260, header.begin() + 264), (Bytes{0x70, 0x17, 0, 0})) << "6000 announced";
            std::filesystem::resize_file(strFile, static_cast<std::uintmax_t>(c.nNewLength));
            nReceived = 10 + receiver.ReceiveUntilSilent();
            if (c.nExit == 0) {
                EXPECT_TRUE(receiver.ConfirmStored());
            }
            sent = sender.Wait();
        }
        EXPECT_EQ(sent.nExit, c.nExit);
        EXPECT_EQ(nReceived, c.nContentsReceived);
        if (c.nExit != 0) {
            EXPECT_EQ(sent.strErr, c.strLastLine);
            EXPECT_THAT(sent.strOut, testing::Not(HasSubstr("sent ")));
        } else {
            EXPECT_EQ(sent.strErr, "");
            EXPECT_THAT(sent.strOut, HasSubstr(c.strLastLine));
        }
    }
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

// Whatever either end can tell before the other is waited for is said at
// once, and nothing is touched.
TEST_F(TransferToolTest, ProblemsSeenBeforeConnectingAreReportedAtOnce)
{
    std::filesystem::create_directory(Path("folder"));
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    WriteFile(Path("kept.bin"), Bytes{7, 8, 9});
    std::filesystem::permissions(Path("kept.bin"), std::filesystem::perms::owner_read);
    const std::string strLong = Path(std::string(300, 'n'));
    struct Case {
        std::vector<std::string> arguments;
        std::string strError;
    };
    const Case cases[] = {
        {{"send", Path("fifo")},
         "could not send " + Path("fifo") +
             ": it is not a regular file (a pipe or a device has no length to announce); save it into a file first "
             "and send that"},
        {{"send", "/dev/zero"}, "could not send /dev/zero: it is not a regular file"},
        {{"send", Path("folder")}, "could not send " + Path("folder") + ": it is a directory"},
        {{"receive", Path("folder")},
         "could not receive into " + Path("folder") + ": it is a directory: give a file name"},
        {{"receive", Path("fifo")}, "could not receive into " + Path("fifo") + ": it is a FIFO that nobody reads"},
        {{"receive", Path("kept.bin")},
         "could not receive into " + Path("kept.bin") +
             ": it is read-only: make it writable (chmod u+w) or choose "
             "another name"},
        {{"receive", strLong}, "could not receive into " + strLong + ": the name is too long"},
        {{"receive", Path("none/file.bin")},
         "could not receive into " + Path("none/file.bin") + ": cannot create a file in " + Path("none") +
             ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strError);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {m_strSimulate, "--wait", "20"});
        const ToolResult result = Run(arguments);
        EXPECT_EQ(result.nExit, 1);
        EXPECT_THAT(result.strErr, StartsWith("quorix-transfer: " + c.strError));
        EXPECT_EQ(result.strOut, "") << "nobody waited";
    }
    EXPECT_EQ(ReadFile(Path("kept.bin")), (Bytes{7, 8, 9}));
    EXPECT_TRUE(std::filesystem::is_fifo(Path("fifo")));
}

TEST_F(TransferToolTest, ReceiverThatCannotStoreTheFileMakesTheSenderFail)
{
    const Bytes old = RandomBytes(500, 21);
    WriteFile(Path("incoming.bin"), old);
    WriteFile(Path("outgoing.bin"), RandomBytes(20000, 22));
    // Room for 4096 bytes only, as on a disk that is full.
    ToolProcess receiver({"receive", Path("incoming.bin"), m_strSimulate}, m_directory / "receiver", 4096);
    ToolProcess sender({"send", Path("outgoing.bin"), m_strSimulate}, m_directory / "sender");
    const ToolResult sent = sender.Wait();
    const ToolResult received = receiver.Wait();
    EXPECT_EQ(received.nExit, 1);
    EXPECT_EQ(received.strErr,
              "quorix-transfer: could not receive into " + Path("incoming.bin") + ": File too large\n");
    EXPECT_EQ(sent.nExit, 1);
    EXPECT_EQ(sent.strErr, "quorix-transfer: could not send " + Path("outgoing.bin") +
                               ": the receiving end could not store it: File too large\n");
    EXPECT_THAT(sent.strOut, testing::Not(HasSubstr("sent ")));
    EXPECT_EQ(ReadFile(Path("incoming.bin")), old);
    EXPECT_THAT(Entries(m_directory.Path()),
                testing::UnorderedElementsAre("incoming.bin", "outgoing.bin", "cable", "receiver.out", "receiver.err",
                                              "sender.out", "sender.err"));
}

TEST_F(TransferToolTest, TwoEndsInTheSameRoleNeverConnect)
{
    for (const char* pszCommand : {"send", "receive"}) {
        SCOPED_TRACE(pszCommand);
        WriteFile(Path("file.bin"), Bytes{1, 2, 3});
        ToolProcess first({pszCommand, Path("file.bin"), m_strSimulate, "--wait", "3"}, m_directory / "first");
        ToolProcess second({pszCommand, Path("file.bin"), m_strSimulate, "--wait", "3"}, m_directory / "second");
        for (const ToolResult& result : {first.Wait(), second.Wait()}) {
            EXPECT_EQ(result.nExit, 1);
            EXPECT_THAT(result.strOut, testing::Not(HasSubstr("connected")));
            EXPECT_THAT(result.strErr, HasSubstr("the other end did not answer on LPT1"));
        }
        EXPECT_EQ(ReadFile(Path("file.bin")), (Bytes{1, 2, 3}));
    }
}

// Ctrl-C at either end: the end stopped says so and keeps nothing half
// done. A receiver that has the whole file tells the sender in its
// verdict; mid-file the protocol has no word for it, and the other end
// only stops hearing from the end stopped.
TEST_F(TransferToolTest, StoppedBySignalSaysSoAndTellsTheOtherEndWhereItCan)
{
    const Bytes old = RandomBytes(300, 31);
    WriteFile(Path("incoming.bin"), old);
    for (const bool bWholeFile : {true, false}) {
        SCOPED_TRACE(bWholeFile ? "the whole file in" : "mid-file");
        ToolProcess receiver({"receive", Path("incoming.bin"), m_strSimulate, "--wait", "20"},
                             m_directory / "receiver");
        PartnerEnd sender(Path("cable"));
        ASSERT_TRUE(sender.Connect(true)) << "the receiver never answered";
        // The name, a length of 200 and 100 of its bytes.
        Bytes header(264 + 100, 0);
        header[260] = 200;
        ASSERT_TRUE(sender.Port().WriteBytes(header.data(), static_cast<DWORD>(header.size())));
        ASSERT_EQ(::kill(receiver.Pid(), SIGINT), 0);
        if (bWholeFile) {
            // Well inside the receiver's time-out of a second.
            ::usleep(200000);
            const Bytes rest(100, 0);
            ASSERT_TRUE(sender.Port().WriteBytes(rest.data(), static_cast<DWORD>(rest.size())));
            EXPECT_EQ(sender.Verdict(0), "stopped by SIGINT");
        }
        const ToolResult received = receiver.Wait();
        EXPECT_EQ(received.nExit, 130);
        EXPECT_EQ(received.strErr, "quorix-transfer: stopped by SIGINT while receiving into " + Path("incoming.bin") +
                                       "; it is as it was\n");
        EXPECT_EQ(ReadFile(Path("incoming.bin")), old);
    }

    WriteFile(Path("outgoing.bin"), RandomBytes(20000, 32));
    ToolProcess sender({"send", Path("outgoing.bin"), m_strSimulate, "--wait", "20"}, m_directory / "sender");
    PartnerEnd partner(Path("cable"));
    ASSERT_TRUE(partner.Connect(false)) << "the sender never answered";
    Bytes first(300);
    ASSERT_TRUE(partner.Port().ReadBytes(first.data(), static_cast<DWORD>(first.size())));
    ASSERT_EQ(::kill(sender.Pid(), SIGTERM), 0);
    partner.ReceiveUntilSilent();
    const ToolResult sent = sender.Wait();
    EXPECT_EQ(sent.nExit, 143);
    EXPECT_EQ(sent.strErr, "quorix-transfer: stopped by SIGTERM while sending " + Path("outgoing.bin") +
                               ", so it did not arrive whole\n");
    EXPECT_THAT(sent.strOut, testing::Not(HasSubstr("sent ")));
}

// A receiver killed half-way leaves its temporary file; the next run into
// the same place takes it away.
TEST_F(TransferToolTest, KilledReceiversTemporaryFileGoesAtTheNextRun)
{
    WriteFile(Path("incoming.bin"), Bytes{4, 5, 6});
    ToolProcess receiver({"receive", Path("incoming.bin"), m_strSimulate, "--wait", "20"}, m_directory / "receiver");
    {
        PartnerEnd sender(Path("cable"));
        ASSERT_TRUE(sender.Connect(true)) << "the receiver never answered";
        Bytes header(264 + 100, 0);
        header[260] = 200;
        ASSERT_TRUE(sender.Port().WriteBytes(header.data(), static_cast<DWORD>(header.size())));
        ::kill(receiver.Pid(), SIGKILL);
        receiver.Wait();
    }
    auto hidden = [this] {
        std::vector<std::string> names;
        for (const std::string& strName : Entries(m_directory.Path())) {
            if (strName.starts_with(".quorix-"))
                names.push_back(strName);
        }
        return names;
    };
    ASSERT_EQ(hidden().size(), 1U) << "the killed receiver's file";
    const ToolResult next = Run({"receive", Path("incoming.bin"), m_strSimulate, "--wait", "1"}, "next");
    EXPECT_EQ(next.nExit, 1);
    EXPECT_THAT(hidden(), testing::IsEmpty());
    EXPECT_EQ(ReadFile(Path("incoming.bin")), (Bytes{4, 5, 6}));
}

TEST_F(TransferToolTest, OutputThatCannotBeWrittenFailsTheRun)
{
    const std::string strCommand = std::string(QUORIX_TRANSFER_TOOL) + " --help > /dev/full 2>" + Path("err");
    const int nStatus = std::system(strCommand.c_str());
    EXPECT_EQ(WEXITSTATUS(nStatus), 1);
    EXPECT_EQ(TextOf(Path("err")), "quorix-transfer: cannot write to standard output: No space left on device\n");
}
