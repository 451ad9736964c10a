// The application's private profile: integers and strings in an INI text
// file.
//
// Keys are written exactly as given ("LPT PORT", spaces and all), which is
// why this is not QSettings: QSettings escapes such keys. Reading an integer
// takes the value's leading decimal digits; a value that does not begin with
// a digit, or is negative, reads 0; an absent key or section reads the
// default. A string is the text after the first "=", trimmed; it may hold
// "=" itself.
// Writing changes only that key's line (or adds it) and keeps every other
// line byte for byte, line ends included (a file with CRLF line ends gets
// CRLF on the lines added too), and replaces the file through a temporary
// file and a rename, so a crash or a full disk never leaves half a profile
// behind. A profile that exists but cannot be read is never written over.
// Only a regular file of at most kMaxSize bytes is read: anything else (a
// FIFO, a device, a huge file) reads as if every key were absent.
//
// Needs Qt Core only, so that programs without windows read the same
// profile as the window.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

class CPrivateProfile {
public:
    explicit CPrivateProfile(QString strPath) : m_strPath(std::move(strPath)) {}

    static constexpr qint64 kMaxSize = qint64{256} * 1024;

    const QString& Path() const { return m_strPath; }
    // Why an existing file is not read, for a warning; empty when it is
    // read (or does not exist).
    QString Unreadable() const;

    int GetInt(const QString& strSection, const QString& strKey, int nDefault) const;
    // False when the file could not be read or written, with the reason in
    // *pstrWhy when asked for; the old file is then intact.
    bool WriteInt(const QString& strSection, const QString& strKey, int nValue, QString* pstrWhy = nullptr) const;
    QString GetString(const QString& strSection, const QString& strKey, const QString& strDefault) const;
    bool WriteString(const QString& strSection, const QString& strKey, const QString& strValue,
                     QString* pstrWhy = nullptr) const;
    // Every key=value line of a section, in file order.
    QList<QPair<QString, QString>> Entries(const QString& strSection) const;

private:
    QString m_strPath;
};

// The window's profile: quorix.ini in the user's configuration directory
// (~/.config unless $XDG_CONFIG_HOME says otherwise), whichever program asks.
QString DefaultProfilePath();
