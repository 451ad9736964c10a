/*
 * Maps each UsbError to a fixed string literal, which callers need not free; Other and values
 * outside the enumeration get the generic text.
 */
#include "UsbBus.h"

namespace platform {

const char* UsbErrorName(UsbError error)
{
    switch (error) {
    case UsbError::None:
        return "no error";
    case UsbError::AccessDenied:
        return "access denied";
    case UsbError::NoDevice:
        return "no device";
    case UsbError::Pipe:
        return "request stalled";
    case UsbError::Timeout:
        return "timed out";
    case UsbError::Other:
        break;
    }
    return "USB error";
}

}  // namespace platform
