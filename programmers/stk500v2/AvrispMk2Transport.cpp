#include "AvrispMk2Transport.h"

namespace {
// The longest answer (a 256-byte block read and its three bytes), in
// whole packets, with room for one more.
constexpr std::size_t kAnswerBufferBytes = 6 * CAvrispMk2Transport::kPacketBytes;
}  // namespace

CAvrispMk2Transport::CAvrispMk2Transport(std::unique_ptr<platform::UsbDevice> pDevice, std::string strPort)
    : m_pDevice(std::move(pDevice)), m_strPort(std::move(strPort))
{
}

void CAvrispMk2Transport::Failed(platform::UsbError error, const char* pszWhat, unsigned nTimeoutMs) const
{
    using platform::UsbError;
    switch (error) {
    case UsbError::NoDevice:
        throw CProgrammerError(Where() + " is gone during " + pszWhat +
                               ": it was unplugged or lost its USB connection");
    case UsbError::Timeout:
        throw CProgrammerError(Where() + " did not answer " + pszWhat + " within " + std::to_string(nTimeoutMs) +
                               " ms: unplug it, plug it in again and repeat the command");
    case UsbError::Pipe:
        throw CProgrammerError(Where() + " stalled " + pszWhat +
                               ": unplug it, plug it in again and repeat the command");
    case UsbError::AccessDenied:
    case UsbError::Other:
    case UsbError::None:
        break;
    }
    throw CProgrammerError(Where() + " failed " + pszWhat + ": " + platform::UsbErrorName(error) +
                           "; unplug it, plug it in again and repeat the command");
}

std::vector<BYTE> CAvrispMk2Transport::Exchange(std::span<const BYTE> body, unsigned nTimeoutMs, const char* pszWhat)
{
    std::vector<BYTE> out(body.begin(), body.end());
    int nDone = 0;
    if (const platform::UsbError error = m_pDevice->Bulk(kCommandEndpoint, out, nTimeoutMs, nDone);
        error != platform::UsbError::None)
        Failed(error, pszWhat, nTimeoutMs);
    // A body of whole packets is ended by a zero-length one.
    if (out.size() % kPacketBytes == 0) {
        if (const platform::UsbError error = m_pDevice->Bulk(kCommandEndpoint, {}, nTimeoutMs, nDone);
            error != platform::UsbError::None)
            Failed(error, pszWhat, nTimeoutMs);
    }
    std::vector<BYTE> answer(kAnswerBufferBytes);
    // A zero-length packet left over from an answer before is no answer.
    for (int nRead = 0; nRead < 2; ++nRead) {
        const platform::UsbError error = m_pDevice->Bulk(kAnswerEndpoint, answer, nTimeoutMs, nDone);
        // Whole packets and then silence: a unit that sends no zero-length
        // packet after an answer of that length.
        const bool bWholePackets =
            error == platform::UsbError::Timeout && nDone > 0 && static_cast<std::size_t>(nDone) % kPacketBytes == 0;
        if (error != platform::UsbError::None && !bWholePackets)
            Failed(error, pszWhat, nTimeoutMs);
        if (nDone > 0) {
            answer.resize(static_cast<std::size_t>(nDone));
            return answer;
        }
    }
    Failed(platform::UsbError::Timeout, pszWhat, nTimeoutMs);
}
