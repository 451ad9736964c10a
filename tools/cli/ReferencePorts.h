// Where the reference command line's programmer hangs, as -P names it
// (usb, usb:SERIAL or its last digits, /dev/ttyACM0, /dev/ttyS0,
// /dev/parport0, lpt1-lpt3), turned into the choice Quorix opens.
#pragma once

#include "ProgrammerChoice.h"
#include "ReferenceIds.h"
#include "ReferenceOptions.h"
#include "usbasp/UsbaspSticks.h"

#include <string>
#include <vector>

// The choice of the programmer at -P; false with strError when -P does not
// fit it (or is missing where it must be given).
bool ChooseReferencePort(const CReferenceOptions& options, const CReferenceProgrammer& programmer,
                         CProgrammerChoice& choice, std::string& strError);

// A USBasp's -P as the core's USBasp takes it: "usb:SERIAL" given by the
// serial's last digits becomes the whole serial of the one stick whose
// serial ends so; anything else stays. False with strError when several
// sticks end so.
bool ResolveUsbPort(const std::string& strPort, const std::vector<CUsbaspStick>& sticks, std::string& strResolved,
                    std::string& strError);
