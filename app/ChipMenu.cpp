// The context menu's items on the chip, above Cable: reading the flash or
// the EEPROM into a file, writing the EEPROM from one (read back and
// compared), the fuse window and the chip's information. Each is one
// operation on the chip the programmer in use finds, any part of the table,
// through the core's table-driven operations, with the bar and Stop as for
// the buttons.
#include "ChipInfoDlg.h"
#include "ChipProtection.h"
#include "ChipReport.h"
#include "CommandGuard.h"
#include "FileDialog.h"
#include "FileFormats.h"
#include "Fuses.h"
#include "MemoryFileWriter.h"
#include "MessageBox.h"
#include "QuorixDlg.h"

#include <QFile>
#include <QMenu>

namespace {

using WorkResult = CDeviceProgrammer::WorkResult;

const char* const kStoppedAnswering =
    "The chip stopped answering: its signature no longer reads back. Check its power, its seat in the socket, the "
    "cable and its MISO line.";

}  // namespace

void CQuorixDlg::AddChipMenu(QMenu& menu)
{
    const auto add = [this, &menu](const QString& strText, void (CQuorixDlg::*pfnHandler)()) {
        connect(menu.addAction(strText), &QAction::triggered, this,
                [this, pfnHandler] { CommandGuard([this, pfnHandler] { (this->*pfnHandler)(); }); });
    };
    add(QStringLiteral("Read Flash to File…"), &CQuorixDlg::OnReadFlashToFile);
    add(QStringLiteral("Read EEPROM to File…"), &CQuorixDlg::OnReadEepromToFile);
    add(QStringLiteral("Write EEPROM from File…"), &CQuorixDlg::OnWriteEepromFromFile);
    add(QStringLiteral("Fuses and Lock Bits…"), &CQuorixDlg::OnFusesAndLockBits);
    add(QStringLiteral("Chip Information…"), &CQuorixDlg::OnChipInformation);
    menu.addSeparator();
}

void CQuorixDlg::OnReadFlashToFile()
{
    FileDialogRequest request;
    request.bSave = true;
    request.strTitle = QStringLiteral("Read Flash to File");
    request.strFilter = QStringLiteral("Intel HEX (*.hex);;Raw binary (*.bin);;All files (*)");
    const QString strPath = AfxGetFileName(request);
    if (!strPath.isEmpty())
        ReadMemoryToFile(QFile::encodeName(strPath).toStdString(), true);
}

void CQuorixDlg::OnReadEepromToFile()
{
    FileDialogRequest request;
    request.bSave = true;
    request.strTitle = QStringLiteral("Read EEPROM to File");
    request.strFilter = QStringLiteral("Intel HEX (*.hex *.eep);;Raw binary (*.bin);;All files (*)");
    const QString strPath = AfxGetFileName(request);
    if (!strPath.isEmpty())
        ReadMemoryToFile(QFile::encodeName(strPath).toStdString(), false);
}

void CQuorixDlg::ReadMemoryToFile(const std::string& strPath, bool bFlash)
{
    std::string strError;
    FileFormat format = FileFormat::IntelHex;
    if (!ChooseOutputFormat(strPath, std::nullopt, FileFormat::IntelHex, format, strError)) {
        AfxMessageBox(QString::fromStdString(strError), MB_ICONEXCLAMATION);
        return;
    }
    const char* pszMemory = bFlash ? "flash" : "EEPROM";
    std::vector<BYTE> memory;
    const PartInfo* pPart = nullptr;
    int nRead = 0;
    RunOperation(
        [&] {
            nRead = m_device.OnChip([&](CChipSession& session, CChipOperations& operations) {
                pPart = &session.Part();
                // A read-protected chip answers its protection, not its memory.
                if ((operations.ProgrammedLocks() & kLockBit2) != 0) {
                    Message(std::string("The ") + pPart->pszName +
                            " is read-protected (lock bit LB2 programmed): "
                            "what it returns is not its " +
                            pszMemory + ", so nothing was written to " + strPath +
                            ". Erase clears the lock bits along with the memory.");
                    return WorkResult::Told;
                }
                const UINT nCount = bFlash ? pPart->FlashBytes() : pPart->nEepromBytes;
                const bool bOk = bFlash ? operations.ReadFlash(memory, nCount) : operations.ReadEeprom(memory, nCount);
                return bOk ? WorkResult::Done : WorkResult::Failed;
            });
        },
        false);
    if (nRead != 1)
        return;
    // A backup of the EEPROM restores only with its erased bytes in it.
    if (!SaveMemoryFile(strPath, format, memory, !bFlash, nullptr, strError)) {
        AfxMessageBox(QString::fromStdString(strError), MB_ICONSTOP);
        return;
    }
    SetStatusLine("Read " + std::to_string(memory.size()) + " bytes of " + pszMemory + " of the " + pPart->pszName +
                  " into " + strPath + " (" + FileFormatName(format) + ").");
}

void CQuorixDlg::OnWriteEepromFromFile()
{
    FileDialogRequest request;
    request.strTitle = QStringLiteral("Write EEPROM from File");
    // A program loaded with an EEPROM section is offered first.
    if (m_program.IsLoaded() && m_program.Eeprom().Size() != 0)
        request.strStart = QFile::decodeName(m_program.Path().c_str());
    request.strFilter = QStringLiteral("EEPROM data (*.hex *.eep *.elf *.bin);;All files (*)");
    const QString strChosen = AfxGetFileName(request);
    if (strChosen.isEmpty())
        return;
    const std::string strPath = QFile::encodeName(strChosen).toStdString();
    CFileImage file;
    std::string strError;
    if (!LoadProgramFile(strPath, std::nullopt, nullptr, file, strError)) {
        AfxMessageBox(QString::fromStdString(strError), MB_ICONEXCLAMATION);
        return;
    }
    // A whole program's file gives its EEPROM section; any other file is
    // the EEPROM's data from address 0.
    const CMemoryImage eeprom = file.Of(AvrMemory::Eeprom);
    if (eeprom.Size() == 0) {
        AfxMessageBox(QString::fromStdString(strPath + ": holds no EEPROM data (its program has no .eeprom section)"),
                      MB_ICONEXCLAMATION);
        return;
    }
    const PartInfo* pPart = nullptr;
    int nWritten = 0;
    RunOperation([&] {
        nWritten = m_device.OnChip([&](CChipSession& session, CChipOperations& operations) {
            pPart = &session.Part();
            if (eeprom.Size() > pPart->nEepromBytes) {
                Message(strPath + ": EEPROM data up to byte " + std::to_string(eeprom.Size() - 1) + ", but the " +
                        pPart->pszName + "'s EEPROM has " + std::to_string(pPart->nEepromBytes) +
                        " bytes. Nothing was written.");
                return WorkResult::Told;
            }
            return operations.WriteEeprom(eeprom) ? WorkResult::Done : WorkResult::Failed;
        });
    });
    if (nWritten == 1)
        SetStatusLine("Wrote and verified " + std::to_string(CLoadedProgram::NamedBytes(eeprom)) +
                      " EEPROM bytes of the " + pPart->pszName + " from " + strPath + ".");
}

bool CQuorixDlg::ReadFuses(CFuseDlg::ChipFuses& chip)
{
    int nRead = 0;
    RunOperation(
        [&] {
            nRead = m_device.OnChip([&](CChipSession& session, CChipOperations& operations) {
                const PartInfo& part = session.Part();
                if (!part.HasFuses() && !part.bLockReadable) {
                    Message(std::string("The ") + part.pszName +
                            " has no fuses the serial interface reads, and its lock bits cannot be read back.");
                    return WorkResult::Told;
                }
                chip.pPart = &part;
                for (FuseByte byte : {FuseByte::Low, FuseByte::High, FuseByte::Extended}) {
                    if (part.Fuse(byte).bPresent)
                        chip.fuses[static_cast<std::size_t>(byte)] = operations.ReadFuse(byte);
                }
                if (part.bLockReadable)
                    chip.byLock = operations.ReadLockBits();
                // A chip that no longer drives MISO reads 0xFF: SPIEN
                // unprogrammed, which no chip that answers can show.
                if (!session.StillAnswering()) {
                    Message(kStoppedAnswering);
                    return WorkResult::Told;
                }
                SetStatus("Read Fuses Ok");
                return WorkResult::Done;
            });
        },
        false);
    return nRead == 1;
}

bool CQuorixDlg::WriteFuses(const PartInfo& part, const std::map<FuseByte, BYTE>& values)
{
    int nWritten = 0;
    RunOperation([&] {
        nWritten = m_device.OnChip([&](CChipSession& session, CChipOperations& operations) {
            // The values were checked for the part the window read.
            if (&session.Part() != &part) {
                Message(std::string("Another chip answers now, an ") + session.Part().pszName +
                        ": nothing was written. Open Fuses and Lock Bits again for it.");
                return WorkResult::Told;
            }
            for (const auto& [byte, byValue] : values) {
                SetStatus(std::string("Write ") + FuseByteName(byte) + " fuse");
                if (!operations.WriteFuse(byte, byValue))
                    return WorkResult::Failed;
            }
            SetStatus("Write Fuses Ok");
            return WorkResult::Done;
        });
    });
    return nWritten == 1;
}

void CQuorixDlg::OnFusesAndLockBits()
{
    CFuseDlg::ChipFuses chip;
    if (!ReadFuses(chip))
        return;
    const PartInfo& part = *chip.pPart;
    CFuseDlg dlg(
        this, chip, [this](CFuseDlg::ChipFuses& again) { return ReadFuses(again); },
        [this, &part](const std::map<FuseByte, BYTE>& values) { return WriteFuses(part, values); }, m_program.Fuses(),
        m_program.Name());
    dlg.exec();
}

void CQuorixDlg::OnChipInformation()
{
    std::string strText;
    RunOperation(
        [&] {
            m_device.OnChip([&](CChipSession& session, CChipOperations& operations) {
                const std::string strIdentity = m_pConnection ? m_pConnection->Identity() : std::string();
                strText = ChipInformationText(session, operations, strIdentity, {});
                if (!session.StillAnswering()) {
                    strText.clear();
                    Message(kStoppedAnswering);
                    return WorkResult::Told;
                }
                return WorkResult::Done;
            });
        },
        false);
    if (strText.empty())
        return;
    CChipInfoDlg dlg(this, QString::fromStdString(strText));
    dlg.exec();
}
