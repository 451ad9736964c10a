// Dialog templates: a dialog's caption and size and its controls, each with
// its id, kind, text, place and size in dialog units, in tab order.
//
// A horizontal dialog unit is a quarter of the dialog font's average
// character width, a vertical unit an eighth of its height.
#pragma once

#include <QRect>
#include <QString>

#include <vector>

constexpr int IDC_STATIC = -1;

enum class ControlKind {
    PushButton,
    DefPushButton,
    RadioButton,
    Edit,
    GroupBox,
    Static,
    Picture,  // framed bitmap; text is the resource path
    Custom,   // placeholder a member control takes over (see DDX_Control)
};

struct ControlTemplate {
    int nID;
    ControlKind kind;
    QString strText;
    QRect rcUnits;
    bool bTabStop = false;
    bool bGroup = false;   // starts a group (radio buttons group until the next)
    bool bBorder = false;  // a thin frame around the control
};

struct DialogTemplate {
    QString strCaption;
    QSize sizeUnits;
    std::vector<ControlTemplate> controls;
};
