// A scratch home for one run of a terminal tool: its own settings and
// simulated chip, files written into it, and the tool run as a user runs
// it, with what it printed and its exit status.
#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

struct ToolRun {
    int nExit;
    std::string strOut;
    std::string strErr;
};

class CToolHome {
public:
    QString Dir() const { return m_home.path(); }
    QString ConfigHome() const { return m_home.filePath("config"); }
    QString Path(const QString& strName) const { return m_home.filePath(strName); }
    std::string StateFile() const { return m_home.filePath("data/quorix/simulated-device.bin").toStdString(); }

    // Starts the tool in this home without waiting for it.
    void Start(QProcess& process, const QString& strTool, const QStringList& arguments) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", ConfigHome());
        environment.insert("XDG_DATA_HOME", m_home.filePath("data"));
        process.setProcessEnvironment(environment);
        process.start(strTool, arguments);
    }

    ToolRun Run(const QString& strTool, const QStringList& arguments) const
    {
        QProcess process;
        Start(process, strTool, arguments);
        process.waitForFinished(60000);
        return Finished(process);
    }

    static ToolRun Finished(QProcess& process)
    {
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
    }

    // Writes strText to a file in the home; its path.
    QString Write(const QString& strName, const std::string& strText) const
    {
        QFile file(Path(strName));
        if (file.open(QIODevice::WriteOnly))
            file.write(strText.data(), static_cast<qint64>(strText.size()));
        return file.fileName();
    }

private:
    QTemporaryDir m_home;
};
