// A main window on a simulated machine, for tests that drive the program
// as a whole: LPT1 (0x378, ECP) with the target device on its cable, LPT2
// (0x278, standard) with nothing on it (or no parallel port at all), a
// virtual clock, the profile in a
// temporary directory and every message box recorded instead of shown; and
// the ways the tests drive it: its context menu, its buttons, a loaded
// image, and what the profile holds.
#pragma once

#include "MessageBox.h"
#include "PrivateProfile.h"
#include "QuorixDlg.h"
#include "SimulatedMachine.h"
#include "TargetDevice.h"
#include "WinApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Reaches the window's protected start-up without running its modal loop.
class CQuorixDlgTestAccess {
public:
    static void InitDialog(CQuorixDlg& dlg) { dlg.OnInitDialog(); }
};

class CTestApp : public CWinApp {
public:
    BOOL InitInstance() override { return FALSE; }
};

struct ShownMessage {
    std::string strText;
    UINT nType;
};

class QuorixTestBench : public testing::Test {
protected:
    // Without bParallelPorts the PC has no parallel port at all.
    explicit QuorixTestBench(bool bParallelPorts = true) : m_device([this] { return m_machine.Microseconds(); })
    {
        platform::InstallMachine(&m_machine);
        if (bParallelPorts) {
            m_machine.SetLptDevice(1, platform::SimulatedMachine::LptDevice::Available);
            m_machine.SetLptDevice(2, platform::SimulatedMachine::LptDevice::Available);
            m_machine.AddPort(0x378, platform::SimulatedPortKind::Ecp).Attach(&m_device);
            m_machine.AddPort(0x278, platform::SimulatedPortKind::Spp);
        }
        m_app.SetProfilePath(m_profileDir.filePath("quorix.ini"));
        SetMessageBoxPresenter([this](QWidget*, const QString& strText, UINT nType) {
            m_messages.push_back({strText.toStdString(), nType});
            return IDOK;
        });
    }

    ~QuorixTestBench() override
    {
        m_pDlg.reset();
        SetMessageBoxPresenter({});
        platform::InstallMachine(nullptr);
    }

    // Builds the main window, runs its start-up as DoModal would and shows
    // it without a modal loop, with the given port stored in the profile
    // (0: none). Shown, the progress bar has a window and moves.
    CQuorixDlg& OpenWindow(int nStoredPort = 1)
    {
        if (nStoredPort != 0)
            m_app.WriteProfileInt("Quorix", "LPT PORT", nStoredPort);
        m_pDlg = std::make_unique<CQuorixDlg>();
        m_app.m_pMainWnd = m_pDlg.get();
        CQuorixDlgTestAccess::InitDialog(*m_pDlg);
        m_pDlg->show();
        return *m_pDlg;
    }

    // What the context menu's Cable submenu offers, by text: every entry,
    // those in the submenus of the serial ports too, and the ticked ones.
    struct CableMenuEntries {
        QStringList names;
        QStringList ticked;
    };
    // Opens the window's context menu, reads its Cable submenu and triggers
    // the entry named strPick, if there is one, as a click would.
    CableMenuEntries CableMenu(const QString& strPick = {})
    {
        CableMenuEntries entries;
        QAction* pPick = nullptr;
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(10, 10), m_pDlg->mapToGlobal(QPoint(10, 10)));
        QTimer::singleShot(20, [&] {
            auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(pMenu, nullptr);
            EXPECT_EQ(pMenu->actions().back()->text(), "&Cable");
            QMenu* pCables = pMenu->actions().back()->menu();
            ASSERT_NE(pCables, nullptr);
            ReadMenu(*pCables, strPick, entries, pPick);
            if (pPick != nullptr)
                pPick->trigger();
            pMenu->close();
        });
        QApplication::sendEvent(m_pDlg.get(), &rightClick);
        return entries;
    }

    void Click(int nID) const { qobject_cast<QAbstractButton*>(m_pDlg->GetDlgItem(nID))->click(); }

    // A loaded-looking image of whole words with no erased byte in it.
    void SetImage(UINT nLastAddress)
    {
        for (UINT n = 0; n <= nLastAddress; ++n)
            m_pDlg->m_flashImage[n] = static_cast<BYTE>(0x21 + 5 * n);
        m_pDlg->m_nLastAddress = nLastAddress;
        m_pDlg->m_bImageLoaded = TRUE;
    }

    // A key of the [Quorix] section as the profile holds it now.
    QString Stored(const char* pszKey) const
    {
        return CPrivateProfile(m_app.GetProfilePath()).GetString("Quorix", pszKey, QStringLiteral("(absent)"));
    }

    std::vector<std::string> MessageTexts() const
    {
        std::vector<std::string> texts;
        for (const ShownMessage& message : m_messages)
            texts.push_back(message.strText);
        return texts;
    }

    static void ReadMenu(const QMenu& menu, const QString& strPick, CableMenuEntries& entries, QAction*& pPick)
    {
        for (QAction* pAction : menu.actions()) {
            if (pAction->menu() != nullptr) {
                ReadMenu(*pAction->menu(), strPick, entries, pPick);
                continue;
            }
            if (pAction->isSeparator())
                continue;
            entries.names << pAction->text();
            if (pAction->isChecked())
                entries.ticked << pAction->text();
            if (pAction->text() == strPick)
                pPick = pAction;
        }
    }

    QTemporaryDir m_profileDir;
    platform::SimulatedMachine m_machine;
    simulator::TargetDevice m_device;
    CTestApp m_app;
    std::vector<ShownMessage> m_messages;
    std::unique_ptr<CQuorixDlg> m_pDlg;
};
