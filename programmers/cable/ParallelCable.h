// A cable on a parallel port, clocked bit by bit by this PC: the port, and
// the link that drives the chosen wiring on it.
#pragma once

#include "ProgrammerChoice.h"

// choice.strPort is "1" to "3" (LPTn).
std::unique_ptr<CConnection> OpenParallelCable(const CProgrammerChoice& choice);
