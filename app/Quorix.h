// The application object: builds the main window and runs it once.
#pragma once

#include "WinApp.h"

class CQuorixApp : public CWinApp {
public:
    BOOL InitInstance() override;
};
