// Watches for modal windows while a test runs code that opens them (a
// first-run notice, an About box, a real message box) and closes each one,
// remembering its title and, for message boxes, its text and icon.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

class ModalWatcher {
public:
    struct Seen {
        std::string strTitle;
        std::string strText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool bParentVisible = false;
    };

    // onModal, when given, runs with the modal window before it is closed;
    // it may close the window itself.
    explicit ModalWatcher(std::function<void(QDialog*)> onModal = {}) : m_onModal(std::move(onModal))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }

    const std::vector<Seen>& SeenWindows() const { return m_seen; }

private:
    void Poll()
    {
        auto* pDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (pDialog == nullptr || pDialog == m_pLast)
            return;
        m_pLast = pDialog;
        Seen seen;
        seen.strTitle = pDialog->windowTitle().toStdString();
        seen.bParentVisible = pDialog->parentWidget() != nullptr && pDialog->parentWidget()->isVisible();
        if (auto* pBox = qobject_cast<QMessageBox*>(pDialog)) {
            seen.strText = pBox->text().toStdString();
            seen.icon = pBox->icon();
        }
        m_seen.push_back(seen);
        if (m_onModal)
            m_onModal(pDialog);
        if (pDialog->isVisible())
            pDialog->reject();
        m_pLast = nullptr;
    }

    std::function<void(QDialog*)> m_onModal;
    QTimer m_timer;
    QDialog* m_pLast = nullptr;
    std::vector<Seen> m_seen;
};
