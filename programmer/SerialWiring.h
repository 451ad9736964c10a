// A serial cable's pins in modem-line form: which line of a serial port's
// DB-9 connector each pin carries, as CableWiring.h does for the parallel
// port's registers. The link drives and the simulated cable decodes every
// serial row through this one table.
#pragma once

#include "SerialPort.h"

// The modem line behind a DB-9 pin; 0 for a pin that carries none the
// cables use (ground, received and sent data).
constexpr unsigned ModemLineOfPin(int nPin)
{
    switch (nPin) {
    case 1:
        return platform::kLineDcd;
    case 3:
        return platform::kLineTxdBreak;
    case 4:
        return platform::kLineDtr;
    case 6:
        return platform::kLineDsr;
    case 7:
        return platform::kLineRts;
    case 8:
        return platform::kLineCts;
    case 9:
        return platform::kLineRi;
    default:
        break;
    }
    return 0;
}
