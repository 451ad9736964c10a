// An Arduino board's own bootloader on a serial port, found by asking: the
// board reset from Quorix's side, then a Get Sync (the STK500 version 1
// bootloaders: optiboot, ATmegaBOOT) and, where that finds nothing at
// 115200 baud, SIGN_ON (the Mega 2560's STK500 version 2 bootloader), each
// harmless to the others. Without a baud rate given, the rates the boards
// ship with are tried in turn: 115200, 57600, 19200, each with a reset of
// its own. What answers instead (a sketch's output, a modem's, bytes at a
// wrong rate, an ISP programmer) is named in the error.
#pragma once

#include "ProgrammerChoice.h"

// choice.strPort is the port's path; choice.nBaud its rate, 0: each in turn.
std::unique_ptr<CConnection> OpenBootloader(const CProgrammerChoice& choice);
