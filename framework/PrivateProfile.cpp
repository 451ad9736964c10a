#include "PrivateProfile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <climits>
#include <optional>

namespace {

// A line as it stands in the file: its bytes, and the line end that follows
// them ("\r\n", "\n", or nothing after the last line).
struct ProfileLine {
    QByteArray text;
    QByteArray end;

    // For matching keys and sections only; the bytes are what is written.
    QString Decoded() const { return QString::fromLocal8Bit(text); }
};

using ProfileLines = QList<ProfileLine>;

ProfileLines SplitLines(const QByteArray& contents)
{
    ProfileLines lines;
    qsizetype nStart = 0;
    while (nStart < contents.size()) {
        const qsizetype nNewline = contents.indexOf('\n', nStart);
        if (nNewline < 0) {
            lines.append({contents.mid(nStart), QByteArray()});
            break;
        }
        const bool bCarriageReturn = nNewline > nStart && contents[nNewline - 1] == '\r';
        const qsizetype nTextEnd = bCarriageReturn ? nNewline - 1 : nNewline;
        lines.append({contents.mid(nStart, nTextEnd - nStart), bCarriageReturn ? "\r\n" : "\n"});
        nStart = nNewline + 1;
    }
    return lines;
}

// The file's lines; none for a file that does not exist, nothing at all for
// one that exists but cannot be read or is not one to read (and then, in
// *pstrWhy, why not).
std::optional<ProfileLines> ReadLines(const QString& strPath, QString* pstrWhy = nullptr)
{
    const auto refuse = [pstrWhy](const QString& strWhy) {
        if (pstrWhy != nullptr)
            *pstrWhy = strWhy;
        return std::nullopt;
    };
    QFile file(strPath);
    if (!QFileInfo::exists(strPath))
        return ProfileLines();
    if (const QString strWhy = CPrivateProfile(strPath).Unreadable(); !strWhy.isEmpty())
        return refuse(strWhy);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
    // Read no further than the limit, should the file grow meanwhile.
    const QByteArray contents = file.read(CPrivateProfile::kMaxSize + 1);
    if (contents.size() > CPrivateProfile::kMaxSize)
        return refuse(QStringLiteral("it grew past %1 KB while it was read").arg(CPrivateProfile::kMaxSize / 1024));
    if (file.error() != QFileDevice::NoError)
        return refuse(file.errorString());
    return SplitLines(contents);
}

bool IsSectionLine(const ProfileLine& line, QString* pstrName = nullptr)
{
    const QString strTrimmed = line.Decoded().trimmed();
    if (!strTrimmed.startsWith('[') || !strTrimmed.endsWith(']'))
        return false;
    if (pstrName != nullptr)
        *pstrName = strTrimmed.mid(1, strTrimmed.size() - 2).trimmed();
    return true;
}

// The value of a "key=value" line when its key matches, case-insensitively
// as profile keys always have been.
bool MatchKey(const ProfileLine& line, const QString& strKey, QString* pstrValue = nullptr)
{
    const QString strLine = line.Decoded();
    const qsizetype nEquals = strLine.indexOf('=');
    if (nEquals < 0 || strLine.left(nEquals).trimmed().compare(strKey, Qt::CaseInsensitive) != 0)
        return false;
    if (pstrValue != nullptr)
        *pstrValue = strLine.mid(nEquals + 1).trimmed();
    return true;
}

// [first, last) line range of a section's keys; first < 0 when absent.
std::pair<qsizetype, qsizetype> FindSection(const ProfileLines& lines, const QString& strSection)
{
    qsizetype nFirst = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString strName;
        if (!IsSectionLine(lines[i], &strName))
            continue;
        if (nFirst >= 0)
            return {nFirst, i};
        if (strName.compare(strSection, Qt::CaseInsensitive) == 0)
            nFirst = i + 1;
    }
    return {nFirst, lines.size()};
}

int ParseLeadingDigits(const QString& strValue)
{
    long long nValue = 0;
    for (QChar ch : strValue) {
        if (!ch.isDigit() || ch.unicode() > '9')
            break;
        nValue = std::min<long long>(nValue * 10 + (ch.unicode() - '0'), INT_MAX);
    }
    return static_cast<int>(nValue);
}

// New lines end as the file's first line does; "\n" in a new file.
QByteArray LineEndOf(const ProfileLines& lines)
{
    for (const ProfileLine& line : lines) {
        if (!line.end.isEmpty())
            return line.end;
    }
    return "\n";
}

// Inserts a line; a line that had no end, being the last, gets one when
// another comes after it.
void InsertLine(ProfileLines& lines, qsizetype nAt, const QByteArray& text, const QByteArray& end)
{
    if (nAt > 0 && lines[nAt - 1].end.isEmpty())
        lines[nAt - 1].end = end;
    lines.insert(nAt, {text, end});
}

// A key's value; nothing when the file, the section or the key is absent.
std::optional<QString> Find(const QString& strPath, const QString& strSection, const QString& strKey)
{
    const std::optional<ProfileLines> lines = ReadLines(strPath);
    if (!lines)
        return std::nullopt;
    const auto [nFirst, nLast] = FindSection(*lines, strSection);
    if (nFirst < 0)
        return std::nullopt;
    for (qsizetype i = nFirst; i < nLast; ++i) {
        QString strValue;
        if (MatchKey((*lines)[i], strKey, &strValue))
            return strValue;
    }
    return std::nullopt;
}

}  // namespace

QString CPrivateProfile::Unreadable() const
{
    // Looked at without opening it: opening a FIFO waits for a writer.
    const QFileInfo info(m_strPath);
    if (!info.exists())
        return {};
    if (!info.isFile())
        return QStringLiteral("it is not a regular file");
    if (info.size() > kMaxSize)
        return QStringLiteral("it is larger than %1 KB, more than settings can be").arg(kMaxSize / 1024);
    return {};
}

int CPrivateProfile::GetInt(const QString& strSection, const QString& strKey, int nDefault) const
{
    const std::optional<QString> value = Find(m_strPath, strSection, strKey);
    return value ? ParseLeadingDigits(*value) : nDefault;
}

QString CPrivateProfile::GetString(const QString& strSection, const QString& strKey, const QString& strDefault) const
{
    return Find(m_strPath, strSection, strKey).value_or(strDefault);
}

QList<QPair<QString, QString>> CPrivateProfile::Entries(const QString& strSection) const
{
    QList<QPair<QString, QString>> entries;
    const std::optional<ProfileLines> lines = ReadLines(m_strPath);
    if (!lines)
        return entries;
    const auto [nFirst, nLast] = FindSection(*lines, strSection);
    for (qsizetype i = std::max<qsizetype>(nFirst, 0); nFirst >= 0 && i < nLast; ++i) {
        const QString strLine = (*lines)[i].Decoded();
        const qsizetype nEquals = strLine.indexOf('=');
        if (nEquals > 0 && !strLine.trimmed().startsWith(';'))
            entries.append({strLine.left(nEquals).trimmed(), strLine.mid(nEquals + 1).trimmed()});
    }
    return entries;
}

bool CPrivateProfile::WriteInt(const QString& strSection, const QString& strKey, int nValue, QString* pstrWhy) const
{
    return WriteString(strSection, strKey, QString::number(nValue), pstrWhy);
}

bool CPrivateProfile::WriteString(const QString& strSection, const QString& strKey, const QString& strValue,
                                  QString* pstrWhy) const
{
    // Written over, a profile that could not be read would lose every other
    // setting in it.
    std::optional<ProfileLines> read = ReadLines(m_strPath, pstrWhy);
    if (!read)
        return false;
    ProfileLines& lines = *read;
    const QByteArray lineEnd = LineEndOf(lines);
    const QByteArray entry = strKey.toLocal8Bit() + '=' + strValue.toLocal8Bit();
    const auto [nFirst, nLast] = FindSection(lines, strSection);
    if (nFirst < 0) {
        InsertLine(lines, lines.size(), '[' + strSection.toLocal8Bit() + ']', lineEnd);
        InsertLine(lines, lines.size(), entry, lineEnd);
    } else {
        const auto itMatch = std::find_if(lines.begin() + nFirst, lines.begin() + nLast,
                                          [&strKey](const ProfileLine& line) { return MatchKey(line, strKey); });
        if (itMatch != lines.begin() + nLast) {
            itMatch->text = entry;
        } else {
            qsizetype nInsertAt = nLast;
            // Keep the entry above the blank lines that separate sections.
            while (nInsertAt > nFirst && lines[nInsertAt - 1].Decoded().trimmed().isEmpty())
                --nInsertAt;
            InsertLine(lines, nInsertAt, entry, lineEnd);
        }
    }

    QByteArray contents;
    for (const ProfileLine& line : lines)
        contents += line.text + line.end;

    // The configuration directory need not exist yet on a new account.
    QDir().mkpath(QFileInfo(m_strPath).absolutePath());
    QSaveFile file(m_strPath);
    if (file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.commit())
        return true;
    if (pstrWhy != nullptr)
        *pstrWhy = file.errorString();
    return false;
}

QString DefaultProfilePath()
{
    const QString strDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(strDirectory).filePath(QStringLiteral("quorix.ini"));
}
