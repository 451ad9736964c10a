// What the data sheets leave open about a chip in serial programming mode,
// as settings of a simulated chip, so that a test passes only where every
// chip the data sheets allow would pass it.
//
// The data sheets promise two things about MISO: while a chip in step
// takes Programming Enable, 0x53 comes back during the third byte; and a
// read answers its data in the fourth. Nothing else: before programming is
// enabled MISO may be undriven (it then reads as the line's pull-up) or
// carry any bits, and the other answer bytes of every instruction may be
// echoes of what was sent or anything else. Each of those is a setting
// here; the old behaviour (every byte of a known instruction echoed, the
// first answer byte and unknown frames zero) is one of them.
//
// They also give a write's and an erase's time only as a longest wait: a
// chip may be done with any of them well before it. And an internal RC
// oscillator runs anywhere within 10 % of its nominal clock, as calibrated
// at the factory. Both are settings in percent here.
//
// A chip keeps its settings for its life, as a real one keeps its silicon:
// one that echoes, echoes every instruction.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace simulator {

// How a chip fills the answer bits no data sheet gives.
enum class OpenBits : std::uint8_t {
    Echo,       // the byte received before, in the same frame; zero otherwise
    Undriven,   // MISO not driven: it reads as the line's pull-up
    Arbitrary,  // bits from a seeded generator
};

struct ChipLatitude {
    // Before programming is enabled (and Programming Enable's own answer
    // bytes but the 0x53).
    OpenBits beforeEnable = OpenBits::Undriven;
    // Once enabled: every answer byte of an instruction but a read's data.
    OpenBits answers = OpenBits::Arbitrary;
    // Seeds the arbitrary bits; any value gives a chip of its own.
    std::uint32_t nSeed = 1;
    // Flash, EEPROM and fuse writes and the chip erase take this share of
    // the data sheet's time, in percent (1 to 100).
    std::uint32_t nBusyPercent = 100;
    // The internal RC oscillators run at this share of their nominal
    // clock, in percent (90 to 110); a crystal or an external clock runs at
    // its own.
    std::uint32_t nClockPercent = 100;
};

// The shares a busy time and an RC clock take, from the least to the most.
inline constexpr std::uint32_t kShortestBusyPercent = 5;
inline constexpr std::uint32_t kSlowestClockPercent = 90;
inline constexpr std::uint32_t kFastestClockPercent = 110;

// The fixed table the tests run every part over: each OpenBits before
// enabling with each once enabled, and among them each busy time's and
// each clock's representative (the shortest, a middle one and the
// longest).
std::span<const ChipLatitude> LatitudeSettings();
// A setting chosen at random from nSeed: each OpenBits, any busy time and
// any clock within the bounds above, and its arbitrary bits' seed.
ChipLatitude ChooseLatitude(std::uint32_t nSeed);
// "undriven, then arbitrary (seed 1), busy 100 %, RC clock 100 %": for a
// failing test's message, and as a test name (letters, digits and
// underscores only with bForName).
std::string Describe(const ChipLatitude& latitude, bool bForName = false);

// The generator the arbitrary bits come from: xorshift32, whose sequence
// does not depend on the standard library's implementation.
class LatitudeBits {
public:
    explicit LatitudeBits(std::uint32_t nSeed) : m_nState(nSeed == 0 ? 0x9E3779B9U : nSeed) {}
    std::uint8_t Next();

private:
    std::uint32_t m_nState;
};

}  // namespace simulator
