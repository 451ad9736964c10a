// The main window on the simulated machine, with what the window's own
// programming tests look at: every status text the bar shows, the cable's
// lines decoded through the wiring table, the message boxes with their
// owners, and modal dialogs (the first-run notice) closed as soon as they
// open. The link and the operations themselves are tested on the core
// (CoreTestBench.h); these tests are about the window around them.
#pragma once

#include "CableLines.h"
#include "QuorixTestBench.h"
#include "Resource.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gmock/gmock.h>

#include <string>
#include <vector>

// Closes every modal dialog as soon as its loop runs and remembers which.
// The timer only fires inside a modal loop: the tests run no other.
class ModalCloser {
public:
    ModalCloser()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* pDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                m_closed.push_back(pDialog);
                pDialog->reject();
            }
        });
        m_timer.start();
    }

    const std::vector<QWidget*>& Closed() const { return m_closed; }

private:
    QTimer m_timer;
    std::vector<QWidget*> m_closed;
};

class ProgrammerTestBench : public QuorixTestBench {
protected:
    ProgrammerTestBench()
    {
        // As the bench's own, but with the owner of each box noted too.
        SetMessageBoxPresenter([this](QWidget* pOwner, const QString& strText, UINT nType) {
            m_messages.push_back({strText.toStdString(), nType});
            m_messageOwners.push_back(pOwner);
            return IDOK;
        });
    }

    void ClearMessages()
    {
        m_messages.clear();
        m_messageOwners.clear();
    }

    // The one box shown, with its text, no icon and the window as owner.
    void ExpectOnlyMessage(const std::string& strText) const
    {
        ASSERT_EQ(MessageTexts(), std::vector<std::string>{strText});
        EXPECT_EQ(m_messages[0].nType, MB_OK);
        EXPECT_EQ(m_messageOwners[0], m_pDlg.get());
    }

    // The window on LPT1 with the bit delay given (0: no busy wait, which
    // keeps the long runs quick and changes nothing the device sees) and
    // the status texts recorded from then on.
    CQuorixDlg& Open(int nStoredPort = 1, UINT nDelayBit = 0)
    {
        CQuorixDlg& dlg = OpenWindow(nStoredPort);
        dlg.m_nDelayBit = nDelayBit;
        // Each change of the window text; a text set again unchanged is
        // no new text on the screen either.
        QObject::connect(&dlg.m_progress, &QWidget::windowTitleChanged, &dlg.m_progress,
                         [this](const QString& strText) { m_statusTexts.push_back(strText.toStdString()); });
        return dlg;
    }

    // An image of the given end index with bytes that differ from their
    // neighbours and from the erased value.
    void LoadImage(UINT nLastAddress, BYTE bySeed = 0x11)
    {
        for (UINT n = 0; n < CQuorixDlg::kFlashImageSize; ++n)
            m_pDlg->m_flashImage[n] = n <= nLastAddress ? static_cast<BYTE>(bySeed + 7 * n) : 0x00;
        m_pDlg->m_nLastAddress = nLastAddress;
        m_pDlg->m_bImageLoaded = TRUE;
    }

    // Image indices 0 to the end index, rounded up to whole words.
    std::vector<BYTE> ImageBytes() const
    {
        const UINT nCount = (m_pDlg->m_nLastAddress / 2 + 1) * 2;
        return {m_pDlg->m_flashImage, m_pDlg->m_flashImage + nCount};
    }

    std::vector<BYTE> DeviceBytes(size_t nCount) const
    {
        return {m_device.Flash().begin(), m_device.Flash().begin() + static_cast<std::ptrdiff_t>(nCount)};
    }

    QAbstractButton* Button(int nID) const { return qobject_cast<QAbstractButton*>(m_pDlg->GetDlgItem(nID)); }

    void StartRecording()
    {
        m_machine.ClearAccesses();
        m_machine.ClearSleeps();
        m_machine.RecordAccesses(true);
        m_statusTexts.clear();
    }

    DecodedLines Lines(WORD nBase = kLpt1) const { return DecodeLines(m_machine.Accesses(), nBase); }

    // The device left running: RESET, SCK and MOSI all high.
    bool Released(WORD nBase = kLpt1)
    {
        platform::SimulatedPort* pPort = m_machine.PortAt(nBase);
        const DrivenPins pins = {pPort->DataLatch(), PinsFromRegister(CableRegister::Control, pPort->ControlLatch())};
        return pins.High(kProgrammingCable.sck) && pins.High(kProgrammingCable.reset) &&
               pins.High(kProgrammingCable.mosi);
    }

    std::string Status() const { return m_pDlg->m_progress.GetWindowText().toStdString(); }

    // How many dialogs the closer shut; each must have been the first-run
    // notice.
    int FirstRunNotices() const
    {
        for (QWidget* pClosed : m_closer.Closed())
            EXPECT_EQ(pClosed, &m_pDlg->m_firstRunDlg) << "a modal dialog other than the first-run notice";
        return static_cast<int>(m_closer.Closed().size());
    }

    ModalCloser m_closer;
    std::vector<std::string> m_statusTexts;
    std::vector<QWidget*> m_messageOwners;
};
