// A cable of resistors on a serial port's modem lines, clocked bit by bit
// by this PC: the port, and the same link as a parallel cable's driving the
// chosen wiring on the port's lines.
#pragma once

#include "ProgrammerChoice.h"

// choice.strPort is the port's path ("/dev/ttyS0"); choice.cable a serial
// row.
std::unique_ptr<CConnection> OpenSerialCable(const CProgrammerChoice& choice);
