// The AVRISP mkII's transport: a command body bare in bulk OUT endpoint 2,
// its answer body from bulk IN endpoint 2, in 64-byte packets, no framing.
// A packet shorter than 64 bytes ends a message, so a body whose length is
// a multiple of 64 is followed by a zero-length packet; an answer of such a
// length ends with one too, or, from a unit that sends none, when no more
// comes. A read with nothing to come times out.
#pragma once

#include "Stk500v2Transport.h"
#include "UsbBus.h"

#include <memory>
#include <string>

class CAvrispMk2Transport : public CStk500v2Transport {
public:
    static constexpr BYTE kCommandEndpoint = 0x02;
    static constexpr BYTE kAnswerEndpoint = 0x82;
    static constexpr std::size_t kPacketBytes = 64;

    CAvrispMk2Transport(std::unique_ptr<platform::UsbDevice> pDevice, std::string strPort);

    std::vector<BYTE> Exchange(std::span<const BYTE> body, unsigned nTimeoutMs, const char* pszWhat) override;
    std::string Where() const override { return "the AVRISP mkII at " + m_strPort; }

private:
    [[noreturn]] void Failed(platform::UsbError error, const char* pszWhat, unsigned nTimeoutMs) const;

    std::unique_ptr<platform::UsbDevice> m_pDevice;
    std::string m_strPort;
};
