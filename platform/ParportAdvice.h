// The words a user reads when a /dev/parportN device cannot be used: what
// went wrong, in terms of that device, and the one thing to do about it.
// Each text starts with the device's path, so that a list of them for
// several devices reads as one report.
#pragma once

#include <string>

namespace platform {

// No device node. bKernelHasPort: procfs lists the port, so only the ppdev
// driver is missing.
std::string NotPresentAdvice(const std::string& strDevice, bool bKernelHasPort);
// The kernel has no such port (while it has others).
std::string NoSuchPortText(const std::string& strDevice);
std::string PermissionAdvice(const std::string& strDevice);
// strHolder: the holder's name as procfs gives it; empty when unknown.
std::string BusyAdvice(const std::string& strDevice, const std::string& strHolder);
std::string UnknownBaseAdvice(const std::string& strDevice, const std::string& strBaseFile);
// Any other failure: the system's text for it.
std::string FailureAdvice(const std::string& strDevice, int nErrno);

}  // namespace platform
