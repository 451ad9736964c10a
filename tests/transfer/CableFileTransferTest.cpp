/*
 * Runs the cable file transfer over simulated ports and checks what each end throws, traces, puts
 * on the wire and leaves on the disk. The linked tests give each end a thread of its own. Some put
 * a raw port in the place of one end, to see the wire bytes or to stop in the middle of a stream,
 * and some put a HandshakeTap between port and cable to look at the files while bytes travel. The
 * lone-port tests use a stepped clock, so timeouts pass there without real waiting. A test that
 * replaces a port's cable device must put the cable's own end back before it returns.
 */
#include "TransferTestSupport.h"

#include "Errors.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

namespace {

// 260 bytes of name field and 4 of length, as WireStream lays them out. Byte 264 on the wire,
// counted from 0, is thus the first byte of the contents.
constexpr int kHeaderSize = 264;

// Passes everything between a port and its cable end, and tells when the
// port's handshake line falls for the first nibble of a byte, that is when
// that end begins a byte (counted from 0).
class HandshakeTap : public platform::CableDevice {
public:
    // The tap keeps a reference to the cable end and calls the function in the middle of a port
    // write, so the cable and whatever the function captures must outlive the tap's time on the
    // port.
    HandshakeTap(platform::CableDevice& cable, std::function<void(int nByte)> onByteStart)
        : m_cable(cable), m_onByteStart(std::move(onByteStart))
    {
    }

    void OnOutputsChanged(const platform::ConnectorOutputs& outputs) override
    {
        // Data bit 0x08 is the handshake line. It is compared with its last level, so a write that
        // changes other data bits alone does not count as a fall.
        const bool bHigh = (outputs.byData & 0x08) != 0;
        if (m_bHigh && !bHigh) {
            // A byte travels as two nibbles with one fall each, so the even falls begin a byte:
            // falls 0 and 1 belong to byte 0, fall 2 begins byte 1.
            if (m_nFalls % 2 == 0)
                m_onByteStart(m_nFalls / 2);
            ++m_nFalls;
        }
        m_bHigh = bHigh;
        // Passed on after the callback, so the other end cannot see the fall, and answer it,
        // before the callback has finished looking.
        m_cable.OnOutputsChanged(outputs);
    }

    BYTE StatusPins() override { return m_cable.StatusPins(); }

private:
    platform::CableDevice& m_cable;
    std::function<void(int)> m_onByteStart;
    bool m_bHigh = false;
    // Runs on over everything this end takes part in, the verdict after the contents included, so
    // callers must bound the byte numbers they care about.
    int m_nFalls = 0;
};

// How far this process has read or written the file (by its canonical path)
// through a descriptor it holds open on it; -1 when it holds none.
long long OpenFilePosition(const std::filesystem::path& target)
{
    // Each entry here is a link from a descriptor number to the path it was opened on, with links
    // resolved. The target must therefore be canonical, or no entry compares equal.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // Another thread may close a descriptor during the walk. With an error code the failed
        // lookup gives an empty path, which does not match, instead of an exception.
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) != target)
            continue;
        // The kernel's own offset for the descriptor stands in the first line, as "pos:" and a
        // number. It counts what was fetched from the file, whether or not it has been sent yet.
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string strKey;
        long long nPosition = -1;
        if (info >> strKey >> nPosition && strKey == "pos:")
            return nPosition;
    }
    return -1;
}

long long FileSize(const std::filesystem::path& path)
{
    // A file may be renamed or removed between being listed and being measured; that gives -1 here
    // and not an exception on a transfer thread.
    std::error_code error;
    const auto nSize = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<long long>(nSize);
}

// Everything in a directory, by name.
std::vector<std::string> Entries(const std::filesystem::path& directory)
{
    std::vector<std::string> names;
    // The order is whatever the directory yields, so a comparison with several names has to ignore
    // it.
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    return names;
}

// The size of the one file in the directory that is not among those named,
// -1 when there is none.
long long SizeOfTheOtherFile(const std::filesystem::path& directory, const std::vector<std::string>& known)
{
    // The test does not know what the receiver calls its temporary file, so it is found by leaving
    // out the known names. With more than one unknown file, the first one listed would be
    // measured.
    for (const std::string& strName : Entries(directory)) {
        if (std::find(known.begin(), known.end(), strName) == known.end())
            return FileSize(directory / strName);
    }
    return -1;
}

// A stream as it goes on the wire: name field, length, contents.
Bytes WireStream(const std::string& strName, const Bytes& contents)
{
    // Zeros fill the field behind the name. The name must fit into the 260 bytes, since the copy
    // below does not check its length.
    Bytes stream(260, 0);
    std::memcpy(stream.data(), strName.data(), strName.size());
    const DWORD dwLength = static_cast<DWORD>(contents.size());
    // Lowest byte first: a length of 5000, which is 0x1388, goes out as 0x88, 0x13, 0, 0.
    for (int nShift = 0; nShift < 32; nShift += 8)
        stream.push_back(static_cast<BYTE>(dwLength >> nShift));
    stream.insert(stream.end(), contents.begin(), contents.end());
    return stream;
}

}  // namespace

class FileTransferTest : public LinkedPortsTest {
protected:
    // Two threads poll the ports here. On a clock that steps at every reading, the polling of one
    // end would use up the time the other has for its wait.
    FileTransferTest() { m_machine.UseRealClock(); }

    ScratchDirectory m_directory;
};

// --- the set-up handshake

TEST_F(LinkedPortsTest, SetUpTimesOutWhileTheOtherEndKeepsItsLineLow)
{
    // Each clock reading moves time on by 1 ms, so the set-up's wait runs out after a number of
    // polls and without a real delay.
    m_machine.SetTickStep(1);
    // Data bit 0x08 of this port is what the other end reads as its status bit 0x40, so this holds
    // the line low that the set-up waits for.
    m_pPort2->WriteData(0x00);
    try {
        CCableFileTransfer transfer(m_pPort1.get());
        FAIL() << "the set-up must time out";
    } catch (const CParallelException& e) {
        EXPECT_EQ(e.m_dwError, platform::ERROR_TIMEOUT);
    }
    EXPECT_THAT(m_machine.TraceLines(),
                ElementsAre("Could not setup file transfer, other end busy\n", ThrowLine(platform::ERROR_TIMEOUT)));
    // The set-up raises its own line before it waits and does not take it back on failure, so an
    // end that comes later can still see it high.
    EXPECT_EQ(m_machine.PortAt(kBase1)->DataLatch(), 0x08) << "this end's line stays up";
}

TEST_F(LinkedPortsTest, SetUpPutsAnEcpPortBackInItsStandardMode)
{
    // The stepped clock turns a set-up that does not get through into a quick failure.
    m_machine.SetTickStep(1);
    // Left in byte mode with its data lines turned to input, the ECP end
    // could not drive the cable.
    m_pPort1->SetECPMode(ECPModePS2);
    // Control bit 0x20 turns the data lines to input, which byte mode permits.
    m_pPort1->WriteControl(static_cast<BYTE>(m_pPort1->ReadControl() | 0x20));
    // Raises the other end's line beforehand. The constructor runs on this one thread, so nobody
    // could answer it during the wait.
    m_pPort2->WriteData(0x08);

    CCableFileTransfer transfer(m_pPort1.get());
    EXPECT_EQ(m_pPort1->GetECPMode(), ECPModeSPP);
    // The top three bits of the extended control register hold the mode, and 000 is the standard
    // one.
    EXPECT_EQ(m_machine.PortAt(kBase1)->Ecr() & 0xE0, 0x00);
    // The latch still holds the line up after the set-up. A low level at port 2 shows that a new
    // write gets through to the cable.
    m_pPort1->WriteData(0x00);
    EXPECT_EQ(m_pPort2->ReadStatus() & 0x40, 0) << "the data lines drive the cable again";
}

TEST_F(LinkedPortsTest, SetUpLeavesTheModeOfOtherPortsAlone)
{
    m_machine.SetTickStep(1);
    // The other end's line must be up before the constructor runs, as there is no second thread to
    // raise it.
    m_pPort1->WriteData(0x08);
    m_machine.RecordAccesses(true);
    CCableFileTransfer transfer(m_pPort2.get());
    // Data, status and control lie at the base address and the two above it; the extended control
    // register of an ECP port lies far higher, at base + 0x402.
    for (const platform::PortAccess& access : m_machine.Accesses())
        EXPECT_LE(access.nAddress, kBase2 + 2) << "the standard port has no extended control register to touch";
    // The whole set-up takes a single write to the data register, the one that raises the line.
    EXPECT_EQ(DataWrites(m_machine.Accesses(), kBase2), Bytes{0x08});
}

// --- whole files between two ends

TEST_F(FileTransferTest, FilesArriveIntact)
{
    const auto source = m_directory / "source.bin";
    const auto target = m_directory / "target.bin";
    // An empty file, less than a chunk, exactly one chunk of 4096, and two chunks with one byte
    // over (2 * 4096 + 1). The size is also the seed, so a failing round can be repeated with the
    // same contents.
    for (size_t nSize : {0, 5, 4096, 8193}) {
        SCOPED_TRACE(nSize);
        const Bytes contents = RandomBytes(nSize, static_cast<unsigned>(nSize));
        WriteFile(source, contents);
        DWORD dwSent = 0;
        DWORD dwReceived = 0;
        const auto [sender, receiver] =
            Transfer([&](CCableFileTransfer& transfer) { dwSent = transfer.SendFile(source); },
                     [&](CCableFileTransfer& transfer) { dwReceived = transfer.ReceiveFile(target); });
        EXPECT_EQ(sender.error, std::nullopt);
        EXPECT_EQ(receiver.error, std::nullopt);
        EXPECT_EQ(dwSent, nSize);
        EXPECT_EQ(dwReceived, nSize);
        // Comparing the trace as well catches a failure that was reported but not thrown.
        EXPECT_THAT(sender.trace, IsEmpty());
        EXPECT_THAT(receiver.trace, IsEmpty());
        EXPECT_EQ(ReadFile(target), contents);
        EXPECT_EQ(ReadFile(source), contents) << "the file sent is left as it was";
    }
}

TEST_F(FileTransferTest, FilesGoBothWaysInTurnOverTheSameObjects)
{
    const Bytes there = RandomBytes(300, 1);
    const Bytes back = RandomBytes(200, 2);
    WriteFile(m_directory / "there.bin", there);
    WriteFile(m_directory / "back.bin", back);
    // The two PCs agree on each turn, as the calling order asks.
    std::latch turn(2);
    const auto [end1, end2] = Transfer(
        [&](CCableFileTransfer& transfer) {
            transfer.SendFile(m_directory / "there.bin");
            turn.arrive_and_wait();
            transfer.ReceiveFile(m_directory / "back-received.bin");
        },
        [&](CCableFileTransfer& transfer) {
            transfer.ReceiveFile(m_directory / "there-received.bin");
            turn.arrive_and_wait();
            transfer.SendFile(m_directory / "back.bin");
        });
    EXPECT_EQ(end1.error, std::nullopt);
    EXPECT_EQ(end2.error, std::nullopt);
    EXPECT_EQ(ReadFile(m_directory / "there-received.bin"), there);
    EXPECT_EQ(ReadFile(m_directory / "back-received.bin"), back);
}

TEST_F(FileTransferTest, OnTheWireAFileIsItsBareNameItsLengthAndItsContents)
{
    // The file lies two folders deep, so that a path sent in place of the bare name would show in
    // the name field.
    std::filesystem::create_directories(m_directory / "outer" / "inner");
    const auto source = m_directory / "outer" / "inner" / "payload.bin";
    for (size_t nSize : {0, 5}) {
        SCOPED_TRACE(nSize);
        const Bytes contents = RandomBytes(nSize, 3);
        WriteFile(source, contents);
        // The filler is not zero, so a byte that was not received cannot pass for padding or for a
        // high byte of the length.
        Bytes wire(kHeaderSize + nSize, 0xEE);
        // Both flags start at the value the checks reject, so a receiving end that fails early
        // cannot pass the test.
        BOOL bWhole = FALSE;
        BOOL bMore = TRUE;
        const auto [sender, receiver] =
            Transfer([&](CCableFileTransfer& transfer) { transfer.SendFile(source); },
                     [&](CCableFileTransfer&) {
                         bWhole = m_pPort2->ReadBytes(wire.data(), static_cast<DWORD>(wire.size()));
                         BYTE byMore = 0;
                         // Ends by timing out. The sender has to go on waiting for the verdict for
                         // longer than this, or it would report an error of its own.
                         bMore = m_pPort2->ReceiveByte(byMore);
                         // The verdict: stored, no reason.
                         const BYTE abyStored[2] = {0, 0};
                         // Without these two bytes the sender would not know that its file was
                         // stored and SendFile would fail.
                         m_pPort2->WriteBytes(abyStored, 2);
                     });
        EXPECT_EQ(sender.error, std::nullopt);
        EXPECT_TRUE(bWhole);
        EXPECT_FALSE(bMore) << "nothing follows the contents: the sender waits for the verdict";
        // "payload.bin" has 11 characters, so 249 zeros fill the field up to 260.
        EXPECT_EQ(std::string(wire.begin(), wire.begin() + 260), std::string("payload.bin") + std::string(249, '\0'));
        // Both sizes fit into the lowest byte of the length, which comes first; the other three
        // are zero.
        EXPECT_THAT(Bytes(wire.begin() + 260, wire.begin() + kHeaderSize), ElementsAre(nSize, 0, 0, 0));
        EXPECT_EQ(Bytes(wire.begin() + kHeaderSize, wire.end()), contents);
    }
}

TEST_F(FileTransferTest, ChunksOf4096AreReadBeforeAndWrittenAfterTheyTravel)
{
    const auto source = m_directory / "big.bin";
    const auto target = m_directory / "copy.bin";
    // Two full chunks and a last one of a single byte, so that each chunk border and the short
    // rest can be seen.
    const Bytes contents = RandomBytes(8193, 7);
    WriteFile(source, contents);
    WriteFile(target, Bytes{1, 2, 3});
    // At the start of each byte of the contents: how far the sender has read
    // its file and how much the receiver has written into the file beside
    // the target that takes the bytes until all are there; kept where they
    // change.
    std::vector<std::pair<int, long long>> senderRead;
    std::vector<std::pair<int, long long>> receiverWritten;
    // The receiver's verdict after the contents is no byte of them.
    auto keepChange = [&contents](std::vector<std::pair<int, long long>>& changes, int nByte, const auto& probe) {
        // The upper bound matters because the tap goes on counting: the first verdict byte would
        // arrive here as number 264 + 8193.
        if (nByte < kHeaderSize || nByte >= kHeaderSize + static_cast<int>(contents.size()))
            return;
        const long long nValue = probe();
        // Stores the offset within the contents at which a new value was first seen. Thousands of
        // equal readings in a row shrink to one entry per chunk.
        if (changes.empty() || changes.back().second != nValue)
            changes.emplace_back(nByte - kHeaderSize, nValue);
    };
    // Needed because OpenFilePosition compares with resolved paths, and the temporary directory
    // may itself be reached through a link.
    const std::filesystem::path canonicalSource = std::filesystem::canonical(source);
    // Each tap is called on the thread that drives its port and fills a vector of its own. The
    // vectors need no lock, as the test reads them after both threads have been joined.
    HandshakeTap senderTap(m_cable.End(0), [&](int nByte) {
        keepChange(senderRead, nByte, [&] { return OpenFilePosition(canonicalSource); });
    });
    HandshakeTap receiverTap(m_cable.End(1), [&](int nByte) {
        keepChange(receiverWritten, nByte, [&] {
            return SizeOfTheOtherFile(m_directory.Path(), {"big.bin", "copy.bin"});
        });
        // Offset 8192 is the last byte of the contents. Even while it travels, the target must
        // still hold its old three bytes.
        if (nByte == kHeaderSize + 8192) {
            EXPECT_EQ(ReadFile(target), (Bytes{1, 2, 3})) << "the target is replaced only at the end";
        }
    });
    m_machine.PortAt(kBase1)->Attach(&senderTap);
    m_machine.PortAt(kBase2)->Attach(&receiverTap);

    const auto [sender, receiver] = Transfer([&](CCableFileTransfer& transfer) { transfer.SendFile(source); },
                                             [&](CCableFileTransfer& transfer) { transfer.ReceiveFile(target); });
    // The taps are locals and are destroyed before the fixture closes its ports, so a port left
    // attached to one would hold a dangling pointer.
    m_machine.PortAt(kBase1)->Attach(&m_cable.End(0));
    m_machine.PortAt(kBase2)->Attach(&m_cable.End(1));

    EXPECT_EQ(sender.error, std::nullopt);
    EXPECT_EQ(receiver.error, std::nullopt);
    EXPECT_EQ(ReadFile(target), contents);
    // The first chunk is read before byte 0 leaves, the second before byte 4096, and the one byte
    // left over before byte 8192.
    EXPECT_THAT(senderRead, ElementsAre(Pair(0, 4096), Pair(4096, 8192), Pair(8192, 8193)));
    // The temporary file exists, still empty, when byte 0 begins, and grows by a chunk once that
    // chunk is complete. The write of the last byte comes after the last byte has begun, so 8193
    // does not appear.
    EXPECT_THAT(receiverWritten, ElementsAre(Pair(0, 0), Pair(4096, 4096), Pair(8192, 8192)));
    // The temporary file has taken the target's place and leaves no third name behind.
    EXPECT_THAT(Entries(m_directory.Path()), testing::UnorderedElementsAre("big.bin", "copy.bin"));
}

// The file to send changes its length once the first chunk has been read.
struct ChangingFileCase {
    const char* pszName;
    // The original is 8193 bytes long, so a larger value makes the file grow and a smaller one
    // cuts it.
    long long nNewLength;
    // Empty when the sender is expected to succeed in spite of the change.
    std::optional<DWORD> senderError;
    std::vector<std::string> senderTrace;
};

class ChangingFileTest : public FileTransferTest, public testing::WithParamInterface<ChangingFileCase> {};

TEST_P(ChangingFileTest, SenderSendsExactlyTheAnnouncedLengthOrFails)
{
    const ChangingFileCase& c = GetParam();
    const auto source = m_directory / "changing.bin";
    const auto target = m_directory / "copy.bin";
    const Bytes contents = RandomBytes(8193, 9);
    WriteFile(source, contents);
    WriteFile(target, Bytes{1, 2, 3});
    HandshakeTap senderTap(m_cable.End(0), [&](int nByte) {
        // By the start of content byte 10 the sender holds the first 4096 bytes in memory and has
        // not read the second chunk, so the change reaches the later reads alone.
        if (nByte == kHeaderSize + 10) {
            Bytes changed = contents;
            changed.resize(static_cast<size_t>(c.nNewLength), 0x99);
            // Rewrites the same file in place, so the sender's open descriptor sees the new
            // length. The sender's own thread does it, inside a port write, so no read can fall
            // between the truncation and the new contents.
            WriteFile(source, changed);
        }
    });
    m_machine.PortAt(kBase1)->Attach(&senderTap);

    DWORD dwSent = 0;
    const auto [sender, receiver] = Transfer([&](CCableFileTransfer& transfer) { dwSent = transfer.SendFile(source); },
                                             [&](CCableFileTransfer& transfer) { transfer.ReceiveFile(target); });
    m_machine.PortAt(kBase1)->Attach(&m_cable.End(0));

    EXPECT_EQ(sender.error, c.senderError);
    EXPECT_EQ(sender.trace, c.senderTrace);
    if (c.senderError) {
        // The sender stops in the middle of the contents, and the receiver notices this by its own
        // timeout.
        EXPECT_EQ(receiver.error, platform::ERROR_TIMEOUT);
        EXPECT_EQ(ReadFile(target), (Bytes{1, 2, 3})) << "the receiver keeps its old file";
    } else {
        // The length announced in the header sets the limit: of the 13193 bytes now in the file,
        // 8193 go out.
        EXPECT_EQ(dwSent, contents.size());
        EXPECT_EQ(receiver.error, std::nullopt);
        EXPECT_EQ(ReadFile(target), contents) << "bytes added on the way are not sent";
    }
    EXPECT_THAT(Entries(m_directory.Path()), testing::UnorderedElementsAre("changing.bin", "copy.bin"));
}

// The missing bytes are counted from what could still be read. Cut to 5000, the file yields 4096 +
// 904 bytes and lacks 8193 - 5000 = 3193. Cut to nothing, the 4096 bytes already in memory count,
// and 8193 - 4096 = 4097 are missing.
INSTANTIATE_TEST_SUITE_P(
    Changes, ChangingFileTest,
    testing::Values(ChangingFileCase{"Grows", 8193 + 5000, std::nullopt, {}},
                    ChangingFileCase{"ShrinksInTheSecondChunk",
                                     5000,
                                     CCableFileTransfer::kErrorFileShrank,
                                     {"The file to send ended 3193 bytes before its announced length\n",
                                      ThrowLine(CCableFileTransfer::kErrorFileShrank)}},
                    ChangingFileCase{"ShrinksToNothing",
                                     0,
                                     CCableFileTransfer::kErrorFileShrank,
                                     {"The file to send ended 4097 bytes before its announced length\n",
                                      ThrowLine(CCableFileTransfer::kErrorFileShrank)}}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(FileTransferTest, ReceivedNameIsNeverUsedAsAPath)
{
    std::filesystem::create_directory(m_directory / "inbox");
    const auto target = m_directory / "inbox" / "dest.bin";
    // Built by hand, because SendFile strips the folders and could not put such a name on the
    // wire.
    const Bytes stream = WireStream("../../escape.bin", Bytes{'a', 'b', 'c'});
    const auto [sender, receiver] =
        Transfer([&](CCableFileTransfer&) { m_pPort1->WriteBytes(stream.data(), static_cast<DWORD>(stream.size())); },
                 [&](CCableFileTransfer& transfer) { transfer.ReceiveFile(target); });
    // The raw sender does not take the verdict, and ReceiveFile must still succeed: the file is
    // complete by then.
    EXPECT_EQ(receiver.error, std::nullopt);
    EXPECT_EQ(ReadFile(target), (Bytes{'a', 'b', 'c'}));
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_directory.Path()))
        entries.push_back(entry.path());
    EXPECT_THAT(entries, testing::UnorderedElementsAre(m_directory / "inbox", target));
    // Joined to the inbox folder, the name would lead two levels up, to just outside the scratch
    // directory where the listing above does not look.
    EXPECT_FALSE(std::filesystem::exists(m_directory.Path().parent_path() / "escape.bin"));
}

// --- failures

TEST_F(FileTransferTest, ReceiverKeepsItsOldFileWhenTheNewOneStopsArriving)
{
    const Bytes stream = WireStream("whole.bin", RandomBytes(5000, 4));
    const auto target = m_directory / "old.bin";
    struct Case {
        DWORD dwSent;  // bytes of the stream that the sender gets out before it stops
        const char* pszTrace;
    };
    // The stops fall before the first byte, inside the name, between the second and third byte of
    // the length (262 = 260 + 2), and 4 bytes into the second chunk (4100 = 4096 + 4). In the last
    // case a whole chunk may already be on the disk and has to be removed again.
    for (const Case& c : {Case{0, "Failed to receive the filename\n"}, Case{100, "Failed to receive the filename\n"},
                          Case{262, "Failed to receive the file length\n"},
                          Case{kHeaderSize + 4100, "Failed to receive the file contents\n"}}) {
        for (const bool bOldFile : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.dwSent << (bOldFile ? " over an old file" : " into a new file"));
            // The round before may have left its old file, which would spoil the rounds that
            // expect an empty directory.
            std::filesystem::remove(target);
            if (bOldFile)
                WriteFile(target, Bytes{1, 2, 3});
            const auto [sender, receiver] =
                Transfer([&](CCableFileTransfer&) { m_pPort1->WriteBytes(stream.data(), c.dwSent); },
                         [&](CCableFileTransfer& transfer) { transfer.ReceiveFile(target); });
            // Port 1 writes raw bytes here and does not wait for a verdict, so its early stop is
            // no error at that end.
            EXPECT_EQ(sender.error, std::nullopt);
            EXPECT_EQ(receiver.error, platform::ERROR_TIMEOUT);
            EXPECT_THAT(receiver.trace, ElementsAre(c.pszTrace, ThrowLine(platform::ERROR_TIMEOUT)));
            if (bOldFile) {
                EXPECT_EQ(ReadFile(target), (Bytes{1, 2, 3}));
                EXPECT_THAT(Entries(m_directory.Path()), ElementsAre("old.bin")) << "nothing else is left behind";
            } else {
                EXPECT_THAT(Entries(m_directory.Path()), IsEmpty()) << "not even a partial file is left behind";
            }
        }
    }
}

TEST_F(FileTransferTest, ReceivedFileTakesTheOldOnesPlaceWithItsPermissions)
{
    const auto source = m_directory / "source.bin";
    const Bytes contents = RandomBytes(3000, 6);
    WriteFile(source, contents);
    std::filesystem::create_directory(m_directory / "inbox");
    const auto target = m_directory / "inbox" / "target.bin";
    const auto link = m_directory / "link.bin";
    WriteFile(target, Bytes{1, 2, 3});
    // Reading for others but not for the group is an unusual mix, so a newly created file is
    // unlikely to have it by default.
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                             std::filesystem::perms::others_read);
    // The link lies in another folder than its target, so a file placed beside the link and not
    // beside the target would be noticed.
    std::filesystem::create_symlink(target, link);
    const auto permissions = std::filesystem::status(target).permissions();
    struct Case {
        std::filesystem::path receiveInto;
        const char* pszName;
    };
    for (const Case& c : {Case{target, "the file"}, Case{link, "a link to it"}}) {
        SCOPED_TRACE(c.pszName);
        // Restores the old contents, so the second round cannot pass on the file the first one
        // received. Truncating in place keeps the permissions.
        WriteFile(target, Bytes{1, 2, 3});
        const auto [sender, receiver] =
            Transfer([&](CCableFileTransfer& transfer) { transfer.SendFile(source); },
                     [&](CCableFileTransfer& transfer) { transfer.ReceiveFile(c.receiveInto); });
        EXPECT_EQ(receiver.error, std::nullopt);
        EXPECT_EQ(ReadFile(target), contents);
        EXPECT_EQ(std::filesystem::status(target).permissions(), permissions);
        EXPECT_TRUE(std::filesystem::is_symlink(link)) << "a link stays a link";
        // No temporary file may remain beside the real target, through the link either.
        EXPECT_THAT(Entries(m_directory / "inbox"), ElementsAre("target.bin"));
    }
}

TEST_F(FileTransferTest, ReceiverThatCannotWriteKeepsItsFileAndTellsTheSenderWhy)
{
    const auto source = m_directory / "source.bin";
    WriteFile(source, RandomBytes(8193, 5));
    // Through a link, so that a wrongful delete would take the link only.
    const auto target = m_directory / "full";
    // Every write to /dev/full fails with ENOSPC, which gives a full disk without filling one. It
    // is a device, so it must not be replaced by a new file as a regular target is.
    std::filesystem::create_symlink("/dev/full", target);
    const auto [sender, receiver] = Transfer([&](CCableFileTransfer& transfer) { transfer.SendFile(source); },
                                             [&](CCableFileTransfer& transfer) { transfer.ReceiveFile(target); });
    EXPECT_EQ(receiver.error, static_cast<DWORD>(ENOSPC));
    EXPECT_THAT(receiver.trace,
                ElementsAre("An error occurred writing the file which was being received\n", ThrowLine(ENOSPC)));
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(target))) << "the file stays on disk";
    // The sender learns of the failure from the verdict, whose reason lets it name the system
    // error in its trace. It throws its own code, so a local ENOSPC cannot be confused with one at
    // the far end.
    EXPECT_EQ(sender.error, CCableFileTransfer::kErrorReceiverFailed);
    EXPECT_THAT(sender.trace, ElementsAre("The receiver could not store the file: No space left on device\n",
                                          ThrowLine(CCableFileTransfer::kErrorReceiverFailed)));
}

// A directory or a pipe opens for reading, but its length says nothing of
// what reading it would give.
TEST_F(FileTransferTest, WhatIsNoRegularFileIsRefusedBeforeTheHeader)
{
    const auto folder = m_directory / "folder";
    std::filesystem::create_directory(folder);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The proc entry gives the pipe's read end a path, so SendFile can open it by name like a
    // file.
    const std::string strPipe = "/proc/self/fd/" + std::to_string(fds[0]);
    for (const std::string& strSource : {folder.string(), strPipe}) {
        SCOPED_TRACE(strSource);
        Bytes header(kHeaderSize);
        // Starts as TRUE, so that FALSE can come only from the read. One byte is asked for: a
        // single one on the wire would already be wrong.
        BOOL bHeader = TRUE;
        const auto [sender, receiver] =
            Transfer([&](CCableFileTransfer& transfer) { transfer.SendFile(strSource); },
                     [&](CCableFileTransfer&) { bHeader = m_pPort2->ReadBytes(header.data(), 1); });
        EXPECT_FALSE(bHeader) << "nothing goes on the wire";
        EXPECT_EQ(sender.error, CCableFileTransfer::kErrorNotRegularFile);
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

// Two ends in the same role never both believe they are connected.
TEST_F(FileTransferTest, SetUpPairsOneSenderWithOneReceiver)
{
    using Role = CCableFileTransfer::Role;
    struct Case {
        Role first;
        Role second;
        bool bConnects;
    };
    // Opposite roles connect whichever port has which, equal roles fail, and Either accepts a
    // sender as its partner.
    for (const Case& c : {Case{Role::Sender, Role::Receiver, true}, Case{Role::Receiver, Role::Sender, true},
                          Case{Role::Sender, Role::Sender, false}, Case{Role::Receiver, Role::Receiver, false},
                          Case{Role::Either, Role::Sender, true}}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.first) << static_cast<int>(c.second));
        // Idle lines, as after a power-up: what an earlier end left latched
        // on a port would otherwise answer for it.
        m_pPort1->WriteData(0x00);
        m_pPort2->WriteData(0x00);
        // RunEnds is used directly because the set-up alone is tested; each object is destroyed as
        // soon as it is made.
        const auto [first, second] = RunEnds([&] { CCableFileTransfer transfer(m_pPort1.get(), c.first); },
                                             [&] { CCableFileTransfer transfer(m_pPort2.get(), c.second); });
        // Both ends are compared with the same flag, so a set-up that succeeds at one end only
        // fails the test.
        EXPECT_EQ(first.error == std::nullopt, c.bConnects);
        EXPECT_EQ(second.error == std::nullopt, c.bConnects);
    }
}

TEST_F(LonePortTest, FilesThatDoNotOpenAreReportedWithTheSystemError)
{
    ScratchDirectory directory;
    // Nothing on the cable reads high, so the set-up passes at once.
    CCableFileTransfer transfer(m_pPort.get());
    const std::string strMissing = (directory / "missing.bin").string();
    const std::string strUnreachable = (directory / "no-such-folder" / "file.bin").string();
    struct Case {
        bool bSend;
        std::string strPath;
        std::string strTrace;
    };
    for (const Case& c :
         {Case{true, strMissing, "Could not open the file to send, " + strMissing + "\n"},
          Case{false, strUnreachable, "Could not open the file to receive into, " + strUnreachable + "\n"}}) {
        SCOPED_TRACE(c.strPath);
        // Cleared in each round, since one transfer object serves both cases and the set-up came
        // before them.
        m_machine.ClearTrace();
        m_machine.RecordAccesses(true);
        try {
            if (c.bSend)
                transfer.SendFile(c.strPath);
            else
                transfer.ReceiveFile(c.strPath);
            FAIL() << "the transfer must throw";
        } catch (const CParallelException& e) {
            EXPECT_EQ(e.m_dwError, static_cast<DWORD>(ENOENT));
        }
        m_machine.RecordAccesses(false);
        EXPECT_THAT(m_machine.TraceLines(), ElementsAre(c.strTrace, ThrowLine(ENOENT)));
        // Holds for both directions: the local file is opened first, so a failure there does not
        // disturb the other end.
        EXPECT_THAT(m_machine.Accesses(), IsEmpty()) << "nothing goes on the wire";
    }
}

TEST_F(LonePortTest, FileTooLargeForTheLengthFieldIsRefusedBeforeAnythingIsSent)
{
    ScratchDirectory directory;
    const auto source = directory / "huge.bin";
    // Sparse: it takes no room on the disk.
    WriteFile(source, Bytes{});
    // 0x100000000 is one more than the 32-bit length field can hold; cut down to 32 bits it would
    // announce an empty file.
    std::filesystem::resize_file(source, 0x100000000ULL);
    CCableFileTransfer transfer(m_pPort.get());
    m_machine.ClearTrace();
    m_machine.RecordAccesses(true);
    try {
        transfer.SendFile(source);
        FAIL() << "the transfer must throw";
    } catch (const CParallelException& e) {
        EXPECT_EQ(e.m_dwError, CCableFileTransfer::kErrorFileTooLarge);
    }
    m_machine.RecordAccesses(false);
    EXPECT_THAT(m_machine.TraceLines(),
                ElementsAre("The file to send is too large for the length field, " + source.string() + "\n",
                            ThrowLine(CCableFileTransfer::kErrorFileTooLarge)));
    EXPECT_THAT(m_machine.Accesses(), IsEmpty()) << "nothing goes on the wire";
}

// Nothing on the cable reads high, so the set-up passes at once, as it does
// on a real port with nothing plugged in.
TEST_F(LonePortTest, AloneEitherWayTheNameTimesOut)
{
    ScratchDirectory directory;
    const auto source = directory / "source.bin";
    const auto target = directory / "target.bin";
    WriteFile(source, Bytes{1, 2, 3});
    WriteFile(target, Bytes{4, 5, 6});
    // Both directions use this one object, so the receive also shows that a failed send does not
    // prevent a later call.
    CCableFileTransfer transfer(m_pPort.get());
    struct Case {
        bool bSend;
        const char* pszTrace;
    };
    for (const Case& c :
         {Case{true, "Failed to send the filename\n"}, Case{false, "Failed to receive the filename\n"}}) {
        SCOPED_TRACE(c.pszTrace);
        m_machine.ClearTrace();
        try {
            if (c.bSend)
                transfer.SendFile(source);
            else
                transfer.ReceiveFile(target);
            FAIL() << "the transfer must time out";
        } catch (const CParallelException& e) {
            EXPECT_EQ(e.m_dwError, platform::ERROR_TIMEOUT);
        }
        EXPECT_THAT(m_machine.TraceLines(), ElementsAre(c.pszTrace, ThrowLine(platform::ERROR_TIMEOUT)));
    }
    EXPECT_EQ(ReadFile(source), (Bytes{1, 2, 3}));
    EXPECT_EQ(ReadFile(target), (Bytes{4, 5, 6})) << "a receive that got nothing leaves the file alone";
    // The receive that failed must not leave its temporary file behind either.
    EXPECT_THAT(Entries(directory.Path()), testing::UnorderedElementsAre("source.bin", "target.bin"));
}
