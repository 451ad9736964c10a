#include "PrivateProfile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void WriteFile(const QString& strPath, const QByteArray& contents)
{
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

QByteArray ReadFile(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(PrivateProfileTest, ValuesReadFromTheirLeadingDigits)
{
    QTemporaryDir dir;
    const QString strPath = dir.filePath("quorix.ini");
    WriteFile(strPath, "[Other]\nLPT PORT=9\n[Quorix]\nLPT PORT=2\nDELAY BIT=7x\ndelay byte = 12\nA=-3\nB=abc\nC=\n");
    const CPrivateProfile profile(strPath);
    struct Case {
        const char* pszKey;
        int nExpected;
    };
    for (const Case& c : {Case{"LPT PORT", 2}, Case{"DELAY BIT", 7}, Case{"DELAY BYTE", 12}, Case{"A", 0},
                          Case{"B", 0}, Case{"C", 0}, Case{"ABSENT", 42}})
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
    EXPECT_EQ(ReadFile(strPath), "; my notes\n[Quorix]\nDELAY BIT=4\nCOLOUR=blue\nLPT PORT=2\n\n[Other]\nLPT PORT=9\n");
    EXPECT_EQ(profile.GetInt("Other", "LPT PORT", 0), 9);
}

TEST(PrivateProfileTest, NewFileGetsTheSectionAndKeysWithTheirSpaces)
{
    QTemporaryDir dir;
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
