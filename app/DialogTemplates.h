// The three dialogs of Quorix: the main window, the first-run notice and
// the About box, each as one table of controls in dialog units.
#pragma once

#include "DialogTemplate.h"

#include <QString>

const DialogTemplate& MainDialogTemplate();
const DialogTemplate& FirstRunDialogTemplate();
const DialogTemplate& AboutDialogTemplate();

// The string resource of the About item; empty means no item.
QString AboutMenuText();
