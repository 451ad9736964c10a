/*
 * Supplies the settings a simulated chip can be run with, either from a fixed table or drawn from
 * a seed, and puts them into words for test output. One generator, LatitudeBits, makes the draws,
 * so a seed gives the same setting on every platform.
 */
#include "ChipLatitude.h"

#include <array>

namespace simulator {

namespace {

constexpr std::uint32_t kMiddleBusyPercent = 40;

// Each busy time meets each clock once, and each of them each OpenBits
// before enabling and once enabled.
constexpr std::array<ChipLatitude, 9> kSettings = {{
    {OpenBits::Echo, OpenBits::Echo, 1, 100, 100},
    {OpenBits::Echo, OpenBits::Undriven, 2, kMiddleBusyPercent, kSlowestClockPercent},
    {OpenBits::Echo, OpenBits::Arbitrary, 3, kShortestBusyPercent, kFastestClockPercent},
    {OpenBits::Undriven, OpenBits::Echo, 4, kMiddleBusyPercent, kFastestClockPercent},
    {OpenBits::Undriven, OpenBits::Undriven, 5, kShortestBusyPercent, 100},
    {OpenBits::Undriven, OpenBits::Arbitrary, 6, 100, kSlowestClockPercent},
    {OpenBits::Arbitrary, OpenBits::Echo, 7, kShortestBusyPercent, kSlowestClockPercent},
    {OpenBits::Arbitrary, OpenBits::Undriven, 8, 100, kFastestClockPercent},
    {OpenBits::Arbitrary, OpenBits::Arbitrary, 9, kMiddleBusyPercent, 100},
}};

constexpr std::array<OpenBits, 3> kOpenBits = {OpenBits::Echo, OpenBits::Undriven, OpenBits::Arbitrary};

const char* NameOf(OpenBits bits)
{
    switch (bits) {
    case OpenBits::Echo:
        return "echo";
    case OpenBits::Undriven:
        return "undriven";
    case OpenBits::Arbitrary:
        break;
    }
    return "arbitrary";
}

}  // namespace

std::span<const ChipLatitude> LatitudeSettings() { return kSettings; }

// The order of the four draws is part of the result: swapping two of them gives every seed another
// chip. Next returns 0 to 255, and the remainders bring that to 5 to 100 for the busy time and 90
// to 110 for the clock; a draw of 200 would give 5 + 200 % 96 = 13, or 90 + 200 % 21 = 101.
ChipLatitude ChooseLatitude(std::uint32_t nSeed)
{
    LatitudeBits bits(nSeed);
    ChipLatitude latitude;
    latitude.beforeEnable = kOpenBits[bits.Next() % kOpenBits.size()];
    latitude.answers = kOpenBits[bits.Next() % kOpenBits.size()];
    latitude.nSeed = nSeed;
    latitude.nBusyPercent = kShortestBusyPercent + bits.Next() % (100 - kShortestBusyPercent + 1);
    latitude.nClockPercent = kSlowestClockPercent + bits.Next() % (kFastestClockPercent - kSlowestClockPercent + 1);
    return latitude;
}

std::string Describe(const ChipLatitude& latitude, bool bForName)
{
    const std::string strSeed = std::to_string(latitude.nSeed);
    const std::string strBusy = std::to_string(latitude.nBusyPercent);
    const std::string strClock = std::to_string(latitude.nClockPercent);
    // The second row of the table becomes echo_then_undriven_2_busy40_clock90.
    if (bForName)
        return std::string(NameOf(latitude.beforeEnable)) + "_then_" + NameOf(latitude.answers) + "_" + strSeed +
               "_busy" + strBusy + "_clock" + strClock;
    return std::string(NameOf(latitude.beforeEnable)) + ", then " + NameOf(latitude.answers) + " (seed " + strSeed +
           "), busy " + strBusy + " %, RC clock " + strClock + " %";
}

// A state of 0 would stay 0 for good, which is why the constructor replaces a zero seed. From
// state 1 the three steps give 0x2001, 0x2001 and 0x42021, and the top byte, here 0, is returned.
std::uint8_t LatitudeBits::Next()
{
    m_nState ^= m_nState << 13;
    m_nState ^= m_nState >> 17;
    m_nState ^= m_nState << 5;
    return static_cast<std::uint8_t>(m_nState >> 24);
}

}  // namespace simulator
