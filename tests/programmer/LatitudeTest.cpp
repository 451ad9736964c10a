// The behaviours that matter most, over every setting of the chip's fixed
// latitude table (simulator::LatitudeSettings): the terminal tool's
// one-session Auto and a read-back on a part of each kind of write and
// wait, and the window's Auto of the design's part on its own schedule.
// Each ends with the chip holding the image and the Ok texts of the design.
#include "PartBench.h"
#include "PartFixtures.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

using simulator::ChipLatitude;

namespace {

// A part of each kind: byte writes with data polling, the AT90S1200
// without its echo, pages with RDY/BSY, pages with data polling, an RC
// oscillator of its own at 1.2 MHz.
constexpr const char* kTerminalParts[] = {"AT90S2313", "AT90S1200", "ATtiny2313", "ATmega8A", "ATtiny13A"};

// Whether the texts hold these, in this order (others between them).
bool InOrder(const std::vector<std::string>& texts, const std::vector<std::string>& wanted)
{
    auto next = texts.begin();
    for (const std::string& strText : wanted) {
        next = std::find(next, texts.end(), strText);
        if (next == texts.end())
            return false;
        ++next;
    }
    return true;
}

class TerminalLatitudeTest : public testing::TestWithParam<std::tuple<ChipLatitude, const char*>> {};

TEST_P(TerminalLatitudeTest, AutoThenReadGiveTheImageBack)
{
    const auto& [latitude, pszPart] = GetParam();
    const PartInfo& part = *FindPartByName(pszPart);
    PartBench bench(part, {}, &latitude);
    // The session paces every phase: a slow RC oscillator is met.
    bench.m_device.SetEnforceSckTiming(true);
    const std::vector<BYTE> bytes = FixtureBytes(FixtureFileOf(part));
    ASSERT_TRUE(bench.Auto(ImageOfBytes(bytes))) << testing::PrintToString(bench.m_sink.m_messages);
    EXPECT_EQ(bench.Read(static_cast<UINT>(bytes.size())), bytes);

    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), bench.m_device.Flash().begin()));
    EXPECT_TRUE(bench.m_sink.m_messages.empty()) << testing::PrintToString(bench.m_sink.m_messages);
    EXPECT_TRUE(InOrder(bench.m_sink.m_statusTexts,
                        {"Erase Ok", "Blank Ok", "Program Flash Ok", "Verfify Ok", "Read Flash Ok"}))
        << testing::PrintToString(bench.m_sink.m_statusTexts);
}

std::string LatitudeName(const ChipLatitude& latitude) { return simulator::Describe(latitude, true); }

INSTANTIATE_TEST_SUITE_P(Settings, TerminalLatitudeTest,
                         testing::Combine(testing::ValuesIn(simulator::LatitudeSettings()),
                                          testing::ValuesIn(kTerminalParts)),
                         [](const testing::TestParamInfo<std::tuple<ChipLatitude, const char*>>& info) {
                             return LatitudeName(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
                         });

class WindowLatitudeTest : public testing::TestWithParam<ChipLatitude> {};

// The window's own schedule for its 2 KB part: four power-ups, the whole
// flash blank-checked, each byte polled.
TEST_P(WindowLatitudeTest, DesignsAutoWritesItsBuildWithItsOwnTexts)
{
    const PartInfo& part = DesignPart();
    PartBench bench(part, {}, &GetParam());
    std::vector<BYTE> bytes = FixtureBytes(FixtureFileOf(part));
    CDeviceProgrammer programmer(bench.m_link, bench.m_sink);
    ASSERT_EQ(programmer.Auto(bytes.data(), static_cast<UINT>(bytes.size() - 1)), 1)
        << testing::PrintToString(bench.m_sink.m_messages);

    EXPECT_EQ(&programmer.Part(), &part);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), bench.m_device.Flash().begin()));
    EXPECT_TRUE(bench.m_sink.m_messages.empty()) << testing::PrintToString(bench.m_sink.m_messages);
    EXPECT_EQ(bench.m_sink.m_strStatus, "Verfify Ok");
    EXPECT_TRUE(InOrder(bench.m_sink.m_statusTexts, {"Erase Ok", "Blank Ok", "Program Flash Ok", "Verfify Ok"}))
        << testing::PrintToString(bench.m_sink.m_statusTexts);
}

INSTANTIATE_TEST_SUITE_P(Settings, WindowLatitudeTest, testing::ValuesIn(simulator::LatitudeSettings()),
                         [](const testing::TestParamInfo<ChipLatitude>& info) { return LatitudeName(info.param); });

}  // namespace
