// The main window on the simulated PC with one part of the table on a
// programmer: a USBasp plugged in (chosen in the settings, as the menu
// would store it) or LPT1's cable, its chip a simulated chip of that part
// promising only what the part's data sheet does. Files go to a scratch
// folder; the file dialogs and message boxes answer as the test says (a
// question: Yes or No), and each box's text is kept; the context menu's
// chip items are the window's real actions, triggered.
#pragma once

#include "ElfBuilder.h"
#include "FileDialog.h"
#include "QuorixTestBench.h"
#include "Resource.h"
#include "SimulatedUsbasp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTimer>

#include <gmock/gmock.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

enum class Reach { Usbasp, Cable };

class ChipWindowBench : public QuorixTestBench {
protected:
    // Without bParallelPorts the PC has none (the USBasp's reach only).
    ChipWindowBench(const PartInfo& part, Reach reach, bool bParallelPorts = true)
        : QuorixTestBench(bParallelPorts),
          m_chip([this] { return m_machine.Microseconds(); }, *simulator::FindChipByName(part.pszName)),
          m_stick(m_machine, m_chip),
          m_reach(reach)
    {
        SetMessageBoxPresenter([this](QWidget*, const QString& strText, UINT nType) {
            m_messages.push_back({strText.toStdString(), nType});
            return (nType & MB_TYPEMASK) == MB_YESNO ? m_nAnswer : IDOK;
        });
        SetFileDialogPresenter([this](QWidget*, const FileDialogRequest& request) {
            m_requests.push_back(request);
            return m_strNextFile;
        });
        if (reach == Reach::Usbasp) {
            m_nStickAddress = m_machine.UsbPorts().Plug(m_stick);
            const CPrivateProfile profile(m_app.GetProfilePath());
            EXPECT_TRUE(profile.WriteString("Quorix", "PROGRAMMER", "usbasp"));
            EXPECT_TRUE(profile.WriteString("Quorix", "PROGRAMMER PORT", "usb"));
        } else {
            m_machine.PortAt(0x378)->Attach(&m_chip);
        }
    }

    ~ChipWindowBench() override { SetFileDialogPresenter({}); }

    CQuorixDlg& Open()
    {
        CQuorixDlg& dlg = OpenWindow(1);
        // No busy wait per bit: the chip sees the same, the run is quick.
        dlg.m_nDelayBit = 0;
        QObject::connect(&dlg.m_progress, &QWidget::windowTitleChanged, &dlg.m_progress,
                         [this](const QString& strText) {
                             m_statusTexts.push_back(strText.toStdString());
                             m_statusTimes.push_back(m_machine.GetTickCount());
                         });
        return dlg;
    }

    std::string Path(const std::string& strName) const
    {
        return m_files.filePath(QString::fromStdString(strName)).toStdString();
    }

    static void WriteFile(const std::string& strPath, const std::string& strBytes)
    {
        std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
        file.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
    }

    static std::string ReadFileText(const std::string& strPath)
    {
        std::ifstream file(strPath, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }

    static std::vector<BYTE> ReadFile(const std::string& strPath)
    {
        std::ifstream file(strPath, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }

    // Bytes of a build: random, none of them erased, so that every byte is
    // written and a byte lost anywhere shows.
    static std::vector<BYTE> RandomBytes(std::size_t nCount, unsigned nSeed)
    {
        std::mt19937 random(nSeed);
        std::vector<BYTE> bytes(nCount);
        for (BYTE& by : bytes)
            by = static_cast<BYTE>(random() % 0xFF);
        return bytes;
    }

    // Intel HEX as a linker writes it, made here record by record: 16
    // bytes a data record, an 04 record before each 64 KB.
    static std::string HexText(const std::vector<BYTE>& bytes, std::uint32_t nBase = 0)
    {
        std::string strText;
        const auto record = [&strText](BYTE byType, std::uint16_t wAddress, const BYTE* pData, std::size_t nCount) {
            unsigned nSum = static_cast<unsigned>(nCount) + (wAddress >> 8) + (wAddress & 0xFF) + byType;
            char szField[16];
            std::snprintf(szField, sizeof szField, ":%02X%04X%02X", static_cast<unsigned>(nCount), wAddress, byType);
            strText += szField;
            for (std::size_t n = 0; n < nCount; ++n) {
                std::snprintf(szField, sizeof szField, "%02X", pData[n]);
                strText += szField;
                nSum += pData[n];
            }
            std::snprintf(szField, sizeof szField, "%02X\n", (0x100 - (nSum & 0xFF)) & 0xFF);
            strText += szField;
        };
        for (std::size_t nOffset = 0; nOffset < bytes.size(); nOffset += 16) {
            const std::uint32_t nAddress = nBase + static_cast<std::uint32_t>(nOffset);
            if (nOffset == 0 || (nAddress & 0xFFFF) == 0) {
                const BYTE upper[2] = {static_cast<BYTE>(nAddress >> 24), static_cast<BYTE>(nAddress >> 16)};
                record(0x04, 0, upper, 2);
            }
            record(0x00, static_cast<std::uint16_t>(nAddress), bytes.data() + nOffset,
                   std::min<std::size_t>(16, bytes.size() - nOffset));
        }
        record(0x01, 0, nullptr, 0);
        return strText;
    }

    // An ELF as avr-gcc links it: the program, and where given its EEPROM
    // and fuse sections at their AVR addresses.
    static std::string ElfText(const std::vector<BYTE>& flash, const std::vector<BYTE>& eeprom = {},
                               const std::vector<BYTE>& fuses = {})
    {
        elftest::CElfBuilder builder;
        builder.Add({0x000000, flash});
        if (!eeprom.empty())
            builder.Add({0x810000, eeprom});
        if (!fuses.empty())
            builder.Add({0x820000, fuses});
        return builder.Bytes();
    }

    // The context menu's chip item of that text, triggered as a click does.
    void ChooseChipItem(const QString& strItem)
    {
        QMenu menu;
        m_pDlg->AddChipMenu(menu);
        for (QAction* pAction : menu.actions()) {
            if (pAction->text() == strItem) {
                pAction->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no item " << strItem.toStdString();
    }

    // Runs what opens a modal window; onModal gets that window once its
    // loop runs, and closes it or leaves it to be closed.
    static void WithModal(const std::function<void()>& opens, const std::function<void(QWidget*)>& onModal)
    {
        bool bSeen = false;
        QTimer::singleShot(0, [&] {
            QWidget* pModal = QApplication::activeModalWidget();
            ASSERT_NE(pModal, nullptr);
            bSeen = true;
            onModal(pModal);
            if (pModal->isVisible())
                qobject_cast<QDialog*>(pModal)->reject();
        });
        opens();
        EXPECT_TRUE(bSeen) << "no modal window opened";
    }

    QAbstractButton* Button(int nID) const { return qobject_cast<QAbstractButton*>(m_pDlg->GetDlgItem(nID)); }
    std::string Status() const { return m_pDlg->m_progress.GetWindowText().toStdString(); }
    // The line under the bar as a whole: its tooltip's first line (the
    // line itself ends in an ellipsis where it does not fit).
    std::string StatusLine() const
    {
        return m_pDlg->GetDlgItem(IDC_STATUS_LINE)->toolTip().section(QLatin1Char('\n'), 0, 0).toStdString();
    }
    std::vector<BYTE> ChipFlash(std::size_t nCount) const
    {
        return {m_chip.Flash().begin(), m_chip.Flash().begin() + static_cast<std::ptrdiff_t>(nCount)};
    }

    simulator::TargetDevice m_chip;
    simulator::SimulatedUsbasp m_stick;
    Reach m_reach;
    int m_nStickAddress = 0;
    QTemporaryDir m_files;
    int m_nAnswer = IDNO;
    QString m_strNextFile;
    std::vector<FileDialogRequest> m_requests;
    std::vector<std::string> m_statusTexts;
    std::vector<DWORD> m_statusTimes;
};
