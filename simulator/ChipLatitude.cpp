#include "ChipLatitude.h"

#include <array>

namespace simulator {

namespace {

constexpr std::array<ChipLatitude, 9> kSettings = {{
    {OpenBits::Echo, OpenBits::Echo, 1},
    {OpenBits::Echo, OpenBits::Undriven, 2},
    {OpenBits::Echo, OpenBits::Arbitrary, 3},
    {OpenBits::Undriven, OpenBits::Echo, 4},
    {OpenBits::Undriven, OpenBits::Undriven, 5},
    {OpenBits::Undriven, OpenBits::Arbitrary, 6},
    {OpenBits::Arbitrary, OpenBits::Echo, 7},
    {OpenBits::Arbitrary, OpenBits::Undriven, 8},
    {OpenBits::Arbitrary, OpenBits::Arbitrary, 9},
}};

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

std::string Describe(const ChipLatitude& latitude, bool bForName)
{
    const std::string strSeed = std::to_string(latitude.nSeed);
    if (bForName)
        return std::string(NameOf(latitude.beforeEnable)) + "_then_" + NameOf(latitude.answers) + "_" + strSeed;
    return std::string(NameOf(latitude.beforeEnable)) + ", then " + NameOf(latitude.answers) + " (seed " + strSeed +
           ")";
}

std::uint8_t LatitudeBits::Next()
{
    m_nState ^= m_nState << 13;
    m_nState ^= m_nState >> 17;
    m_nState ^= m_nState << 5;
    return static_cast<std::uint8_t>(m_nState >> 24);
}

}  // namespace simulator
