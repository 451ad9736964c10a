// Small ELF files made field by field for the decoder's tests: a header
// with a chosen class, byte order, type and machine, and PT_LOAD segments
// at chosen load addresses, so that each refusal can be shown on a file
// that differs from a good one in the one field it names.
#pragma once

#include "Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace elftest {

struct Segment {
    std::uint32_t nLoadAddress;
    std::vector<BYTE> data;
    std::uint32_t nType = 1;  // PT_LOAD
};

struct ElfHeader {
    BYTE byClass = 1;             // 32-bit
    BYTE byData = 1;              // little-endian
    std::uint16_t wType = 2;      // executable
    std::uint16_t wMachine = 83;  // AVR
};

class CElfBuilder {
public:
    explicit CElfBuilder(ElfHeader header = {}) : m_header(header) {}
    CElfBuilder& Add(Segment segment)
    {
        m_segments.push_back(std::move(segment));
        return *this;
    }

    std::string Bytes() const
    {
        constexpr std::size_t kHeader = 52;
        constexpr std::size_t kProgramHeader = 32;
        std::string strFile(kHeader + kProgramHeader * m_segments.size(), '\0');
        const std::string strMagic =
            "\x7F"
            "ELF";
        strFile.replace(0, 4, strMagic);
        strFile[4] = static_cast<char>(m_header.byClass);
        strFile[5] = static_cast<char>(m_header.byData);
        strFile[6] = 1;
        Put(strFile, 16, 2, m_header.wType);
        Put(strFile, 18, 2, m_header.wMachine);
        Put(strFile, 20, 4, 1);
        Put(strFile, 28, 4, kHeader);
        Put(strFile, 40, 2, kHeader);
        Put(strFile, 42, 2, kProgramHeader);
        Put(strFile, 44, 2, m_segments.size());
        for (std::size_t n = 0; n < m_segments.size(); ++n) {
            const Segment& segment = m_segments[n];
            const std::size_t nAt = kHeader + n * kProgramHeader;
            Put(strFile, nAt, 4, segment.nType);
            Put(strFile, nAt + 4, 4, strFile.size());
            Put(strFile, nAt + 8, 4, segment.nLoadAddress);
            Put(strFile, nAt + 12, 4, segment.nLoadAddress);
            Put(strFile, nAt + 16, 4, segment.data.size());
            Put(strFile, nAt + 20, 4, segment.data.size());
            strFile.append(segment.data.begin(), segment.data.end());
        }
        return strFile;
    }

private:
    void Put(std::string& strFile, std::size_t nAt, std::size_t nBytes, std::uint64_t nValue) const
    {
        for (std::size_t n = 0; n < nBytes; ++n) {
            const std::size_t nShift = m_header.byData == 2 ? nBytes - 1 - n : n;
            strFile[nAt + n] = static_cast<char>(nValue >> (8 * nShift));
        }
    }

    ElfHeader m_header;
    std::vector<Segment> m_segments;
};

}  // namespace elftest
