/*
 * Checks how CPrivateProfile reads and changes an ini file, mostly by comparing the whole file
 * with the exact bytes expected. The tests work in temporary directories of their own: they lay
 * down a file with WriteFile, go through the profile's getters and writers, and look at the result
 * with ReadFile, which bypasses the profile. Expected values are paired with a default that
 * differs wherever a missing entry must not be mistaken for one that was read. Two tests change
 * state that outlives a file, the thread's file-system user and XDG_CONFIG_HOME, and both put it
 * back before they go on to their last checks.
 */
#include "PrivateProfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Opening without the Text flag keeps line ends as given, and WriteOnly empties a file that
// exists. A failed ASSERT leaves this helper but not the test that called it.
void WriteFile(const QString& strPath, const QByteArray& contents)
{
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// A file that cannot be opened gives the same empty array as an empty file, so compare with
// contents that are not empty.
QByteArray ReadFile(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes a profile unreadable to this thread. Permissions do not stop root,
// so when running as root the file and its directory are given to an
// unprivileged user and this thread's file accesses run as that user (the
// file-system user id, which drops root's override for this thread only)
// until the object goes.
class UnreadableProfile {
public:
    static constexpr uid_t kUser = 65534;

    UnreadableProfile(const QString& strDirectory, const QString& strFile)
    {
        m_bRoot = ::geteuid() == 0;
        if (m_bRoot) {
            // The directory changes hands too, so the unprivileged user can still reach and create
            // files in it. What then stops a read is the file's own mode and not a closed
            // directory.
            m_bReady = ::chown(QFile::encodeName(strDirectory).constData(), kUser, kUser) == 0 &&
                       ::chown(QFile::encodeName(strFile).constData(), kUser, kUser) == 0;
        }
        // Without root nothing was chown'ed and m_bReady is still false, hence the test of
        // m_bRoot. The mode is changed while the thread still has root's file access.
        m_bReady = (!m_bRoot || m_bReady) && ::chmod(QFile::encodeName(strFile).constData(), 0) == 0;
        if (m_bReady && m_bRoot) {
            ::setfsuid(kUser);
            // setfsuid reports no error, it answers the previous id. A second call with the
            // invalid id -1 changes nothing and so tells which id is in force now.
            m_bReady = ::setfsuid(static_cast<uid_t>(-1)) == static_cast<int>(kUser);
        }
    }
    // Gives back the thread's file access but not the file's owner or mode, so the test has to
    // make the file readable again itself.
    ~UnreadableProfile()
    {
        if (m_bRoot)
            ::setfsuid(0);
    }
    // A copy's destructor would give root's access back while the first object still counts on it
    // being gone.
    UnreadableProfile(const UnreadableProfile&) = delete;
    UnreadableProfile& operator=(const UnreadableProfile&) = delete;

    // When false, the file may still be readable and a test that relies on it must skip.
    bool Ready() const { return m_bReady; }

private:
    bool m_bRoot = false;
    bool m_bReady = false;
};

}  // namespace

TEST(PrivateProfileTest, ValuesReadFromTheirLeadingDigits)
{
    QTemporaryDir dir;
    const QString strPath = dir.filePath("quorix.ini");
    // The same key stands in [Other] first with 9, so a lookup that ignored sections would show.
    // "delay byte = 12" adds lower case and spaces around the equals sign.
    WriteFile(strPath, "[Other]\nLPT PORT=9\n[Quorix]\nLPT PORT=2\nDELAY BIT=7x\ndelay byte = 12\nA=-3\nB=abc\nC=\n");
    const CPrivateProfile profile(strPath);
    struct Case {
        const char* pszKey;
        int nExpected;
    };
    // The default of 42 is for a key that is absent. One that is there but has no leading digits
    // gives 0, as -3, abc and the empty value do, while 7x gives 7.
    for (const Case& c : {Case{"LPT PORT", 2}, Case{"DELAY BIT", 7}, Case{"DELAY BYTE", 12}, Case{"A", 0}, Case{"B", 0},
                          Case{"C", 0}, Case{"ABSENT", 42}})
        EXPECT_EQ(profile.GetInt("Quorix", c.pszKey, 42), c.nExpected) << c.pszKey;
    EXPECT_EQ(profile.GetInt("Missing", "LPT PORT", 5), 5);
    EXPECT_EQ(CPrivateProfile(dir.filePath("none.ini")).GetInt("Quorix", "LPT PORT", 0), 0);
}

TEST(PrivateProfileTest, WritingChangesOneKeyAndKeepsEveryOtherLine)
{
    QTemporaryDir dir;
    const QString strPath = dir.filePath("quorix.ini");
    WriteFile(strPath, "; my notes\n[Quorix]\nDELAY BIT=3\nCOLOUR=blue\n\n[Other]\nLPT PORT=9\n");
    const CPrivateProfile profile(strPath);
    ASSERT_TRUE(profile.WriteInt("Quorix", "LPT PORT", 2));
    ASSERT_TRUE(profile.WriteInt("Quorix", "DELAY BIT", 4));
    // DELAY BIT is replaced where it stands. LPT PORT is new to [Quorix] and goes after the
    // section's last entry, before the blank line, although [Other] has a key of that name.
    EXPECT_EQ(ReadFile(strPath), "; my notes\n[Quorix]\nDELAY BIT=4\nCOLOUR=blue\nLPT PORT=2\n\n[Other]\nLPT PORT=9\n");
    EXPECT_EQ(profile.GetInt("Other", "LPT PORT", 0), 9);
}

TEST(PrivateProfileTest, NewFileGetsTheSectionAndKeysWithTheirSpaces)
{
    QTemporaryDir dir;
    // Neither new-account nor .config exists yet, so the first write has to create both
    // directories.
    const QString strPath = dir.filePath("new-account/.config/quorix.ini");
    const CPrivateProfile profile(strPath);
    ASSERT_TRUE(profile.WriteInt("Quorix", "DELAY BYTE", 1));
    ASSERT_TRUE(profile.WriteInt("Quorix", "LPT PORT", 3));
    EXPECT_EQ(ReadFile(strPath), "[Quorix]\nDELAY BYTE=1\nLPT PORT=3\n");
}

TEST(PrivateProfileTest, UnwritablePlaceFailsQuietlyAndLeavesNothing)
{
    // A path below a regular file can never be created, even by root.
    QTemporaryDir dir;
    WriteFile(dir.filePath("file"), "x");
    const CPrivateProfile profile(dir.filePath("file/quorix.ini"));
    EXPECT_FALSE(profile.WriteInt("Quorix", "LPT PORT", 1));
    EXPECT_EQ(profile.GetInt("Quorix", "LPT PORT", 0), 0);
    EXPECT_EQ(ReadFile(dir.filePath("file")), "x");
}

struct LineBytesCase {
    const char* pszName;
    QByteArray before;
    // Written in this order through one profile object; new keys end up in the file in the same
    // order.
    std::vector<std::pair<const char*, int>> writes;  // to section Quorix
    QByteArray after;
};

class PrivateProfileBytesTest : public testing::TestWithParam<LineBytesCase> {};

TEST_P(PrivateProfileBytesTest, LinesKeepTheirBytesAndTheFileItsLineEnds)
{
    QTemporaryDir dir;
    const QString strPath = dir.filePath("quorix.ini");
    WriteFile(strPath, GetParam().before);
    const CPrivateProfile profile(strPath);
    for (const auto& [pszKey, nValue] : GetParam().writes)
        ASSERT_TRUE(profile.WriteInt("Quorix", pszKey, nValue));
    EXPECT_EQ(ReadFile(strPath), GetParam().after);
    // The default of -1 is none of the values written, so a key that cannot be found again fails.
    for (const auto& [pszKey, nValue] : GetParam().writes)
        EXPECT_EQ(profile.GetInt("Quorix", pszKey, -1), nValue) << pszKey;
}

// The cases pin which bytes may change. In "[Quorix]\r\nA=1" adding B=2 first ends the open line
// with the file's own \r\n, giving "A=1\r\nB=2\r\n", whereas replacing A in "[Quorix]\nA=1" gives
// "A=7" with still no line end.
INSTANTIATE_TEST_SUITE_P(
    Files, PrivateProfileBytesTest,
    testing::Values(LineBytesCase{"CrlfStaysCrlf",
                                  "; notes\r\n[Quorix]\r\nDELAY BIT=3\r\n\r\n[Other]\r\nX=1\r\n",
                                  {{"DELAY BIT", 4}, {"LPT PORT", 2}},
                                  "; notes\r\n[Quorix]\r\nDELAY BIT=4\r\nLPT PORT=2\r\n\r\n[Other]\r\nX=1\r\n"},
                    LineBytesCase{"NewSectionInACrlfFile",
                                  "; notes\r\n",
                                  {{"LPT PORT", 1}},
                                  "; notes\r\n[Quorix]\r\nLPT PORT=1\r\n"},
                    LineBytesCase{"BytesThatAreNoText",
                                  "; caf\xe9 \xff\xfe\n[Quorix]\nNAME=\x80\xc3 \t \nLPT PORT=1\n",
                                  {{"LPT PORT", 3}},
                                  "; caf\xe9 \xff\xfe\n[Quorix]\nNAME=\x80\xc3 \t \nLPT PORT=3\n"},
                    LineBytesCase{"LoneCarriageReturnsAndTrailingSpaces",
                                  "[Quorix]\nA=1 \r \nLPT PORT=1\n",
                                  {{"LPT PORT", 2}},
                                  "[Quorix]\nA=1 \r \nLPT PORT=2\n"},
                    LineBytesCase{"LastLineWithoutLineEndGetsOneWhenALineFollows",
                                  "[Quorix]\r\nA=1",
                                  {{"B", 2}},
                                  "[Quorix]\r\nA=1\r\nB=2\r\n"},
                    LineBytesCase{"ReplacedLastLineStaysWithoutLineEnd", "[Quorix]\nA=1", {{"A", 7}}, "[Quorix]\nA=7"}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(PrivateProfileTest, ProfileThatCannotBeReadIsNeverWrittenOver)
{
    QTemporaryDir dir;
    const QString strPath = dir.filePath("quorix.ini");
    const QByteArray contents = "[Quorix]\nLPT PORT=2\nDELAY BIT=5\n";
    WriteFile(strPath, contents);
    {
        // Lives in a block of its own so that its destructor restores file access before the
        // checks that follow.
        const UnreadableProfile unreadable(dir.path(), strPath);
        if (!unreadable.Ready())
            GTEST_SKIP() << "this system lets no file be made unreadable to this process";
        const CPrivateProfile profile(strPath);
        EXPECT_EQ(profile.GetInt("Quorix", "LPT PORT", 9), 9);
        // The directory is still writable here, so a new file could take the old one's place. The
        // write has to be refused because the old lines could not be read and would be lost.
        EXPECT_FALSE(profile.WriteInt("Quorix", "DELAY BYTE", 3));
    }
    ASSERT_TRUE(QFile::setPermissions(strPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(ReadFile(strPath), contents);
    // Hidden is asked for because a temporary file may have a name that starts with a dot, which a
    // plain listing leaves out.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"quorix.ini"})
        << "no temporary file is left behind";
}

TEST(PrivateProfileTest, DefaultPathIsTheWindowsProfileWhicheverProgramAsks)
{
    QTemporaryDir dir;
    // The optional keeps a variable that was not set apart from one set to an empty value, so that
    // each can be restored as it was.
    const std::optional<QByteArray> old =
        qEnvironmentVariableIsSet("XDG_CONFIG_HOME") ? std::optional(qgetenv("XDG_CONFIG_HOME")) : std::nullopt;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    // Taken while the variable points to dir. The check waits until the environment is restored,
    // so a failure cannot leak the setting into other tests.
    const QString strPath = DefaultProfilePath();
    if (old)
        qputenv("XDG_CONFIG_HOME", *old);
    else
        qunsetenv("XDG_CONFIG_HOME");
    // This program is test_app, not quorix.
    EXPECT_EQ(strPath, dir.filePath("quorix.ini"));
}

TEST(PrivateProfileTest, StringsKeepTheirEqualsSignsAndSectionsListTheirEntries)
{
    QTemporaryDir dir;
    const QString strPath = dir.filePath("quorix.ini");
    WriteFile(strPath,
              "[Quorix]\nLPT PORT=1\n\n[Cables]\n; my bench\nbench = reset=3,sck=2,mosi=1,miso=10\n\n[Other]\nx=1\n");
    const CPrivateProfile profile(strPath);
    ASSERT_TRUE(profile.WriteString("Quorix", "CABLE", "stk200"));
    // The value has equals signs of its own, so the line reads "mine=reset=~4,..." and must be
    // split at the first one: key mine, value from "reset=" on.
    ASSERT_TRUE(profile.WriteString("Cables", "mine", "reset=~4,sck=3,mosi=2,miso=10"));

    EXPECT_EQ(profile.GetString("Quorix", "cable", "none"), "stk200");
    EXPECT_EQ(profile.GetString("Quorix", "MISSING", "none"), "none");
    EXPECT_EQ(profile.GetInt("Quorix", "LPT PORT", 0), 1);
    // In file order, without the comment line and without the spaces around "bench =". The file
    // itself keeps those spaces, as the last check shows.
    const QList<QPair<QString, QString>> expected = {{"bench", "reset=3,sck=2,mosi=1,miso=10"},
                                                     {"mine", "reset=~4,sck=3,mosi=2,miso=10"}};
    EXPECT_EQ(profile.Entries("Cables"), expected);
    EXPECT_TRUE(profile.Entries("Nowhere").isEmpty());
    EXPECT_EQ(ReadFile(strPath),
              "[Quorix]\nLPT PORT=1\nCABLE=stk200\n\n[Cables]\n; my bench\nbench = "
              "reset=3,sck=2,mosi=1,miso=10\nmine=reset=~4,sck=3,mosi=2,miso=10\n\n[Other]\nx=1\n");
}
