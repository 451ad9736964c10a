// "Open Hex File" once the file is chosen: the main window reads a real file
// into its text area, clears the image and decodes it, on a simulated
// machine with every message box recorded.
#include "CommandGuard.h"
#include "FileError.h"
#include "HexText.h"
#include "QuorixTestBench.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace hextest;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// Holds pairs of files with the same stem: name.hex is the text to load and name.bin the bytes it
// must produce. A .hex without its .bin breaks the tests that run over this directory.
const std::filesystem::path kFixtureDir = QUORIX_HEX_FIXTURES;

// Binary mode keeps CR LF pairs as they are, so the result can be compared byte for byte with the
// window's text area. A file that cannot be opened gives an empty string, not an error.
std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Collects the stems of the .hex files only, so that one name leads to both files of a pair.
std::vector<std::string> FixtureNames()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kFixtureDir)) {
        if (entry.path().extension() == ".hex")
            names.push_back(entry.path().stem().string());
    }
    // directory_iterator promises no order; sorting keeps the order of the generated tests the
    // same on every machine.
    std::sort(names.begin(), names.end());
    return names;
}

QString FixturePath(const std::string& strName)
{
    return QString::fromStdString((kFixtureDir / (strName + ".hex")).string());
}

// What the fixture's .bin says the image holds after the load: its bytes
// from index 0, and 0x00 everywhere after them.
std::vector<BYTE> ImageOfFixture(const std::string& strName)
{
    const std::string strBinary = ReadBytes(kFixtureDir / (strName + ".bin"));
    std::vector<BYTE> image(strBinary.begin(), strBinary.end());
    // Pads a binary of n bytes with 0x00 from index n up to the image size. A binary larger than
    // the image would be cut here without a word.
    image.resize(kImageSize, 0x00);
    return image;
}

// What a load may change, to show that a refused one changed none of it.
struct LoaderState {
    // Copies rather than pointers into the window, so a later load cannot alter what it is
    // compared with.
    std::vector<BYTE> image;
    std::vector<BYTE> text;
    UINT nFileLength;
    UINT nLastAddress;

    // Takes the whole text area, not just the first m_nFileLength bytes, so a refused load that
    // wrote behind the earlier text is noticed too.
    explicit LoaderState(const CQuorixDlg& dlg)
        : image(dlg.m_flashImage, dlg.m_flashImage + kImageSize),
          text(dlg.m_fileText, dlg.m_fileText + CQuorixDlg::kFileTextSize),
          nFileLength(dlg.m_nFileLength),
          nLastAddress(dlg.m_nLastAddress)
    {
    }

    // Uses EXPECT throughout, so one run reports every part that changed. The three-argument
    // std::equal needs no length check, because text was copied from an array of the same size.
    void ExpectUnchangedIn(const CQuorixDlg& dlg) const
    {
        EXPECT_TRUE(ImageIs(dlg.m_flashImage, image));
        EXPECT_TRUE(std::equal(text.begin(), text.end(), dlg.m_fileText)) << "text area changed";
        EXPECT_EQ(dlg.m_nFileLength, nFileLength);
        EXPECT_EQ(dlg.m_nLastAddress, nLastAddress);
    }
};

class HexLoaderTest : public QuorixTestBench {
protected:
    // Writes strContent unchanged, without line end translation, and returns the full path. The
    // QFile closes when the function returns, which flushes its buffer before a test hands the
    // path to the loader.
    QString WriteFile(const QString& strName, const std::string& strContent)
    {
        QString strPath = m_files.filePath(strName);
        QFile file(strPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(strContent.data(), static_cast<qint64>(strContent.size()));
        return strPath;
    }

    // The range 0 to 1 with position 1 is the end state of successful loads and of those that end
    // in a decoder message; only the bar's text tells them apart. Starting from -1 makes a
    // GetRange that sets nothing fail.
    void ExpectProgressFull()
    {
        int nLower = -1;
        int nUpper = -1;
        m_pDlg->m_progress.GetRange(nLower, nUpper);
        EXPECT_EQ(nLower, 0);
        EXPECT_EQ(nUpper, 1);
        EXPECT_EQ(m_pDlg->m_progress.GetPos(), 1);
    }

    // Deletes itself with its files when the test object goes, so the file names can repeat from
    // test to test.
    QTemporaryDir m_files;
};

TEST_F(HexLoaderTest, ImageIsClearBeforeTheFirstLoad)
{
    CQuorixDlg& dlg = OpenWindow();
    EXPECT_TRUE(ImageIs(dlg.m_flashImage, std::vector<BYTE>(kImageSize, 0x00)));
    EXPECT_EQ(dlg.m_nLastAddress, 0u);
    EXPECT_EQ(dlg.m_nFileLength, 0u);
}

// The window has a HexDigitValue of its own, held here to the same expected values as the
// decoder's. The loop covers all 256 character codes, including those that are negative where char
// is signed.
TEST(WindowHexDigitValueTest, DigitsCapitalAndSmallLettersAndZeroForEverythingElse)
{
    for (int n = 0; n < 256; ++n)
        EXPECT_EQ(CQuorixDlg::HexDigitValue(static_cast<char>(n)), ExpectedDigitValue(static_cast<char>(n)))
            << "character code 0x" << std::hex << n;
}

class CommittedFixtureTest : public HexLoaderTest, public testing::WithParamInterface<std::string> {};

TEST_P(CommittedFixtureTest, LoadsExactlyItsBinary)
{
    const std::string& strName = GetParam();
    const std::vector<BYTE> expected = ImageOfFixture(strName);
    const size_t nBinarySize = std::filesystem::file_size(kFixtureDir / (strName + ".bin"));
    const std::string strHex = ReadBytes(kFixtureDir / (strName + ".hex"));
    // An empty binary would make nBinarySize - 1 below wrap round to the largest size_t.
    ASSERT_GT(nBinarySize, 0u);
    CQuorixDlg& dlg = OpenWindow();

    dlg.LoadHexFile(FixturePath(strName));

    EXPECT_TRUE(ImageIs(dlg.m_flashImage, expected));
    // The end index is the last byte's index, not a count: a binary of 100 bytes must give 99.
    EXPECT_EQ(dlg.m_nLastAddress, nBinarySize - 1);
    EXPECT_EQ(dlg.m_nFileLength, strHex.size());
    EXPECT_EQ(std::string(dlg.m_fileText, dlg.m_fileText + dlg.m_nFileLength), strHex);
    EXPECT_EQ(dlg.m_progress.GetWindowText(), QStringLiteral("Load Hex File Ok"));
    ExpectProgressFull();
    EXPECT_THAT(m_messages, IsEmpty());
}

// The names come from the directory when the tests are registered, so a new pair of files becomes
// a test without a change here.
INSTANTIATE_TEST_SUITE_P(Committed, CommittedFixtureTest, testing::ValuesIn(FixtureNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string strName = info.param;
                             // GoogleTest allows no hyphen in a test name: random2k-r16-lf becomes
                             // random2k_r16_lf. Stems that differ only in hyphen and underscore
                             // would clash.
                             std::replace(strName.begin(), strName.end(), '-', '_');
                             return strName;
                         });

// Every load clears the whole image, so nothing of a larger earlier file
// survives a smaller one, above index 1023 either; and the end index
// belongs to the new file alone.
class SecondLoadTest : public HexLoaderTest, public testing::WithParamInterface<std::pair<std::string, std::string>> {};

TEST_P(SecondLoadTest, LeavesNothingOfTheFirstFile)
{
    const auto& [strFirst, strSecond] = GetParam();
    CQuorixDlg& dlg = OpenWindow();
    dlg.LoadHexFile(FixturePath(strFirst));
    // Without bytes above index 1024 in the first file, the test could not show that the upper
    // part of the image is cleared.
    ASSERT_GT(dlg.m_nLastAddress, 1024u);

    dlg.LoadHexFile(FixturePath(strSecond));

    EXPECT_TRUE(ImageIs(dlg.m_flashImage, ImageOfFixture(strSecond)));
    EXPECT_EQ(dlg.m_nLastAddress, std::filesystem::file_size(kFixtureDir / (strSecond + ".bin")) - 1);
    EXPECT_EQ(dlg.m_progress.GetWindowText(), QStringLiteral("Load Hex File Ok"));
    EXPECT_THAT(m_messages, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SecondLoadTest,
                         testing::Values(std::pair<std::string, std::string>{"bigtable", "blink"},
                                         std::pair<std::string, std::string>{"random2k-r32-crlf", "segtable"}));

TEST_F(HexLoaderTest, SecondLoadLeavesOnlyItsOwnRecordAboveTheClearedHalf)
{
    CQuorixDlg& dlg = OpenWindow();
    dlg.LoadHexFile(FixturePath("random2k-r16-lf"));
    // Two bytes at 0x600, which is 1536, leave the rest of the image to the clearing: any other
    // byte that is not 0x00 comes from the first file.
    const QString strPath = WriteFile("high.rom", Record(kDataRecord, 0x600, {0x5A, 0x5B}) + "\n" + kEndRecord + "\n");

    dlg.LoadHexFile(strPath);

    std::vector<BYTE> expected(kImageSize, 0x00);
    expected[0x600] = 0x5A;
    expected[0x601] = 0x5B;
    EXPECT_TRUE(ImageIs(dlg.m_flashImage, expected));
    EXPECT_EQ(dlg.m_nLastAddress, 0x601u);
}

TEST_F(HexLoaderTest, DescendingRecordsEndAtTheHighestIndex)
{
    CQuorixDlg& dlg = OpenWindow();
    // The first record ends at 0x40 + 4 - 1 = 0x43 and the second at 0x01, so an end index taken
    // from the last record would be too low.
    const QString strPath = WriteFile("descending.rom", Record(kDataRecord, 0x40, {1, 2, 3, 4}) + "\r\n" +
                                                            Record(kDataRecord, 0x00, {5, 6}) + "\r\n" + kEndRecord);

    dlg.LoadHexFile(strPath);

    EXPECT_EQ(dlg.m_nLastAddress, 0x43u);
    EXPECT_EQ(dlg.m_progress.GetWindowText(), QStringLiteral("Load Hex File Ok"));
}

// A load that ends with a message leaves no image: the records before the
// fault are dropped, nothing counts as loaded, and the bar says the load
// failed instead of keeping an earlier file's "Ok".
struct FailedLoadCase {
    const char* pszName;
    // Goes in after the good records and before the end record.
    std::string strFailingRecord;
    // A part of the message that is enough to recognise it, such as the address of the record.
    std::string strMessage;
};

void PrintTo(const FailedLoadCase& c, std::ostream* pStream) { *pStream << c.pszName; }

class FailedLoadTest : public HexLoaderTest, public testing::WithParamInterface<FailedLoadCase> {};

TEST_P(FailedLoadTest, LeavesNoImageAndShowsOneMessage)
{
    const FailedLoadCase& c = GetParam();
    const std::vector<BYTE> data = PseudoRandomBytes(2048, 3);
    std::string strText = HexFile(data, 16);
    // The text holds 2048 good bytes, then the failing line, then a valid record that puts 0xEE at
    // index 0. The image must be all 0x00 afterwards, so neither the records before the fault nor
    // the one behind it may remain.
    strText.insert(strText.find(kEndRecord), c.strFailingRecord + "\r\n" + Record(kDataRecord, 0, {0xEE}) + "\r\n");
    const QString strPath = WriteFile("failing.rom", strText);
    CQuorixDlg& dlg = OpenWindow();
    dlg.LoadHexFile(FixturePath("blink"));
    // The flag has to be true first, or finding it false after the failing load would prove
    // nothing.
    ASSERT_TRUE(dlg.m_bImageLoaded);

    dlg.LoadHexFile(strPath);

    EXPECT_TRUE(ImageIs(dlg.m_flashImage, std::vector<BYTE>(kImageSize, 0x00)));
    EXPECT_EQ(dlg.m_nLastAddress, 0u);
    EXPECT_FALSE(dlg.m_bImageLoaded);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_THAT(m_messages[0].strText, HasSubstr(c.strMessage));
    // Decoder messages carry no icon, unlike the file error box with its stop icon.
    EXPECT_EQ(m_messages[0].nType & MB_ICONMASK, 0u);
    EXPECT_EQ(dlg.m_progress.GetWindowText(), QStringLiteral("Load Hex File Failed"));
    ExpectProgressFull();
}

// 0x0800 is the first index past the flash, and 16 bytes at 0x07F8 run up to 0x0807, eight too
// far. The bytes 01 00 00 00 99 add up to 0x9A and need the checksum 0x66, not FF. The 300 blanks
// exceed the 253 characters allowed between records.
const FailedLoadCase kFailedLoadCases[] = {
    {"RecordPastTheFlash", Record(kDataRecord, 0x0800, {0x99}), "0x0800"},
    {"RecordReachingPastTheFlash", Record(kDataRecord, 0x07F8, std::vector<BYTE>(16, 0x99)), "0x07F8"},
    {"ChecksumError", ":0100000099FF", kChecksumError},
    {"NoStartCodeInReach", std::string(300, ' '), kNotIntelHex},
};

INSTANTIATE_TEST_SUITE_P(Files, FailedLoadTest, testing::ValuesIn(kFailedLoadCases),
                         [](const testing::TestParamInfo<FailedLoadCase>& info) { return info.param.pszName; });

TEST_F(HexLoaderTest, NotIntelHexMessageEndsInALineFeed)
{
    CQuorixDlg& dlg = OpenWindow();
    dlg.LoadHexFile(WriteFile("text.rom", "no records here\n"));
    // Compares the whole text, because a substring match would not notice a lost line feed.
    EXPECT_THAT(MessageTexts(), ElementsAre("File not intel hex format\n"));
}

TEST_F(HexLoaderTest, LargestFileThatFitsTheTextAreaLoads)
{
    const std::vector<BYTE> data = PseudoRandomBytes(2048, 9);
    // 2048 bytes make 256 records of 27 characters, 6912 in all; line ends, the end record and
    // padding bring the text to exactly the size of the text area.
    const std::string strText = HexFile(data, 8, CQuorixDlg::kFileTextSize);
    CQuorixDlg& dlg = OpenWindow();

    dlg.LoadHexFile(WriteFile("largest.rom", strText));

    std::vector<BYTE> expected = data;
    expected.resize(kImageSize, 0x00);
    EXPECT_TRUE(ImageIs(dlg.m_flashImage, expected));
    EXPECT_EQ(dlg.m_nFileLength, CQuorixDlg::kFileTextSize);
    EXPECT_EQ(dlg.m_nLastAddress, 2047u);
    EXPECT_EQ(dlg.m_progress.GetWindowText(), QStringLiteral("Load Hex File Ok"));
    EXPECT_THAT(m_messages, IsEmpty());
}

TEST_F(HexLoaderTest, FileLargerThanTheTextAreaIsRefusedAndChangesNothing)
{
    // One character more than the largest file that loads, so the two tests pin the limit from
    // both sides.
    const std::string strText = HexFile(PseudoRandomBytes(2048, 10), 8, CQuorixDlg::kFileTextSize + 1);
    const QString strPath = WriteFile("toolarge.rom", strText);
    CQuorixDlg& dlg = OpenWindow();
    dlg.LoadHexFile(FixturePath("blink"));
    const LoaderState before(dlg);
    // A text that no load writes shows that the refusal comes before the status is touched.
    dlg.m_progress.SetWindowText(QStringLiteral("Earlier status"));

    dlg.LoadHexFile(strPath);

    before.ExpectUnchangedIn(dlg);
    EXPECT_THAT(MessageTexts(), ElementsAre(HasSubstr("9216")));
    EXPECT_EQ(dlg.m_progress.GetWindowText(), QStringLiteral("Earlier status"));
}

// Files that cannot be opened or read leave through CFileError, which the
// window's command guard reports in the file error box.
struct FileErrorCase {
    const char* pszName;
    int nErrno;
    const char* pszKind;
};

void PrintTo(const FileErrorCase& c, std::ostream* pStream) { *pStream << c.pszName; }

class FileErrorTest : public HexLoaderTest, public testing::WithParamInterface<FileErrorCase> {
protected:
    // Sets up the situation in which opening or reading fails with nErrno, and returns the path to
    // load. Call it once per test, since mkdir fails for a folder that already exists.
    QString PathFor(int nErrno)
    {
        switch (nErrno) {
        case ENOENT:
            return m_files.filePath("missing.rom");
        case EISDIR:
            EXPECT_TRUE(QDir(m_files.path()).mkdir("folder.rom"));
            return m_files.filePath("folder.rom");
        case ENOTDIR:
            // Uses a plain file as if it were a folder in the middle of the path.
            return WriteFile("plain.rom", kEndRecord) + "/inner.rom";
        default: {
            QString strPath = WriteFile("locked.rom", kEndRecord);
            // An empty permission set takes away every right, including the owner's right to read.
            EXPECT_TRUE(QFile::setPermissions(strPath, QFileDevice::Permissions()));
            return strPath;
        }
        }
    }
};

TEST_P(FileErrorTest, ReportsTheFileAndTheKindOfErrorAndChangesNothing)
{
    const FileErrorCase& c = GetParam();
    // Root may read the file whatever its permissions, so the expected error would not occur.
    if (c.nErrno == EACCES && geteuid() == 0)
        GTEST_SKIP() << "permissions do not keep root from reading";
    const QString strPath = PathFor(c.nErrno);
    CQuorixDlg& dlg = OpenWindow();
    dlg.LoadHexFile(FixturePath("blink"));
    const LoaderState before(dlg);

    try {
        // The first attempt calls the loader directly to inspect the exception itself; the second,
        // further down, goes through the guard.
        dlg.LoadHexFile(strPath);
        ADD_FAILURE() << "no CFileError thrown";
    } catch (const CFileError& e) {
        EXPECT_EQ(e.m_nErrno, c.nErrno);
        EXPECT_EQ(e.m_strFileName, strPath);
    }
    EXPECT_FALSE(CommandGuard([&] { dlg.LoadHexFile(strPath); }));

    // Two failed attempts but one message: LoadHexFile only throws, and the guard is what shows
    // the box.
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].strText, CFileError(strPath, c.nErrno).Message().toStdString());
    // The expected text above comes from CFileError itself, so the file name and the kind of error
    // are also checked on their own.
    EXPECT_THAT(m_messages[0].strText, HasSubstr(strPath.toStdString()));
    EXPECT_THAT(m_messages[0].strText, HasSubstr(c.pszKind));
    EXPECT_EQ(m_messages[0].nType & MB_ICONMASK, MB_ICONSTOP);
    before.ExpectUnchangedIn(dlg);
    // The earlier good load left the bar full at 1, so 0 shows that the failed attempts moved it
    // back.
    EXPECT_EQ(dlg.m_progress.GetPos(), 0);
}

// A missing file and a path that leads through a plain file have different error numbers but are
// reported as the same kind.
INSTANTIATE_TEST_SUITE_P(Paths, FileErrorTest,
                         testing::Values(FileErrorCase{"Missing", ENOENT, "not found"},
                                         FileErrorCase{"Folder", EISDIR, "folder"},
                                         FileErrorCase{"BelowAPlainFile", ENOTDIR, "not found"},
                                         FileErrorCase{"Unreadable", EACCES, "denied"}),
                         [](const testing::TestParamInfo<FileErrorCase>& info) { return info.param.pszName; });

}  // namespace
