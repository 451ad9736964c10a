// The texts quorix-cli builds its lines from, at their full length: a
// reason is never cut off.
#pragma once

#include "Parts.h"

#include <cstdint>
#include <string>

std::string Format(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
// "1E 91 0A".
std::string SignatureText(const Signature& signature);
// A frequency as people write it: "8 MHz", "1.2 MHz", "225 kHz".
std::string HzText(std::uint32_t nHz);
