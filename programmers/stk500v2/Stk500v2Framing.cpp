/*
 * Builds outgoing STK500 version 2 messages and recognises incoming ones byte by byte. The
 * receiver is a state machine that keeps the size, the body and a running XOR between calls to
 * Feed, and returns a message only on its checksum byte.
 */
#include "Stk500v2Framing.h"

#include <algorithm>

namespace stk500v2 {

std::vector<BYTE> FrameMessage(BYTE bySequence, std::span<const BYTE> body)
{
    // Five header bytes, the body and one checksum byte are reserved; the last is dropped so that
    // the XOR runs over the rest, then appended. Body 01 with sequence 01 gives 1B 01 00 01 0E 01
    // and checksum 14.
    std::vector<BYTE> message(5 + body.size() + 1);
    message[0] = kMessageStart;
    message[1] = bySequence;
    message[2] = static_cast<BYTE>(body.size() >> 8);
    message[3] = static_cast<BYTE>(body.size());
    message[4] = kToken;
    std::copy(body.begin(), body.end(), message.begin() + 5);
    message.pop_back();
    BYTE byXor = 0;
    for (const BYTE by : message)
        byXor ^= by;
    message.push_back(byXor);
    return message;
}

std::optional<ReceivedMessage> CMessageReceiver::Feed(BYTE by)
{
    switch (m_state) {
    case State::Start:
        break;
    case State::Sequence:
        m_message.bySequence = by;
        m_state = State::SizeHigh;
        m_byXor ^= by;
        return std::nullopt;
    case State::SizeHigh:
        // A size of 01 13 becomes 256 + 19 = 275, the largest accepted.
        m_nSize = std::size_t{by} << 8;
        m_state = State::SizeLow;
        m_byXor ^= by;
        return std::nullopt;
    case State::SizeLow:
        m_nSize |= by;
        m_byXor ^= by;
        // No body is that long, or empty: what looked like a start was noise.
        m_state = m_nSize == 0 || m_nSize > kMostBodyBytes ? State::Start : State::Token;
        return std::nullopt;
    case State::Token:
        if (by != kToken)
            break;
        m_state = State::Body;
        m_byXor ^= by;
        return std::nullopt;
    case State::Body:
        m_message.body.push_back(by);
        m_byXor ^= by;
        // Equality is sure to be reached, as size 0 was turned away earlier.
        if (m_message.body.size() == m_nSize)
            m_state = State::Checksum;
        return std::nullopt;
    case State::Checksum:
        m_state = State::Start;
        // A message with a bad checksum is still returned; the caller must look at the flag.
        m_message.bChecksumOk = (m_byXor ^ by) == 0;
        return std::move(m_message);
    }
    // Looking for a start: this byte may be one, even where it broke the
    // header that came before it.
    m_state = State::Start;
    if (by == kMessageStart) {
        // Reset() changes only the state, so leftovers of an abandoned body are cleared here.
        m_message = {};
        m_byXor = by;
        m_state = State::Sequence;
    }
    return std::nullopt;
}

}  // namespace stk500v2
