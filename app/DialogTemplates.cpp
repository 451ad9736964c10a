#include "DialogTemplates.h"

#include "MessageBox.h"
#include "Resource.h"

namespace {
const QString kLogo = QStringLiteral(":/quorix/logo.png");

using K = ControlKind;
}  // namespace

const DialogTemplate& MainDialogTemplate()
{
    static const DialogTemplate dialog{
        "Quorix",
        {205, 187},
        {
            {IDC_STATIC, K::GroupBox, "Flash Memory", {5, 7, 63, 134}},
            {IDC_ERASE, K::PushButton, "Erase", {12, 21, 50, 14}, true},
            {IDC_BLANK, K::PushButton, "Blank", {11, 41, 50, 14}, true},
            {IDC_PROGRAM, K::PushButton, "Program", {12, 62, 50, 14}, true},
            {IDC_VERIFY, K::PushButton, "Verify", {11, 82, 50, 14}, true},
            {IDC_AUTO, K::PushButton, "Auto", {11, 121, 50, 14}, true},
            {IDC_STATIC, K::GroupBox, "Security", {74, 7, 63, 64}},
            {IDC_LOCK1, K::RadioButton, "Lock 1 bit", {81, 21, 48, 10}, false, true},
            {IDC_LOCK2, K::RadioButton, "Lock 2 bit", {82, 32, 47, 10}},
            {IDC_LOCKBIT, K::PushButton, "Lock bit", {81, 52, 50, 14}, true},
            {IDC_STATIC, K::GroupBox, "Lpt  Port", {143, 7, 57, 54}},
            {IDC_LPT1, K::RadioButton, "Lpt1", {157, 21, 29, 10}, false, true},
            {IDC_LPT2, K::RadioButton, "Lpt2", {157, 32, 30, 10}},
            {IDC_LPT3, K::RadioButton, "Lpt3", {157, 43, 30, 10}},
            {IDC_STATIC, K::GroupBox, "Delay", {143, 67, 56, 74}},
            {IDC_DELAY_BIT, K::Edit, "", {152, 90, 40, 14}, true},
            {IDC_STATIC, K::Static, "Bit", {152, 81, 9, 8}, false, true},
            {IDC_DELAY_BYTE, K::Edit, "", {152, 120, 40, 14}, true},
            {IDC_STATIC, K::Static, "Byte", {153, 111, 15, 8}, false, true},
            {IDC_PROGRESS, K::Custom, "Progress1", {5, 151, 194, 14}, false, false, true},
            {IDC_OPEN_HEX, K::PushButton, "Open Hex File", {81, 122, 50, 14}, true},
            {IDC_STATIC, K::Picture, kLogo, {85, 84, 41, 26}},
            // A line of its own under the bar: the part and programmer the
            // last operation found, and Stop while one runs.
            {IDC_STATUS_LINE, K::Static, "", {6, 171, 154, 8}},
            {IDC_STOP, K::PushButton, "Stop", {163, 168, 36, 14}},
        },
    };
    return dialog;
}

const DialogTemplate& FirstRunDialogTemplate()
{
    // The notice only informs: its one button is OK, and the port itself is chosen in the main
    // window.
    static const DialogTemplate dialog{
        "First Run QUORIX",
        {216, 79},
        {
            {IDOK, K::DefPushButton, "OK", {163, 55, 50, 14}, true},
            {IDC_STATIC, K::Static, "The first time on Quorix,you must select LPT PORT", {4, 5, 172, 8}},
            {IDC_STATIC, K::Static, "LPT1 , LPT2 or LPT3", {4, 16, 77, 8}},
            {IDC_STATIC, K::Static, "After,you selected LPT PORT, pc will be recognition LPT  PORT ", {4, 25, 207, 8}},
            {IDC_STATIC, K::Static, "Until,you change or reinstall OS", {3, 36, 108, 8}},
            {IDC_STATIC, K::Picture, kLogo, {4, 48, 41, 26}},
        },
    };
    return dialog;
}

const DialogTemplate& AboutDialogTemplate()
{
    // The IDC_ABOUT_CABLE line gets its text from CAboutDlg::OnInitDialog, so it needs an id of
    // its own.
    static const DialogTemplate dialog{
        "About Quorix",
        {235, 55},
        {
            {IDC_STATIC, K::Picture, kLogo, {5, 9, 41, 26}},
            {IDC_STATIC, K::Static, "Quorix Version 4.0", {54, 8, 117, 8}},
            {IDC_STATIC, K::Static, "For Window 95,98 & ME", {53, 17, 118, 8}},
            {IDC_ABOUT_CABLE, K::Static, "", {53, 30, 175, 8}},
            {IDOK, K::DefPushButton, "OK", {178, 7, 50, 14}, true},
        },
    };
    return dialog;
}

// Also governs F1: keyPressEvent opens the About box only while this text is not empty. The
// ampersand makes A the item's menu key.
QString AboutMenuText() { return QStringLiteral("&About Quorix..."); }
