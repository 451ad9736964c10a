// Scalar types and names shared by every layer of Quorix.
//
// The program talks about hardware in bytes, 16-bit I/O addresses and 32-bit
// error codes; these aliases keep those widths visible at every call site.
#pragma once

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using BOOL = int;
using HANDLE = std::intptr_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr HANDLE INVALID_HANDLE_VALUE = -1;
