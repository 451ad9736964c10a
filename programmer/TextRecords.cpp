/*
 * Splits the text of a program file into numbered lines and turns the hex digits of a line into
 * bytes, so that a decoder can work record by record. Control stays in ForEachRecordLine, which
 * hands each line to the caller's function and stops at the first reason that comes back. In both,
 * an empty string means success and any other text is the fault to report.
 */
#include "TextRecords.h"

#include <algorithm>
#include <cstdio>

namespace {

int DigitValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

}  // namespace

std::string CharacterText(char ch)
{
    const auto byChar = static_cast<unsigned char>(ch);
    if (byChar > ' ' && byChar < 0x7F)
        return std::string("'") + ch + "'";
    char szText[16];
    std::snprintf(szText, sizeof szText, "the byte 0x%02X", byChar);
    return szText;
}

std::string ForEachRecordLine(std::string_view text,
                              const std::function<std::string(std::string_view line, std::size_t nLine)>& onLine)
{
    std::size_t nLine = 0;
    for (std::size_t nStart = 0; nStart < text.size();) {
        // A line ends in LF, CR LF or, as old Macintosh editors write, CR
        // alone.
        const std::size_t nBreak = std::min(text.find_first_of("\r\n", nStart), text.size());
        std::string_view line = text.substr(nStart, nBreak - nStart);
        // The cursor steps over the break: two characters for CR LF, so that it counts as one
        // line, otherwise one. Without a final break nBreak is text.size(), and the step past it
        // ends the loop.
        nStart = nBreak + (text.substr(nBreak, 2) == "\r\n" ? 2 : 1);
        // Counted before blank lines are skipped, so numbers match what an editor shows.
        ++nLine;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.empty())
            continue;
        if (std::string strReason = onLine(line, nLine); !strReason.empty())
            return strReason;
    }
    return {};
}

std::string ReadHexPairs(std::string_view line, std::size_t nFirst, std::vector<BYTE>& bytes)
{
    bytes.clear();
    for (std::size_t n = nFirst; n < line.size(); n += 2) {
        const int nHigh = DigitValue(line[n]);
        // A missing second digit reads as 0, so a bad first digit is still reported before the odd
        // count.
        const int nLow = n + 1 < line.size() ? DigitValue(line[n + 1]) : 0;
        if (nHigh < 0 || nLow < 0) {
            // Columns are told from 1: in ":1G" read from nFirst 1, the G at index 2 is column 3.
            const std::size_t nBad = nHigh < 0 ? n : n + 1;
            return CharacterText(line[nBad]) + " in column " + std::to_string(nBad + 1) + " is not a hex digit";
        }
        if (n + 1 >= line.size())
            return "the record has an odd number of hex digits";
        bytes.push_back(static_cast<BYTE>(nHigh << 4 | nLow));
    }
    return {};
}
