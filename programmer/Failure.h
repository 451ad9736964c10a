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
    // After a chip erase a bit reads 0 where the image wants 1: no write
    // clears a bit back to 1, so the erase did not clear that byte.
    NotErased,
    // The chip stayed busy past the bound after a write or erase.
    Busy,
    // Its lock bits keep the chip from the operation until it is erased.
    Locked,
    // The chip stopped answering during the operation (an echo missed, its
    // signature no longer read back): what was read is not its memory.
    StoppedAnswering,
};

struct CFailureInfo {
    Failure failure = Failure::None;
    // Where a check failed: the byte address, what was read and expected.
    // Locked: byRead holds the programmed lock bits (1 = programmed).
    UINT nAddress = 0;
    BYTE byRead = 0;
    BYTE byExpected = 0;
};
