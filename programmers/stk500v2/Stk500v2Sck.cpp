#include "Stk500v2Sck.h"

#include <array>

namespace {

// The AVRISP mkII's rates for the values 0 to 163, in Hz (AVR069); 68.2 Hz
// and the like are rounded down, so a rate is never taken for faster than
// it is.
constexpr std::array<std::uint32_t, 164> kMk2Hz = {
    8000000, 4000000, 2000000, 1000000, 500000, 250000, 125000, 96386, 89888, 84211, 79208, 74767, 70797, 67227, 64000,
    61069,   58395,   55945,   51613,   49690,  47905,  46243,  43244, 41885, 39409, 38278, 36200, 34335, 32654, 31129,
    29740,   28470,   27304,   25724,   24768,  23461,  22285,  21221, 20254, 19371, 18562, 17583, 16914, 16097, 15356,
    14520,   13914,   13224,   12599,   12031,  11511,  10944,  10431, 9963,  9468,  9081,  8612,  8239,  7851,  7498,
    7137,    6809,    6478,    6178,    5879,   5607,   5359,   5093,  4870,  4633,  4418,  4209,  4019,  3823,  3645,
    3474,    3310,    3161,    3011,    2869,   2734,   2611,   2484,  2369,  2257,  2152,  2052,  1956,  1866,  1779,
    1695,    1615,    1539,    1468,    1398,   1333,   1271,   1212,  1155,  1101,  1049,  1000,  953,   909,   866,
    826,     787,     750,     715,     682,    650,    619,    590,   563,   536,   511,   487,   465,   443,   422,
    402,     384,     366,     349,     332,    317,    302,    288,   274,   261,   249,   238,   226,   216,   206,
    196,     187,     178,     170,     162,    154,    147,    140,   134,   128,   122,   116,   111,   105,   100,
    95,      90,      86,      82,      78,     75,     71,     68,    65,    61,    59,    56,    53,    51};

// The STK500's master clock, from which the Pololu table's rates from 4 on
// are divided, and that table's floor.
constexpr std::uint32_t kStk500MasterHz = 7372800;
constexpr std::uint32_t kPololuFloorHz = 1465;
// Values 0 to 3: the faster of the STK500's reading (921.6, 230.4, 57.6,
// 28.8 kHz) and the Pololu programmers' (their default 1714 kHz for 0,
// then 444, 114, 57.4 kHz).
constexpr std::array<std::uint32_t, 4> kStk500FastHz = {1714000, 444000, 114000, 57400};

}  // namespace

std::uint32_t SckHzOf(SckTable table, BYTE byDuration)
{
    if (table == SckTable::AvrispMk2)
        return kMk2Hz[byDuration < kMk2Hz.size() ? byDuration : kMk2Hz.size() - 1];
    if (byDuration < kStk500FastHz.size())
        return kStk500FastHz[byDuration];
    const std::uint32_t nHz = kStk500MasterHz / (24U * byDuration + 20U);
    return nHz > kPololuFloorHz ? nHz : kPololuFloorHz;
}

BYTE SckDurationFor(SckTable table, std::uint32_t nHz)
{
    // What values above 163 do on the mkII is not known: its table ends there.
    const unsigned nLast = table == SckTable::AvrispMk2 ? kMk2Hz.size() - 1 : 255;
    for (unsigned nValue = 0; nValue <= nLast; ++nValue) {
        if (SckHzOf(table, static_cast<BYTE>(nValue)) <= nHz)
            return static_cast<BYTE>(nValue);
    }
    return static_cast<BYTE>(nLast);
}
