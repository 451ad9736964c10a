// A USBasp stick on USB: finding the one chosen, opening it, and the
// advice when it cannot be opened.
#pragma once

#include "ProgrammerChoice.h"

// choice.strPort is "usb", "usb:BUS:DEV" or "usb:SERIAL".
std::unique_ptr<CConnection> OpenUsbasp(const CProgrammerChoice& choice);
