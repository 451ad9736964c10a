#include "SimulatedBench.h"

#include <QDir>
#include <QStandardPaths>

SimulatedBench::SimulatedBench(std::string strStateFile)
    : m_strStateFile(std::move(strStateFile)), m_device([this] { return m_machine.Now(); })
{
    m_machine.UseRealClock();
    m_machine.SetLptDevice(1, platform::SimulatedMachine::LptDevice::Available);
    m_machine.SetLptDevice(2, platform::SimulatedMachine::LptDevice::Available);
    m_machine.AddPort(0x278, platform::SimulatedPortKind::Spp);
    m_device.Load(m_strStateFile);
    m_machine.AddPort(0x378, platform::SimulatedPortKind::Ecp).Attach(&m_device);
}

SimulatedBench::~SimulatedBench()
{
    QDir().mkpath(QString::fromStdString(m_strStateFile).section('/', 0, -2));
    m_device.Save(m_strStateFile);
}

std::string SimulatedBench::DefaultStateFile()
{
    const QString strDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(strDirectory).filePath(QStringLiteral("quorix/simulated-device.bin")).toStdString();
}
