// The window-message vocabulary of the self-drawn controls: parameter and
// result types, colour values, and the numbers of the messages they answer.
//
// Callers written against the Windows progress control keep their message
// numbers and packing rules (16-bit words in PBM_SETRANGE, COLORREF byte
// order), so these values are fixed, not free to choose.
#pragma once

#include "Types.h"

#include <cstdint>

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

// 0x00BBGGRR; the top byte is only ever 0 or the CLR_DEFAULT marker.
using COLORREF = DWORD;
constexpr COLORREF CLR_DEFAULT = 0xFF000000;

constexpr COLORREF RGB(BYTE byRed, BYTE byGreen, BYTE byBlue)
{
    return static_cast<COLORREF>(byRed) | static_cast<COLORREF>(byGreen) << 8 | static_cast<COLORREF>(byBlue) << 16;
}
constexpr BYTE GetRValue(COLORREF cr) { return static_cast<BYTE>(cr); }
constexpr BYTE GetGValue(COLORREF cr) { return static_cast<BYTE>(cr >> 8); }
constexpr BYTE GetBValue(COLORREF cr) { return static_cast<BYTE>(cr >> 16); }

constexpr WORD LOWORD(LPARAM l) { return static_cast<WORD>(static_cast<DWORD>(l)); }
constexpr WORD HIWORD(LPARAM l) { return static_cast<WORD>(static_cast<DWORD>(l) >> 16); }
constexpr LPARAM MAKELPARAM(WORD wLow, WORD wHigh)
{
    return static_cast<LPARAM>(static_cast<DWORD>(wLow) | static_cast<DWORD>(wHigh) << 16);
}

// Window text.
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;

constexpr UINT WM_USER = 0x0400;
constexpr UINT CCM_FIRST = 0x2000;

// Progress bar.
constexpr UINT PBM_SETRANGE = WM_USER + 1;
constexpr UINT PBM_SETPOS = WM_USER + 2;
constexpr UINT PBM_DELTAPOS = WM_USER + 3;
constexpr UINT PBM_SETSTEP = WM_USER + 4;
constexpr UINT PBM_STEPIT = WM_USER + 5;
constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
constexpr UINT PBM_GETRANGE = WM_USER + 7;
constexpr UINT PBM_GETPOS = WM_USER + 8;
constexpr UINT PBM_SETBARCOLOR = WM_USER + 9;
constexpr UINT PBM_SETBKCOLOR = CCM_FIRST + 1;

constexpr DWORD PBS_VERTICAL = 0x04;

// Answer of PBM_GETRANGE when the caller passes a pair.
struct PBRANGE {
    int iLow;
    int iHigh;
};
