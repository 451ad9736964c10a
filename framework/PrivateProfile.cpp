#include "PrivateProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace {

// Splits the file into lines, keeping their line ends' absence or presence
// out of the picture: lines are rejoined with "\n".
QStringList ReadLines(const QString& strPath)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString strText = QString::fromLocal8Bit(file.readAll());
    strText.replace("\r\n", "\n");
    QStringList lines = strText.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool IsSectionLine(const QString& strLine, QString* pstrName = nullptr)
{
    const QString strTrimmed = strLine.trimmed();
    if (!strTrimmed.startsWith('[') || !strTrimmed.endsWith(']'))
        return false;
    if (pstrName != nullptr)
        *pstrName = strTrimmed.mid(1, strTrimmed.size() - 2).trimmed();
    return true;
}

// The value of a "key=value" line when its key matches, case-insensitively
// as profile keys always have been.
bool MatchKey(const QString& strLine, const QString& strKey, QString* pstrValue = nullptr)
{
    const qsizetype nEquals = strLine.indexOf('=');
    if (nEquals < 0 || strLine.left(nEquals).trimmed().compare(strKey, Qt::CaseInsensitive) != 0)
        return false;
    if (pstrValue != nullptr)
        *pstrValue = strLine.mid(nEquals + 1).trimmed();
    return true;
}

// [first, last) line range of a section's keys; first < 0 when absent.
std::pair<qsizetype, qsizetype> FindSection(const QStringList& lines, const QString& strSection)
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

}  // namespace

int CPrivateProfile::GetInt(const QString& strSection, const QString& strKey, int nDefault) const
{
    const QStringList lines = ReadLines(m_strPath);
    const auto [nFirst, nLast] = FindSection(lines, strSection);
    if (nFirst < 0)
        return nDefault;
    for (qsizetype i = nFirst; i < nLast; ++i) {
        QString strValue;
        if (MatchKey(lines[i], strKey, &strValue))
            return ParseLeadingDigits(strValue);
    }
    return nDefault;
}

bool CPrivateProfile::WriteInt(const QString& strSection, const QString& strKey, int nValue) const
{
    QStringList lines = ReadLines(m_strPath);
    const QString strEntry = strKey + '=' + QString::number(nValue);
    const auto [nFirst, nLast] = FindSection(lines, strSection);
    if (nFirst < 0) {
        lines << '[' + strSection + ']' << strEntry;
    } else {
        qsizetype nInsertAt = nLast;
        // Keep the entry above the blank lines that separate sections.
        while (nInsertAt > nFirst && lines[nInsertAt - 1].trimmed().isEmpty())
            --nInsertAt;
        bool bReplaced = false;
        for (qsizetype i = nFirst; i < nLast; ++i) {
            if (MatchKey(lines[i], strKey)) {
                lines[i] = strEntry;
                bReplaced = true;
                break;
            }
        }
        if (!bReplaced)
            lines.insert(nInsertAt, strEntry);
    }

    // The configuration directory need not exist yet on a new account.
    QDir().mkpath(QFileInfo(m_strPath).absolutePath());
    QSaveFile file(m_strPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write((lines.join('\n') + '\n').toLocal8Bit());
    return file.commit();
}
