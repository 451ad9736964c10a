/*
 * Builds a dialog's widgets from its template, runs it modally and routes clicks, edits and keys
 * to handlers. CreateControls fills m_controls once, on the first DoModal or UpdateData, and
 * lookups by id go through that map. Signal lambdas carry only the id, so a handler is looked up
 * when the signal arrives and may be registered before or after the controls exist. Handlers run
 * through Dispatch, which keeps their exceptions out of the event loop. UpdateData wraps
 * DoDataExchange and raises m_bInExchange, which mutes change handlers while edits are being
 * loaded.
 */
#include "Dialog.h"

#include "CommandGuard.h"
#include "MessageBox.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

namespace {

// Rounds half away from zero, as dialog-unit arithmetic always has.
int MulDiv(int nNumber, int nNumerator, int nDenominator)
{
    // Adding half the denominator first makes the integer division round: 7 units at a base width
    // of 6 are 42 / 4, computed as 44 / 4 = 11.
    return (nNumber * nNumerator + nDenominator / 2) / nDenominator;
}

QSize ComputeBaseUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int nWidth =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The string has 52 letters, so dividing by 26 gives twice the average width, and adding 1
    // before halving rounds it: 338 pixels give 13, then 7.
    return {(nWidth / 26 + 1) / 2, metrics.height()};
}

// Radio buttons take the focus when clicked even when they are no tab stop,
// as buttons of a group do.
Qt::FocusPolicy FocusPolicyOf(const ControlTemplate& control)
{
    if (control.bTabStop)
        return Qt::StrongFocus;
    return control.kind == ControlKind::RadioButton ? Qt::ClickFocus : Qt::NoFocus;
}

}  // namespace

CDialog::CDialog(DialogTemplate dialogTemplate, QWidget* pParent)
    : QDialog(pParent), m_template(std::move(dialogTemplate))
{
    setFont(DialogFont());
    // The order matters: the base units are measured from the font just set, and MapDialogRect
    // needs them for the fixed size below.
    m_sizeBaseUnits = ComputeBaseUnits(font());
    setWindowTitle(m_template.strCaption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(MapDialogRect(QRect(QPoint(0, 0), m_template.sizeUnits)).size());
}

QFont CDialog::DialogFont()
{
    // The classic 8-point dialog font, in the system's sans family.
    QFont font(QApplication::font().family(), 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QRect CDialog::MapDialogRect(const QRect& rcUnits) const
{
    const int nCx = m_sizeBaseUnits.width();
    const int nCy = m_sizeBaseUnits.height();
    return {MulDiv(rcUnits.x(), nCx, 4), MulDiv(rcUnits.y(), nCy, 8), MulDiv(rcUnits.width(), nCx, 4),
            MulDiv(rcUnits.height(), nCy, 8)};
}

void CDialog::CreateControls()
{
    if (m_bCreated)
        return;
    m_bCreated = true;
    QButtonGroup* pRadioGroup = nullptr;
    QWidget* pPrevious = nullptr;
    for (const ControlTemplate& control : m_template.controls) {
        // Forgetting the current group makes the next radio button open a new one, so choices on
        // either side of the flag do not clear each other.
        if (control.bGroup)
            pRadioGroup = nullptr;
        QWidget* pWidget = CreateControl(control, pRadioGroup);
        pWidget->setGeometry(MapDialogRect(control.rcUnits));
        pWidget->setFocusPolicy(FocusPolicyOf(control));
        // Static controls share one id, so they stay out of the map and cannot be found through
        // GetDlgItem.
        if (control.nID != IDC_STATIC)
            m_controls[control.nID] = pWidget;
        // Each tab stop is chained to the tab stop before it, passing over the controls between
        // them, so template order becomes tab order.
        if (pPrevious != nullptr && control.bTabStop)
            setTabOrder(pPrevious, pWidget);
        if (control.bTabStop)
            pPrevious = pWidget;
    }
}

QWidget* CDialog::CreateControl(const ControlTemplate& control, QButtonGroup*& pRadioGroup)
{
    const int nID = control.nID;
    switch (control.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* pButton = new QPushButton(control.strText, this);
        // A QPushButton inside a dialog is auto-default unless told otherwise, and would then take
        // over the default role when focused.
        pButton->setAutoDefault(false);
        pButton->setDefault(control.kind == ControlKind::DefPushButton);
        connect(pButton, &QPushButton::clicked, this, [this, nID] { OnButtonClicked(nID); });
        return pButton;
    }
    case ControlKind::RadioButton: {
        auto* pRadio = new QRadioButton(control.strText, this);
        if (pRadioGroup == nullptr) {
            pRadioGroup = new QButtonGroup(this);
            pRadioGroup->setExclusive(true);
        }
        pRadioGroup->addButton(pRadio);
        // Unlike toggled, clicked is not emitted by setChecked, so checking a radio button from
        // code does not run its command handler.
        connect(pRadio, &QRadioButton::clicked, this, [this, nID] { DispatchCommand(nID); });
        return pRadio;
    }
    case ControlKind::Edit: {
        auto* pEdit = new QLineEdit(control.strText, this);
        // textChanged also fires for setText, which is why OnEditChanged has to test
        // m_bInExchange.
        connect(pEdit, &QLineEdit::textChanged, this, [this, nID] { OnEditChanged(nID); });
        return pEdit;
    }
    case ControlKind::GroupBox:
        return new QGroupBox(control.strText, this);
    case ControlKind::Static:
        return new QLabel(control.strText, this);
    case ControlKind::Picture: {
        auto* pPicture = new QLabel(this);
        pPicture->setPixmap(QPixmap(control.strText));
        pPicture->setFrameStyle(QFrame::Box | QFrame::Plain);
        pPicture->setAlignment(Qt::AlignCenter);
        return pPicture;
    }
    case ControlKind::Custom:
        break;
    }
    return new QWidget(this);
}

bool CDialog::DispatchCommand(int nID)
{
    const auto it = m_commandHandlers.find(nID);
    if (it == m_commandHandlers.end())
        return false;
    Dispatch(it->second);
    return true;
}

void CDialog::OnButtonClicked(int nID)
{
    // A handler registered for IDOK or IDCANCEL replaces the built-in action, so it must close the
    // dialog itself if that is wanted.
    if (DispatchCommand(nID))
        return;
    if (nID == IDOK)
        Dispatch([this] { OnOK(); });
    else if (nID == IDCANCEL)
        Dispatch([this] { OnCancel(); });
}

void CDialog::OnEditChanged(int nID)
{
    const auto it = m_changeHandlers.find(nID);
    if (!m_bInExchange && it != m_changeHandlers.end())
        Dispatch(it->second);
}

int CDialog::DoModal()
{
    CreateControls();
    Dispatch([this] {
        // A FALSE answer skips the focus loop and so keeps a focus that OnInitDialog has set. An
        // exception is reported and the dialog still opens.
        if (OnInitDialog()) {
            for (const ControlTemplate& control : m_template.controls) {
                // The widget is looked up by id at this point because DDX_Control may have
                // replaced it during OnInitDialog.
                if (control.bTabStop && GetDlgItem(control.nID) != nullptr) {
                    GetDlgItem(control.nID)->setFocus();
                    break;
                }
            }
        }
    });
    CentreWindow();
    return exec();
}

void CDialog::CentreWindow()
{
    QWidget* pOwner = parentWidget();
    QRect rcArea;
    if (pOwner != nullptr && pOwner->isVisible())
        rcArea = pOwner->window()->frameGeometry();
    else if (QScreen* pScreen = QGuiApplication::primaryScreen())
        rcArea = pScreen->availableGeometry();
    // For an owner of 800 by 600 at (100, 100) and a dialog of 300 by 200, this is (499, 399) -
    // (149, 99) = (350, 300).
    if (rcArea.isValid())
        move(rcArea.center() - rect().center());
}

// Hides the dialog and makes exec in DoModal return nResult.
void CDialog::EndDialog(int nResult) { done(nResult); }

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CreateControls();
    // Putting back the earlier value instead of false lets a nested UpdateData finish without
    // unmuting the outer exchange.
    const bool bWasInExchange = m_bInExchange;
    m_bInExchange = true;
    CDataExchange dx(this, bSaveAndValidate);
    BOOL bOk = TRUE;
    try {
        DoDataExchange(&dx);
    } catch (const CUserException&) {
        bOk = FALSE;
    }
    m_bInExchange = bWasInExchange;
    return bOk;
}

QWidget* CDialog::GetDlgItem(int nID) const
{
    auto it = m_controls.find(nID);
    return it == m_controls.end() ? nullptr : it->second;
}

const ControlTemplate* CDialog::GetControlTemplate(int nID) const
{
    for (const ControlTemplate& control : m_template.controls) {
        if (control.nID == nID)
            return &control;
    }
    return nullptr;
}

BOOL CDialog::IsDlgButtonChecked(int nID) const
{
    auto* pButton = qobject_cast<QAbstractButton*>(GetDlgItem(nID));
    return pButton != nullptr && pButton->isChecked() ? TRUE : FALSE;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange* /*pDX*/) {}

void CDialog::OnOK()
{
    // After a failed check the dialog stays open, with the focus in the edit that Fail selected.
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::OnCommand(int nID, std::function<void()> handler) { m_commandHandlers[nID] = std::move(handler); }

void CDialog::OnChange(int nID, std::function<void()> handler) { m_changeHandlers[nID] = std::move(handler); }

void CDialog::Dispatch(const std::function<void()>& handler) { CommandGuard(handler); }

void CDialog::keyPressEvent(QKeyEvent* pEvent)
{
    switch (pEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto* pButton = qobject_cast<QPushButton*>(focusWidget()))
            pButton->click();
        else if (auto* pDefault = findChild<QPushButton*>(); pDefault != nullptr && pDefault->isDefault())
            pDefault->click();
        else
            Dispatch([this] { OnOK(); });
        return;
    case Qt::Key_Escape:
        reject();
        return;
    default:
        QDialog::keyPressEvent(pEvent);
    }
}

void CDialog::reject()
{
    // Escape and the close box both arrive here, so an OnCancel override that does not call
    // EndDialog keeps the dialog open. EndDialog uses done, not reject, so this does not recurse.
    Dispatch([this] { OnCancel(); });
}
