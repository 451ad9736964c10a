// The bootloaders Arduino boards carry, as their published facts describe
// them: how each build is told from the others by what it answers, what it
// can reach, where its own section begins on the chips it ships on, and
// the boards known by their USB ids. What follows from a build is the
// programmer's limits: what it cannot do, said in words.
#pragma once

#include "Parts.h"
#include "Programmer.h"
#include "SerialPort.h"

#include <string>

enum class BootloaderBuild {
    Optiboot44,     // the Uno's and the current Nano's
    OptibootLater,  // optiboot 5 and up, from third-party packages
    AtmegaBoot,     // the old Nano's, the Pro Mini's, the ATmega168 boards'
    Mega2011,       // the Mega 2560's production build of 2011
    Mega2013,       // its revised build
};

// What the STK500 version 1 bootloaders answer to Get Sign On and to Get
// Parameter 81 and 82 (major, minor): the build; false: none of them
// (the ISP sketch, another bootloader), with strWhat saying what it is.
bool TellStk500v1Build(const std::string& strSignOn, BYTE byMajor, BYTE byMinor, BYTE bySerialProgrammer,
                       BootloaderBuild& build, std::string& strWhat);

// "optiboot 4.4", "ATmegaBOOT", "the Mega 2560's 2013 build".
std::string BuildName(BootloaderBuild build, BYTE byMajor = 0, BYTE byMinor = 0);

// The board behind the port, told by its USB id: "Arduino Uno", "Arduino
// Mega 2560"; empty where the id says nothing (a USB-serial chip that any
// board may carry).
std::string KnownBoard(const platform::SerialPortInfo& port);

// Where the bootloader's own section begins on this chip and board, as the
// boards are shipped; 0: not known. The Mega's comes from its high fuse.
UINT StkV1BootStart(BootloaderBuild build, const Signature& signature, const platform::SerialPortInfo& port);
UINT MegaBootStart(BYTE byHighFuse);

// The limits of the build, on the port, its section beginning at nBootStart.
ProgrammerLimits BootloaderLimits(BootloaderBuild build, BYTE byMajor, BYTE byMinor, const std::string& strPort,
                                  UINT nBootStart);
