// Message boxes as the program shows them: owned by the main window, with
// the application's name as caption and an OK button.
//
// Every box goes through one presenter. The default shows a real modal
// QMessageBox; tests may install their own to see what would be shown (and,
// for a question, what the user answers).
#pragma once

#include "Types.h"

#include <QString>

#include <functional>

constexpr UINT MB_OK = 0x00000000;
// A question: Yes and No buttons, No the default; answers IDYES or IDNO.
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONSTOP = 0x00000010;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONMASK = 0x000000F0;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class QWidget;

using MessageBoxPresenter = std::function<int(QWidget* pOwner, const QString& strText, UINT nType)>;

// Shows strText; the owner is the application's main window.
int AfxMessageBox(const QString& strText, UINT nType = MB_OK);

// Replaces the presenter; an empty one restores the real message box.
void SetMessageBoxPresenter(MessageBoxPresenter presenter);
