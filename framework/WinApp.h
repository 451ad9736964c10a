// The application object: its name, its main window, its private profile,
// and the start-up that InitInstance performs.
//
// The name is the executable's file name without its extension; it captions
// every message box and names the profile (<name>.ini in the user's
// configuration directory). There is one application object per process.
#pragma once

#include "PrivateProfile.h"
#include "Types.h"

#include <QString>

#include <memory>

class QWidget;

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Runs InitInstance inside the exception guard and answers the process's
    // exit status: 0 unless start-up failed.
    int Run();

    virtual BOOL InitInstance() = 0;

    int GetProfileInt(const QString& strSection, const QString& strEntry, int nDefault) const;
    BOOL WriteProfileInt(const QString& strSection, const QString& strEntry, int nValue) const;
    // Points the profile somewhere else; tests use a temporary directory.
    void SetProfilePath(const QString& strPath);
    QString GetProfilePath() const { return m_profile.Path(); }

    QWidget* m_pMainWnd = nullptr;

private:
    CPrivateProfile m_profile;
};

CWinApp* AfxGetApp();
QString AfxGetAppName();
