/*
 * Keeps the single application object reachable through AfxGetApp from its constructor to its
 * destructor, and passes profile reads and writes on to m_profile.
 */
#include "WinApp.h"

#include "CommandGuard.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cassert>

namespace {

CWinApp* s_pApp = nullptr;

}  // namespace

CWinApp::CWinApp() : m_profile(DefaultProfilePath())
{
    assert(s_pApp == nullptr);
    s_pApp = this;
}

CWinApp::~CWinApp() { s_pApp = nullptr; }

int CWinApp::Run()
{
    return CommandGuard([this] { InitInstance(); }) ? 0 : 1;
}

int CWinApp::GetProfileInt(const QString& strSection, const QString& strEntry, int nDefault) const
{
    return m_profile.GetInt(strSection, strEntry, nDefault);
}

BOOL CWinApp::WriteProfileInt(const QString& strSection, const QString& strEntry, int nValue) const
{
    return m_profile.WriteInt(strSection, strEntry, nValue) ? TRUE : FALSE;
}

// Takes effect from the next read or write, since the profile object holds only a path.
void CWinApp::SetProfilePath(const QString& strPath) { m_profile = CPrivateProfile(strPath); }

CWinApp* AfxGetApp() { return s_pApp; }

QString AfxGetAppName()
{
    const QStringList arguments = QCoreApplication::arguments();
    // Only the last suffix goes: /opt/a.b.sh gives a.b.
    return arguments.isEmpty() ? QStringLiteral("quorix") : QFileInfo(arguments.first()).completeBaseName();
}
