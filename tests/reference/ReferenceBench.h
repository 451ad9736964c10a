// A scratch home for runs of quorix-cli's reference command line on the
// simulated PC: the chips it leaves behind read from their state files (the
// simulated chips' own memory, not the tool's word for it), chips set up
// beforehand the same way, and the files the tests hand over.
#pragma once

#include "ChipFacts.h"
#include "ChipMemory.h"
#include "ChipStateFile.h"
#include "Parts.h"
#include "ToolHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>
#include <vector>

namespace reftest {

inline QString Tool() { return QStringLiteral(QUORIX_CLI_TOOL); }
inline std::string Fixture(const std::string& strName) { return std::string(QUORIX_ELF_FIXTURES) + "/" + strName; }

inline std::string ReadAll(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Which simulated chip a programmer reaches: the one on LPT1 (its cables,
// the ISP sketch's board and the serial cable are clipped onto it), the
// one on a USB programmer's header, or an Arduino board's own (the Uno's,
// the Mega's: their bootloaders write them).
enum class Socket { Lpt1, Stick, Usbtiny, AvrispMk2, Stk500v2, Uno, Mega2560 };

class CReferenceBench {
public:
    explicit CReferenceBench(const PartInfo& part = *FindPartByName("ATmega328P")) : m_part(part) {}

    const CToolHome& Home() const { return m_home; }
    const PartInfo& Part() const { return m_part; }
    // The simulated chip of the part's name: the simulator's own row.
    const simulator::ChipFacts& Facts() const { return *simulator::FindChipByName(m_part.pszName); }
    QString Path(const QString& strName) const { return m_home.Path(strName); }

    ToolRun Run(const QStringList& arguments) const
    {
        return m_home.Run(Tool(), QStringList{QStringLiteral("--simulate")} + arguments);
    }

    // The same, with strInput on the tool's standard input.
    ToolRun RunWithInput(const QStringList& arguments, const std::string& strInput) const
    {
        QProcess process;
        m_home.Start(process, Tool(), QStringList{QStringLiteral("--simulate")} + arguments);
        process.write(strInput.data(), static_cast<qint64>(strInput.size()));
        process.closeWriteChannel();
        process.waitForFinished(60000);
        return CToolHome::Finished(process);
    }

    std::string StateFile(Socket socket) const
    {
        const QString strName = QStringLiteral("simulated-%1.bin").arg(m_part.pszName);
        constexpr const char* kDirectories[] = {"",          "usbasp/", "usbtiny/", "avrispmkii/",
                                                "stk500v2/", "uno/",    "mega2560/"};
        const char* pszDirectory = kDirectories[static_cast<int>(socket)];
        return m_home.Path("data/quorix/" + QString::fromLatin1(pszDirectory) + strName).toStdString();
    }

    // The chip as its state file holds it; an erased chip with its factory
    // fuses where no run has touched it.
    simulator::ChipMemory Chip(Socket socket) const
    {
        simulator::ChipMemory memory(Facts());
        std::string strReason;
        const simulator::LoadResult result = simulator::ReadStateFile(StateFile(socket), memory, strReason);
        EXPECT_NE(result, simulator::LoadResult::Damaged) << strReason;
        return memory;
    }

    // Puts a chip holding this memory in the socket before the tool runs.
    void SetChip(Socket socket, const simulator::ChipMemory& memory) const
    {
        QDir().mkpath(QFileInfo(QString::fromStdString(StateFile(socket))).path());
        std::string strReason;
        ASSERT_TRUE(simulator::WriteStateFile(StateFile(socket), simulator::StateFileContents(memory), strReason))
            << strReason;
    }

    QString Write(const QString& strName, const std::string& strContents) const
    {
        return m_home.Write(strName, strContents);
    }

private:
    CToolHome m_home;
    const PartInfo& m_part;
};

// The bytes of a HEX fixture the toolchain wrote, by address, through its
// twin binary file: the flash it must leave.
inline std::vector<BYTE> FixtureBytes(const std::string& strName)
{
    const std::string strBytes = ReadAll(QString::fromStdString(Fixture(strName)));
    return {strBytes.begin(), strBytes.end()};
}

// Whether the flash holds bytes from nAddress on and is erased elsewhere.
inline ::testing::AssertionResult FlashHolds(const std::vector<BYTE>& flash, const std::vector<BYTE>& bytes,
                                             std::size_t nAddress = 0)
{
    for (std::size_t n = 0; n < flash.size(); ++n) {
        const bool bInside = n >= nAddress && n < nAddress + bytes.size();
        const BYTE byExpected = bInside ? bytes[n - nAddress] : 0xFF;
        if (flash[n] != byExpected)
            return ::testing::AssertionFailure()
                   << "flash byte " << n << " is " << int{flash[n]} << ", not " << int{byExpected};
    }
    return ::testing::AssertionSuccess();
}

}  // namespace reftest
