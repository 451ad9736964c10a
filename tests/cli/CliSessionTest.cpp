// quorix-cli's commands in-process, on a simulated PC with the device on
// LPT1's cable and a virtual clock: the files they read and write, the
// signature guard, one line per result or error, and the exit statuses.
#include "CliSessionFixture.h"

#include <thread>

#include <pty.h>

using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// Both files go through the same chip without a reset between them, so the second auto meets flash
// that still holds blink and passes only if its erase really clears it.
TEST_F(CliSessionTest, AutoOfAToolchainFileThenReadGivesBackTheSameBytes)
{
    for (const char* pszName : {"blink", "bigtable"}) {
        SCOPED_TRACE(pszName);
        const RunResult autoRun = Run({"auto", Fixture(std::string(pszName) + ".hex").string()});
        EXPECT_EQ(autoRun.nExit, kExitDone) << autoRun.strErr;
        EXPECT_THAT(autoRun.strOut, HasSubstr("verified"));
        const std::vector<BYTE> expected = ProgrammedFrom(ReadBinary(Fixture(std::string(pszName) + ".bin")));
        // Looks straight into the simulated flash, not through the tool, so that a mistake shared
        // by programming and reading cannot cancel itself out.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), m_device.Flash().begin()));

        const std::string strRead = PathOf(std::string(pszName) + "-read.hex");
        const RunResult readRun = Run({"read", strRead});
        EXPECT_EQ(readRun.nExit, kExitDone) << readRun.strErr;
        CMemoryImage image;
        std::string strError;
        ASSERT_TRUE(LoadHexFile(strRead, HexMemory::Flash, image, strError)) << strError;
        // The gaps of the image read back erased, as the chip's do.
        std::vector<BYTE> readBack = image.bytes;
        readBack.resize(simulator::TargetDevice::kFlashBytes, 0xFF);
        EXPECT_EQ(readBack, expected);
    }
}

// The AVR toolchain reads a file that read wrote to the bytes the chip holds.
TEST_F(CliSessionTest, ReadWritesAFileTheToolchainReadsBackToTheSameBytes)
{
    if (std::string(QUORIX_AVR_OBJCOPY).empty())
        GTEST_SKIP() << "avr-objcopy (binutils-avr) is not installed";
    ASSERT_EQ(Run({"program", Fixture("random2k-r32-lf.hex").string()}).nExit, kExitDone);
    const std::string strRead = PathOf("read.hex");
    ASSERT_EQ(Run({"read", strRead}).nExit, kExitDone);

    const std::string strBinary = PathOf("read.bin");
    const std::string strCommand =
        std::string(QUORIX_AVR_OBJCOPY) + " -I ihex -O binary '" + strRead + "' '" + strBinary + "'";
    ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
    // The binary ends at the last byte the HEX file holds, while the chip's copy runs to the end
    // of flash. Trailing erased bytes are dropped to make the two comparable; the test for empty
    // keeps back() valid on a chip that is erased throughout.
    std::vector<BYTE> chip(m_device.Flash().begin(), m_device.Flash().end());
    while (!chip.empty() && chip.back() == 0xFF)
        chip.pop_back();
    EXPECT_EQ(ReadBinary(strBinary), chip);
    // Ties the chip to the known contents of the file. Without this, a wrong program that was read
    // back faithfully would still pass the comparison above.
    EXPECT_EQ(chip, ReadBinary(Fixture("random2k-r32-lf.bin")));
}

TEST_F(CliSessionTest, InfoNamesThePartItsSignatureSelects)
{
    const RunResult design = Run({"info"});
    EXPECT_EQ(design.nExit, kExitDone);
    EXPECT_THAT(design.strOut, HasSubstr("Signature 1E 91 01: AT90S2313\n"));
    EXPECT_THAT(design.strOut, HasSubstr("Flash: 2048 bytes"));

    // The same device now answers with another signature. The second run must fail with the device
    // status, which shows that the signature is read anew by each session.
    m_device.SetSignature({0x1E, 0x92, 0x7E});
    const RunResult unknown = Run({"info"});
    EXPECT_EQ(unknown.nExit, kExitDevice);
    EXPECT_THAT(unknown.strErr, HasSubstr("signature 1E 92 7E: no part has it"));
}

// A signature no part has touches nothing, forced or not; --part takes the
// chip for a part, and then only --force goes past a signature that is not
// that part's.
TEST_F(CliSessionTest, UnknownOrMismatchedSignatureStopsEveryChange)
{
    const std::string strHex = Fixture("blink.hex").string();
    // The first record is two bytes, 2A 2B, at address 0. Its bytes add up to 02 + 2A + 2B = 57
    // hex, and the checksum A9 brings the sum to 100 hex, so the file itself is valid and only the
    // signature can stop the write.
    const std::string strEeprom = WriteText("e.hex", ":020000002A2BA9\n:00000001FF\n");
    m_device.SetSignature({0x1E, 0x93, 0x7A});
    // Plain auto makes copies, even of a returned reference, so these stay as they were whatever
    // the commands below do to the chip.
    const auto flashBefore = m_device.Flash();
    const auto eepromBefore = m_device.Eeprom();
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"erase"},
                                               {"--force", "program", strHex},
                                               {"auto", strHex},
                                               {"lock", "1"},
                                               {"eeprom-write", strEeprom},
                                               {"--part", "AT90S2313", "erase"},
                                               {"--part", "AT90S2313", "program", strHex}}) {
        SCOPED_TRACE(command.back());
        // The commands share one chip, and its flash, EEPROM and lock state are compared after
        // each of them, so a change is caught at the command that made it.
        const RunResult result = Run(command);
        EXPECT_EQ(result.nExit, kExitDevice);
        EXPECT_THAT(result.strErr, HasSubstr("signature 1E 93 7A"));
        EXPECT_THAT(result.strErr, HasSubstr("nothing was changed"));
        EXPECT_EQ(m_device.Flash(), flashBefore);
        EXPECT_EQ(m_device.Eeprom(), eepromBefore);
        EXPECT_EQ(m_device.Lock(), simulator::LockState::Unlocked);
    }

    // The same signature and file as the refused program command above; the added --force alone
    // turns the refusal into a warning.
    const RunResult forced = Run({"--part", "AT90S2313", "--force", "program", strHex});
    EXPECT_EQ(forced.nExit, kExitDone) << forced.strErr;
    EXPECT_THAT(forced.strErr, HasSubstr("warning: signature 1E 93 7A is not the AT90S2313's 1E 91 01"));
    EXPECT_NE(m_device.Flash()[0], 0xFF);
}

struct FailureCase {
    const char* pszName;
    std::vector<std::string> arguments;
    // Called just before the command to bring the failure about. It is an empty lambda where the
    // arguments or the chip's contents are enough.
    std::function<void(CliSessionTest&)> arrange;
    int nExit;
    // Looked for as a substring of the error output, so it can be just the start of a line, such
    // as "LPT1: ".
    const char* pszLine;
};

TEST_F(CliSessionTest, FailuresEndWithOneLineAndTheirStatus)
{
    const std::string strBlink = Fixture("blink.hex").string();
    const FailureCase cases[] = {
        {"no device on the cable",
         {"erase"},
         [](CliSessionTest& t) { t.m_machine.PortAt(kLpt1)->Attach(nullptr); },
         kExitDevice,
         "device not responding on LPT1"},
        {"port held by another program",
         {"erase"},
         [](CliSessionTest& t) { t.m_machine.SetLptDevice(1, platform::SimulatedMachine::LptDevice::Busy); },
         kExitPort,
         "LPT1: "},
        {"port that does not exist", {"--port", "3", "info"}, [](CliSessionTest&) {}, kExitPort, "LPT3: "},
        {"not blank", {"blank"}, [](CliSessionTest&) {}, kExitCheckFailed, "not blank: flash byte 0x0000 reads 0x11"},
        {"verify against another file",
         {"verify", strBlink},
         [](CliSessionTest&) {},
         kExitCheckFailed,
         "verify error at 0x0000: read 0x11, expected"},
        {"missing file",
         {"program", "/nonexistent/x.hex"},
         [](CliSessionTest&) {},
         kExitUsage,
         "/nonexistent/x.hex: No such file or directory"},
    };
    // Puts 0x11 at address 0, the byte that the blank and verify cases expect to read. Both erase
    // cases come earlier in the table and have to fail without touching the chip, or this byte
    // would be gone by then.
    ASSERT_EQ(Run({"program", WriteText("one.hex", ":0100000011EE\n:00000001FF\n")}).nExit, kExitDone);
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        c.arrange(*this);
        const RunResult result = Run(c.arguments);
        EXPECT_EQ(result.nExit, c.nExit);
        EXPECT_THAT(result.strErr, HasSubstr(c.pszLine));
        // Beside the phases it reached, one line of its own.
        size_t nErrors = 0;
        // Counts the tool's own prefix instead of lines, because the phases reached before the
        // failure are written to the same stream without it.
        for (size_t nAt = result.strErr.find("quorix-cli: "); nAt != std::string::npos;
             nAt = result.strErr.find("quorix-cli: ", nAt + 1))
            ++nErrors;
        EXPECT_EQ(nErrors, 1u) << result.strErr;
        // Undoes both kinds of arrangement after each case, whichever was used, so the next one
        // starts with the device attached and LPT1 available.
        m_machine.PortAt(kLpt1)->Attach(&m_device);
        m_machine.SetLptDevice(1, platform::SimulatedMachine::LptDevice::Available);
    }
}

TEST_F(CliSessionTest, BadHexFileIsRefusedNamingItsLineBeforeThePortIsTouched)
{
    const std::string strBad = WriteText("bad.hex", ":0400000001020304F2\n:0400040005060708E0\n:00000001FF\n");
    // Recording starts before the run, so an empty list afterwards means the file was rejected
    // before even the signature was read.
    m_machine.RecordAccesses(true);
    const RunResult result = Run({"program", strBad});
    EXPECT_EQ(result.nExit, kExitUsage);
    EXPECT_THAT(result.strErr, HasSubstr("bad.hex line 2: checksum error"));
    EXPECT_THAT(m_machine.Accesses(), IsEmpty());
}

TEST_F(CliSessionTest, EepromWriteThenReadRoundTrips)
{
    // Bytes at 0, 1 and 127; the rest of the EEPROM stays erased.
    const std::string strIn = WriteText("in.hex", ":020000002A2BA9\n:01007F005A26\n:00000001FF\n");
    const RunResult write = Run({"eeprom-write", strIn});
    EXPECT_EQ(write.nExit, kExitDone) << write.strErr;
    EXPECT_THAT(write.strOut, HasSubstr("Wrote and verified 3 EEPROM bytes"));
    // The two ends of the EEPROM: the first byte comes from the record at address 0, the last from
    // the one at 7F hex, which is 127.
    EXPECT_EQ(m_device.Eeprom()[0], 0x2A);
    EXPECT_EQ(m_device.Eeprom()[127], 0x5A);

    const std::string strOut = PathOf("out.hex");
    const RunResult read = Run({"eeprom-read", strOut});
    EXPECT_EQ(read.nExit, kExitDone) << read.strErr;
    CMemoryImage image;
    std::string strError;
    ASSERT_TRUE(LoadHexFile(strOut, HexMemory::Eeprom, image, strError)) << strError;
    // Byte 127 was written, so the image reaches the last cell whether or not erased bytes at the
    // end are left out. The size must be settled first, as std::equal below takes it for granted
    // that the image is as long as the EEPROM.
    ASSERT_EQ(image.Size(), 128u);
    EXPECT_TRUE(std::equal(m_device.Eeprom().begin(), m_device.Eeprom().end(), image.bytes.begin()));

    // Address 80 hex is 128, one past the last cell. The checksum is right (01 + 80 + 11 is 92
    // hex, plus 6E is 100), so the range is the sole reason to refuse the file.
    const RunResult far = Run({"eeprom-write", WriteText("far.hex", ":01008000116E\n:00000001FF\n")});
    EXPECT_EQ(far.nExit, kExitUsage);
    EXPECT_THAT(far.strErr, HasSubstr("EEPROM has 128 bytes (0-127)"));
}

TEST_F(CliSessionTest, OutsideATerminalEachPhaseIsOneLineAndQuietPrintsNothing)
{
    const std::string strBlink = Fixture("blink.hex").string();
    const RunResult normal = Run({"auto", strBlink});
    // Compares the whole stream, so an extra line or a progress bar redrawn into a file would fail
    // here. Run collects the output in temporary files, which are not terminals.
    EXPECT_EQ(normal.strErr, "Read Signature...\nErase...\nBlank Check...\nProgram Flash...\nVerfy Flash...\n");
    const RunResult quiet = Run({"--quiet", "auto", strBlink});
    EXPECT_EQ(quiet.nExit, kExitDone);
    EXPECT_THAT(quiet.strOut, IsEmpty());
    EXPECT_THAT(quiet.strErr, IsEmpty());
}

// On a terminal the progress line is redrawn in place and cleared before
// the result, so the result never lands behind a bar.
TEST_F(CliSessionTest, OnATerminalTheProgressLineMakesWayForTheResult)
{
    int nMaster = -1;
    int nSlave = -1;
    // A pseudo-terminal makes the session see a real terminal on the slave side, while the test
    // reads from the master side what a user would see.
    ASSERT_EQ(::openpty(&nMaster, &nSlave, nullptr, nullptr, nullptr), 0);
    std::string strScreen;
    // The terminal must be read while the run writes, or a full buffer
    // would stop it.
    std::thread reader([&] {
        char chBuffer[4096];
        ssize_t nRead = 0;
        // Once the slave side is closed, Linux ends the reading with an error instead of a count
        // of zero; the comparison stops the loop on either.
        while ((nRead = ::read(nMaster, chBuffer, sizeof chBuffer)) > 0)
            strScreen.append(chBuffer, static_cast<size_t>(nRead));
    });
    std::FILE* pTerminal = ::fdopen(nSlave, "w");
    CCliOptions options;
    std::string strError;
    const std::string strHex = Fixture("blink.hex").string();
    const char* argv[] = {"quorix-cli", "auto", strHex.c_str()};
    ASSERT_EQ(options.Parse(3, argv, strError), CCliOptions::Outcome::Run);
    // Results and progress go to one stream, so the screen text keeps the order in which they were
    // written.
    CCliSession session(options, {"1", 1, 1}, pTerminal, pTerminal);
    EXPECT_EQ(session.Run(), kExitDone);
    // Closing the stream also closes nSlave, which ends the reader's loop. It must come before the
    // join, which would otherwise wait forever, and strScreen is looked at only after the join, so
    // it needs no lock.
    std::fclose(pTerminal);
    reader.join();
    ::close(nMaster);

    EXPECT_THAT(strScreen, HasSubstr("Program Flash"));
    EXPECT_THAT(strScreen, HasSubstr("100% [########################]"));
    const size_t nResult = strScreen.find("Erased, blank checked");
    ASSERT_NE(nResult, std::string::npos);
    // The sequence is four characters long: carriage return, escape, bracket and K, which clears
    // the line. Its last occurrence must start exactly four before the result, leaving no room for
    // anything between them.
    EXPECT_EQ(strScreen.rfind("\r\x1b[K", nResult), nResult - 4) << "the bar is not cleared right before the result";
}

// The command line itself: what is refused before anything runs.
TEST(CliOptionsTest, RefusesWhatItCannotRun)
{
    struct Case {
        std::vector<const char*> argv;
        const char* pszError;
    };
    // The first element stands for the program's name, so "q" alone is an empty command line. For
    // --bit and --byte the values lie just outside the range on either side, 0 and 11.
    const Case cases[] = {
        {{"q"}, "no command given"},
        {{"q", "flash"}, "unknown command 'flash'"},
        {{"q", "program"}, "program needs a FILE"},
        {{"q", "erase", "x"}, "erase takes no FILE"},
        {{"q", "lock", "3"}, "lock takes 1 or 2"},
        {{"q", "--port", "4", "info"}, "--port takes 1, 2 or 3"},
        {{"q", "--bit=0", "info"}, "--bit takes a whole number from 1 to 10, not '0'"},
        {{"q", "--byte", "11", "info"}, "--byte takes a whole number from 1 to 10, not '11'"},
        {{"q", "--byte"}, "--byte needs a value"},
        {{"q", "--fast", "info"}, "unknown option --fast"},
        {{"q", "read", "a", "b"}, "unexpected argument 'b'"},
    };
    // Options are made anew for each case, so nothing parsed from one command line can carry over
    // into the next.
    for (const Case& c : cases) {
        CCliOptions options;
        std::string strError;
        EXPECT_EQ(options.Parse(static_cast<int>(c.argv.size()), c.argv.data(), strError), CCliOptions::Outcome::Error);
        EXPECT_THAT(strError, HasSubstr(c.pszError));
    }
    CCliOptions options;
    std::string strError;
    // Mixes the two ways of giving a value, "--port=2" and "--bit 3", and uses 10, the highest
    // delay accepted. The count passed to Parse must match these nine elements.
    const char* argv[] = {"q", "--port=2", "--bit", "3", "--byte=10", "--force", "--quiet", "lock", "2"};
    ASSERT_EQ(options.Parse(9, argv, strError), CCliOptions::Outcome::Run);
    EXPECT_EQ(options.m_strPort, "2");
    EXPECT_EQ(options.m_nDelayBit, 3u);
    EXPECT_EQ(options.m_nDelayByte, 10u);
    EXPECT_TRUE(options.m_bForce && options.m_bQuiet && !options.m_bSimulate);
    EXPECT_EQ(options.m_strArgument, "2");
}

// A port quorix-cli cannot use (this PC has LPT1 and LPT2, no LPT3): the
// error names the port and says what there is to choose from, on one port
// and, each line marked with its port, on several at once; the phases of
// the ports that ran stay out of the errors.
constexpr const char* kNoLpt3 =
    "No such file or directory\n"
    "  LPT3 does not exist\n"
    "  The parallel ports of this PC:\n"
    "  LPT1 at 0x378\n"
    "  LPT2 at 0x278\n";

TEST_F(CliSessionTest, MissingPortIsNamedWithWhatToChoose)
{
    const RunResult one = Run({"--port", "3", "info"});
    EXPECT_EQ(one.nExit, kExitPort);
    // Equality on the whole error output also shows that no phase was started on a port that could
    // not be opened.
    EXPECT_EQ(one.strErr, std::string("quorix-cli: LPT3: ") + kNoLpt3);

    const RunResult several = Run({"--port", "1,3", "info"});
    EXPECT_EQ(several.nExit, kExitPort);
    EXPECT_EQ(several.strErr,
              "LPT3: quorix-cli: LPT3: No such file or directory\n"
              "LPT3:   LPT3 does not exist\n"
              "LPT3:   The parallel ports of this PC:\n"
              "LPT3:   LPT1 at 0x378\n"
              "LPT3:   LPT2 at 0x278\n");
    // LPT1 finishes its command although LPT3 failed; the exit status still reports the failure,
    // and each result line carries the port it belongs to.
    EXPECT_TRUE(several.strOut.starts_with("LPT1: Signature 1E 91 01: AT90S2313\n")) << several.strOut;
}

TEST_F(CliSessionTest, SeveralPortsKeepEachErrorWholeAndNoPhases)
{
    const std::string strHex = WriteText("one.hex", ":0100000011EE\n:00000001FF\n");
    // LPT3 is named first and does not exist, LPT1 has the device, and LPT2 exists with nothing
    // attached, so one run meets two different failures and a success. The errors are expected in
    // the order in which the ports were named.
    const RunResult run = Run({"--port", "3,1,2", "program", strHex});
    EXPECT_EQ(run.nExit, kExitDevice) << "the worst: nothing answers on LPT2";
    const std::string strLpt3 =
        "LPT3: quorix-cli: LPT3: No such file or directory\n"
        "LPT3:   LPT3 does not exist\n"
        "LPT3:   The parallel ports of this PC:\n"
        "LPT3:   LPT1 at 0x378\n"
        "LPT3:   LPT2 at 0x278\n";
    // An ASSERT, because substr on the next line throws if the output is shorter than this text.
    ASSERT_EQ(run.strErr.substr(0, strLpt3.size()), strLpt3);
    const std::string strRest = run.strErr.substr(strLpt3.size());
    EXPECT_EQ(strRest.rfind("LPT2: quorix-cli: device not responding on LPT2: ", 0), 0u) << strRest;
    // The first line break being the last character means there is exactly one line. For an empty
    // string both sides would be npos, which is why the check of the prefix above is needed too.
    EXPECT_EQ(strRest.find('\n'), strRest.size() - 1) << "one line: " << strRest;
    EXPECT_EQ(run.strOut, "LPT1: Programmed and verified 1 bytes from " + strHex + ".\n");
}

}  // namespace
