// The one place where exceptions that leave a command handler are caught and
// reported, so none ever crosses Qt's event loop.
#pragma once

#include "Object.h"

#include <functional>

// Shows the report of an exception that left a handler: a stop-icon message
// box with the exception's text.
void ReportException(const CException& e);

// Runs handler; an exception that leaves it is reported. True when the
// handler returned normally.
bool CommandGuard(const std::function<void()>& handler);
