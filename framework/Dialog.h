// Modal dialogs built from templates in dialog units, with data exchange,
// the OK and Cancel actions, and command handlers that run inside the
// exception guard.
//
// Keys: Enter on a push button presses it; Enter anywhere else is the OK
// action (save exchange, then close only if it passed); Escape and the close
// box are the Cancel action. Control notifications that arise while an
// exchange runs are not delivered to the handlers.
#pragma once

#include "DataExchange.h"
#include "DialogTemplate.h"
#include "Types.h"

#include <QDialog>
#include <QFont>

#include <functional>
#include <map>

class QButtonGroup;

class CDialog : public QDialog {
    Q_OBJECT

public:
    explicit CDialog(DialogTemplate dialogTemplate, QWidget* pParent = nullptr);

    // Creates the controls (once), runs OnInitDialog, shows the dialog
    // centred and runs its modal loop. Answers IDOK or IDCANCEL.
    int DoModal();
    void EndDialog(int nResult);

    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    QWidget* GetDlgItem(int nID) const;
    const ControlTemplate* GetControlTemplate(int nID) const;
    BOOL IsDlgButtonChecked(int nID) const;

    // Dialog units to pixels, from the dialog font's base units.
    QRect MapDialogRect(const QRect& rcUnits) const;
    QSize BaseUnits() const { return m_sizeBaseUnits; }

    static QFont DialogFont();

protected:
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void OnOK();
    virtual void OnCancel();

    // A push button or radio button clicked.
    void OnCommand(int nID, std::function<void()> handler);
    // An edit's text changed.
    void OnChange(int nID, std::function<void()> handler);

    void keyPressEvent(QKeyEvent* pEvent) override;
    void reject() override;

private:
    friend class CDataExchange;
    friend void DDX_Control(CDataExchange* pDX, int nIDC, QWidget& control);

    void CreateControls();
    // One control of the template. A radio button joins pRadioGroup, or a
    // new group that it then becomes when there is none.
    QWidget* CreateControl(const ControlTemplate& control, QButtonGroup*& pRadioGroup);
    // Runs the command handler of nID, if it has one; says whether it had.
    bool DispatchCommand(int nID);
    void OnButtonClicked(int nID);
    void OnEditChanged(int nID);
    void CentreWindow();
    static void Dispatch(const std::function<void()>& handler);

    DialogTemplate m_template;
    QSize m_sizeBaseUnits;
    bool m_bCreated = false;
    bool m_bInExchange = false;
    std::map<int, QWidget*> m_controls;
    std::map<int, std::function<void()>> m_commandHandlers;
    std::map<int, std::function<void()>> m_changeHandlers;
};
