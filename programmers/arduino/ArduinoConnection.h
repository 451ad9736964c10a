// An Arduino with the ISP sketch on a serial port, opened and in sync.
#pragma once

#include "ProgrammerChoice.h"

// choice.strPort is the port's path; choice.nBaud its rate.
std::unique_ptr<CConnection> OpenArduino(const CProgrammerChoice& choice);
