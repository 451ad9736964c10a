// How the STK500 version 2 command set reaches a programmer: one command
// body out, its one answer body back. The AVRISP mkII carries bodies bare
// in USB bulk packets; a serial programmer frames them in messages.
//
// A transport hands back whatever body came as the answer; judging it (the
// command's id, its status, its length) is the command set's. A transfer
// that fails (the device gone, no answer within nTimeoutMs, a message that
// never comes right) throws CProgrammerError with words for the user.
#pragma once

#include "Programmer.h"

#include <span>
#include <string>
#include <vector>

class CStk500v2Transport {
public:
    virtual ~CStk500v2Transport() = default;
    virtual std::vector<BYTE> Exchange(std::span<const BYTE> body, unsigned nTimeoutMs, const char* pszWhat) = 0;
    // Where the programmer is, for messages: "the AVRISP mkII at usb:001:004".
    virtual std::string Where() const = 0;
};
