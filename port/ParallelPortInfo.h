// One entry of the port table: where a detected port lies and what it is.
#pragma once

#include "Types.h"

enum {
    PortTypeNone = 0,
    PortTypeSPP = 1,
    PortTypePS2 = 2,
    PortTypeEPP = 3,
    PortTypeECP = 4,
};

enum {
    ECPModeNone = 0,
    ECPModeSPP = 1,
    ECPModePS2 = 2,
    ECPModeFIFO = 3,
    ECPModeECP = 4,
    ECPModeEPP = 5,
    ECPModeTest = 6,
    ECPModeConfig = 7,
};

class CParallelPortInfo {
public:
    WORD m_nBaseAddress = 0;
    int m_nType = PortTypeNone;
    int m_nECPMode = ECPModeNone;
};
