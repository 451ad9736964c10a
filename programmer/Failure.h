// Why an operation on the chip failed, and where, for whoever reports it.
#pragma once

#include "Types.h"

enum class Failure {
    None,
    NoPort,
    NotResponding,
    // The signature is in no row of the parts table.
    UnknownPart,
    // The image is larger than the part's memory.
    TooLarge,
    NotBlank,
    VerifyError,
    // The chip stayed busy past the bound after a write or erase.
    Busy,
};

struct CFailureInfo {
    Failure failure = Failure::None;
    // Where a check failed: the byte address, what was read and expected.
    UINT nAddress = 0;
    BYTE byRead = 0;
    BYTE byExpected = 0;
};
