// The STK500 version 2 message on a serial line: MESSAGE_START (1B), a
// sequence number, the body's size (two bytes, most significant first),
// TOKEN (0E), the body, and a checksum that makes the XOR over the whole
// message zero.
//
// The receiver takes bytes one at a time, as they come off the line:
// bytes before a 1B are skipped, a header without its token or with a
// size no body has (more than 275 bytes) is noise and the search for 1B
// starts again, and a message is handed over whole, with whether its
// checksum holds. What a message cut off in the middle leaves is the
// caller's to clear (it drains the line).
#pragma once

#include "Types.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace stk500v2 {

inline constexpr BYTE kMessageStart = 0x1B;
inline constexpr BYTE kToken = 0x0E;
inline constexpr std::size_t kMostBodyBytes = 275;

std::vector<BYTE> FrameMessage(BYTE bySequence, std::span<const BYTE> body);

struct ReceivedMessage {
    BYTE bySequence = 0;
    std::vector<BYTE> body;
    bool bChecksumOk = false;
};

class CMessageReceiver {
public:
    // The message this byte completes, if it completes one.
    std::optional<ReceivedMessage> Feed(BYTE by);
    // Whether a message has begun and not yet ended.
    bool InMessage() const { return m_state != State::Start; }
    void Reset() { m_state = State::Start; }

private:
    enum class State { Start, Sequence, SizeHigh, SizeLow, Token, Body, Checksum };

    State m_state = State::Start;
    ReceivedMessage m_message;
    std::size_t m_nSize = 0;
    BYTE m_byXor = 0;
};

}  // namespace stk500v2
