// The latitude a case of a table test runs its chip on: a setting chosen at
// random (simulator::ChooseLatitude) with a seed made from the case's full
// name, so that a rerun of the case meets the same chip, and named with its
// seed in every failure the case reports while this object lives.
#pragma once

#include "ChipLatitude.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

// FNV-1a: the same seed from the same name on every machine and library.
inline std::uint32_t SeedOfName(std::string_view name)
{
    std::uint32_t nHash = 2166136261U;
    for (const char ch : name) {
        nHash ^= static_cast<unsigned char>(ch);
        nHash *= 16777619U;
    }
    return nHash;
}

// "Suite/Test.Name/Param" of the case running now.
inline std::string CurrentCaseName()
{
    const testing::TestInfo* pTest = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(pTest->test_suite_name()) + "." + pTest->name();
}

class CCaseLatitude {
public:
    // pGiven null: the latitude the case's name chooses.
    explicit CCaseLatitude(const simulator::ChipLatitude* pGiven = nullptr)
        : m_latitude(pGiven != nullptr ? *pGiven : simulator::ChooseLatitude(SeedOfName(CurrentCaseName()))),
          m_trace(
              __FILE__, __LINE__,
              std::string(pGiven != nullptr ? "the chip's latitude: " : "the chip's latitude, from the case's name: ") +
                  simulator::Describe(m_latitude))
    {
    }
    CCaseLatitude(const CCaseLatitude&) = delete;
    CCaseLatitude& operator=(const CCaseLatitude&) = delete;

    const simulator::ChipLatitude& Latitude() const { return m_latitude; }

private:
    simulator::ChipLatitude m_latitude;
    testing::ScopedTrace m_trace;
};
