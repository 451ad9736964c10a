// A chip for tests that look at the bit stream itself rather than at a
// part: it takes MOSI on every rising SCK edge while RESET is low, frames
// what it takes into four-byte instructions from the moment RESET fell,
// and answers each byte with what a test's function gives for the bytes
// of the frame received before it, MSB first, changing MISO on the falling
// edge as an AVR does. It records every instruction, RESET's level at each
// change, and the shortest SCK phases on a nanosecond clock.
#pragma once

#include "ChipPins.h"
#include "Types.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class CFrameChip : public simulator::ChipPins {
public:
    using Frame = std::array<BYTE, 4>;
    // The byte to answer as byte nIndex (0-3) of a frame whose bytes before
    // it are received; by default 0xFF, an undriven line's level.
    using Answer = std::function<BYTE(std::span<const BYTE> received)>;
    using Clock = std::function<std::uint64_t()>;

    explicit CFrameChip(Clock nanoseconds) : m_clock(std::move(nanoseconds)) {}

    void SetAnswer(Answer answer) { m_answer = std::move(answer); }

    void SetLines(const simulator::ChipLines& lines) override
    {
        if (lines.bReset != m_lines.bReset) {
            m_resetLevels.push_back(lines.bReset);
            if (!lines.bReset)
                StartFrame();
        }
        if (!lines.bReset && lines.bSck != m_lines.bSck) {
            const std::uint64_t nNow = m_clock();
            if (m_nLastEdge) {
                std::optional<std::uint64_t>& shortest = lines.bSck ? m_shortestLow : m_shortestHigh;
                shortest = std::min(shortest.value_or(UINT64_MAX), nNow - *m_nLastEdge);
            }
            m_nLastEdge = nNow;
            if (lines.bSck)
                OnRising(lines.bMosi);
            else
                OnFalling();
        }
        m_lines = lines;
    }

    std::optional<bool> Miso() const override
    {
        if (m_lines.bReset)
            return std::nullopt;
        return ((m_byOut >> (7 - m_nBit)) & 1) != 0;
    }

    const std::vector<Frame>& Frames() const { return m_frames; }
    // RESET's level after each change, in order.
    const std::vector<bool>& ResetLevels() const { return m_resetLevels; }
    std::optional<std::uint64_t> ShortestHighNs() const { return m_shortestHigh; }
    std::optional<std::uint64_t> ShortestLowNs() const { return m_shortestLow; }
    // SCK edges seen while RESET was low.
    int Edges() const { return m_nEdges; }

private:
    void StartFrame()
    {
        m_received.clear();
        m_nBit = 0;
        m_byIn = 0;
        m_nLastEdge.reset();
        m_byOut = m_answer ? m_answer(m_received) : 0xFF;
    }

    void OnRising(bool bMosi)
    {
        ++m_nEdges;
        m_byIn = static_cast<BYTE>((m_byIn << 1) | (bMosi ? 1 : 0));
        m_bClocked = true;
    }

    void OnFalling()
    {
        ++m_nEdges;
        if (!m_bClocked)
            return;
        m_bClocked = false;
        if (++m_nBit < 8)
            return;
        m_nBit = 0;
        m_received.push_back(m_byIn);
        m_byIn = 0;
        if (m_received.size() == 4) {
            m_frames.push_back({m_received[0], m_received[1], m_received[2], m_received[3]});
            m_received.clear();
        }
        m_byOut = m_answer ? m_answer(m_received) : 0xFF;
    }

    Clock m_clock;
    Answer m_answer;
    simulator::ChipLines m_lines;
    std::vector<BYTE> m_received;
    BYTE m_byIn = 0;
    BYTE m_byOut = 0xFF;
    int m_nBit = 0;
    bool m_bClocked = false;
    int m_nEdges = 0;
    std::vector<Frame> m_frames;
    std::vector<bool> m_resetLevels;
    std::optional<std::uint64_t> m_nLastEdge;
    std::optional<std::uint64_t> m_shortestHigh;
    std::optional<std::uint64_t> m_shortestLow;
};
