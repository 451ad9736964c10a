/*
 * Holds the pointer to the installed machine, routes the free functions WaitMicroseconds and Trace
 * to it, and gives Machine its default answers for hardware a machine lacks. InstallMachine must
 * come before anything that uses CurrentMachine, which asserts that a machine is there.
 */
#include "Machine.h"

#include "Errors.h"
#include "UsbBus.h"

#include <algorithm>
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <limits>

namespace platform {

namespace {
Machine* s_pMachine = nullptr;
}

Machine& CurrentMachine()
{
    assert(s_pMachine != nullptr);
    return *s_pMachine;
}

void InstallMachine(Machine* pMachine) { s_pMachine = pMachine; }

void WaitMicroseconds(std::uint64_t nMicroseconds)
{
    Machine& machine = CurrentMachine();
    // 2500 us becomes Sleep(2) and a 500 us delay. Milliseconds beyond what a DWORD holds are
    // capped rather than wrapped to a short sleep.
    if (nMicroseconds >= 1000)
        machine.Sleep(
            static_cast<DWORD>(std::min<std::uint64_t>(nMicroseconds / 1000, std::numeric_limits<DWORD>::max())));
    if (nMicroseconds % 1000 != 0)
        machine.DelayMicroseconds(static_cast<DWORD>(nMicroseconds % 1000));
}

bool Machine::LptDeviceBase(int /*nPort*/, WORD& nBase)
{
    nBase = 0;
    SetLastError(ERROR_DEV_NOT_EXIST);
    return false;
}

std::string Machine::LptDeviceName(int /*nPort*/) { return {}; }

std::string Machine::LptInterrupt(int /*nPort*/) { return {}; }

std::string Machine::LptModes(int /*nPort*/) { return {}; }

UsbBus& Machine::Usb()
{
    class CNoBus : public UsbBus {
    public:
        std::vector<UsbDeviceInfo> Devices(std::span<const UsbId> /*ids*/) override { return {}; }
        std::unique_ptr<UsbDevice> Open(int /*nBus*/, int /*nAddress*/, UsbError& error) override
        {
            error = UsbError::NoDevice;
            return nullptr;
        }
    };
    // Shared by all machines that keep this default; it has no state.
    static CNoBus s_bus;
    return s_bus;
}

void Trace(const char* pszFormat, ...)
{
    // Longer lines are cut to 1023 characters, which also loses their closing newline.
    char szLine[1024];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(szLine, sizeof szLine, pszFormat, args);
    va_end(args);
    CurrentMachine().Trace(szLine);
}

}  // namespace platform
