// The STK500 version 2 programmers, opened and signed on: the AVRISP mkII
// on USB and a programmer on a serial port.
#pragma once

#include "ProgrammerChoice.h"

// choice.strPort is "usb", "usb:BUS:DEV" or "usb:SERIAL".
std::unique_ptr<CConnection> OpenAvrispMk2(const CProgrammerChoice& choice);
// choice.strPort is the port's path; choice.nBaud its rate.
std::unique_ptr<CConnection> OpenStk500v2Serial(const CProgrammerChoice& choice);
