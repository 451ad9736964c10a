/*
 * Words the messages for a parallel port that cannot be opened or used. The functions only build
 * and return text from the device name and the cause; they neither touch the port nor set the last
 * error.
 */
#include "ParportAdvice.h"

#include "Errors.h"

namespace platform {

namespace {

// ppdev names the devices it registers "ppdev" and the port's minor number.
std::string DescribeHolder(const std::string& strHolder)
{
    // An empty name stands for a holder that is not known.
    if (strHolder.empty())
        return "another driver or program";
    if (strHolder == "lp")
        return "the printer driver lp; try again when it has finished printing";
    // Matched by prefix because the port number follows: "ppdev0" gives "another program
    // (ppdev0)".
    if (strHolder.starts_with("ppdev"))
        return "another program (" + strHolder + ")";
    return "the driver " + strHolder;
}

}  // namespace

std::string NotPresentAdvice(const std::string& strDevice, bool bKernelHasPort)
{
    // When the kernel has the port, only the device node is missing, so the advice is definite;
    // otherwise it allows for a PC without that port.
    if (bKernelHasPort)
        return strDevice +
               ": not present, although the kernel has this port. Load the ppdev driver: sudo modprobe ppdev";
    return strDevice + ": not present. Load the ppdev driver: sudo modprobe ppdev (if " + strDevice +
           " still does not appear, this PC has no such port)";
}

std::string NoSuchPortText(const std::string& strDevice)
{
    return strDevice + ": not present, the kernel has no such port";
}

std::string PermissionAdvice(const std::string& strDevice)
{
    return strDevice + ": permission denied. Join the group lp: sudo adduser $USER lp, then log out and in again";
}

std::string BusyAdvice(const std::string& strDevice, const std::string& strHolder)
{
    return strDevice + ": busy, held by " + DescribeHolder(strHolder);
}

std::string UnknownBaseAdvice(const std::string& strDevice, const std::string& strBaseFile)
{
    return strDevice + ": the kernel does not say where its registers are (" + strBaseFile + " cannot be read)";
}

std::string FailureAdvice(const std::string& strDevice, int nErrno)
{
    std::string strText;
    // A number the system has no text for still shows up, as "error 999" for instance.
    if (!GetSystemErrorText(static_cast<DWORD>(nErrno), strText))
        strText = "error " + std::to_string(nErrno);
    return strDevice + ": " + strText;
}

}  // namespace platform
