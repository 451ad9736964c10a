// A USBtinyISP on USB: finding the one chosen, opening it, and the advice
// when it cannot be opened.
#pragma once

#include "ProgrammerChoice.h"

// choice.strPort is "usb" or "usb:BUS:DEV".
std::unique_ptr<CConnection> OpenUsbtiny(const CProgrammerChoice& choice);
