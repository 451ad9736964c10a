// System error codes as the program uses them, and their message texts.
//
// Codes are the host's errno values. The names below are the ones the port
// layer and its callers speak of; each maps onto the errno that means the same
// thing on Linux. The calling thread's last error works like errno but is only
// changed by the platform layer and by the program itself, never by the C
// library behind its back; the same goes for its detail text.
#pragma once

#include "Types.h"

#include <cerrno>
#include <string>

namespace platform {

constexpr DWORD ERROR_FILE_NOT_FOUND = ENOENT;
constexpr DWORD ERROR_DEV_NOT_EXIST = ENODEV;
constexpr DWORD ERROR_TIMEOUT = ETIMEDOUT;
constexpr DWORD ERROR_ACCESS_DENIED = EACCES;
constexpr DWORD ERROR_GEN_FAILURE = EBUSY;
// A library that lacks an entry point the program needs.
constexpr DWORD ERROR_PROC_NOT_FOUND = ENOSYS;

DWORD GetLastError();
void SetLastError(DWORD dwError);
// The last error together with words that tell the user what to do about it
// (which device, what holds it, how to fix it), where the platform knows more
// than the code says. SetLastError without words clears them.
void SetLastError(DWORD dwError, std::string strDetail);
const std::string& GetLastErrorDetail();

// Access refused: EPERM counts as EACCES.
bool IsAccessDenied(DWORD dwError);

// The host's text for a code; false and an empty text when it has none.
bool GetSystemErrorText(DWORD dwError, std::string& text);

}  // namespace platform
