#include "HexFiles.h"

#include "FileReplacement.h"
#include "HexDecoder.h"
#include "IntelHexWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace {
// As the window's text area.
constexpr size_t kMaxFileSize = 9216;

std::string Trimmed(std::string strText)
{
    while (!strText.empty() && (strText.back() == '\n' || strText.back() == '\r'))
        strText.pop_back();
    return strText;
}
}  // namespace

bool LoadHexFile(const std::string& strPath, CHexImage& hex, std::string& strError)
{
    std::ifstream file(strPath, std::ios::binary);
    if (!file) {
        strError = strPath + ": " + std::strerror(errno);
        return false;
    }
    std::vector<BYTE> text;
    char chBuffer[4096];
    while (file.read(chBuffer, sizeof chBuffer) || file.gcount() > 0) {
        text.insert(text.end(), chBuffer, chBuffer + file.gcount());
        if (text.size() > kMaxFileSize) {
            strError = strPath + ": too large: a HEX file for this device may be at most " +
                       std::to_string(kMaxFileSize) + " bytes";
            return false;
        }
    }
    if (file.bad()) {
        strError = strPath + ": " + std::strerror(EIO);
        return false;
    }

    hex = CHexImage{};
    std::string strMessage;
    CHexDecoder decoder(text, hex.image, hex.nLastAddress, [&](const std::string& strText) { strMessage = strText; });
    decoder.TrackStoredBytes(hex.stored);
    if (decoder.ParseHexFile() != 1) {
        const size_t nEnd = std::min(decoder.Position(), text.size());
        const auto nLine = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nEnd), '\n');
        strError = strPath + " line " + std::to_string(nLine) + ": " + Trimmed(strMessage);
        return false;
    }
    if (std::find(hex.stored.begin(), hex.stored.end(), true) == hex.stored.end()) {
        strError = strPath + ": holds no data";
        return false;
    }
    return true;
}

bool SaveHexFile(const std::string& strPath, std::span<const BYTE> memory, bool bWhole, std::string& strError)
{
    const std::string strText = FormatIntelHex(memory, bWhole);
    CFileReplacement file;
    if (!file.Open(strPath) || !file.Write(strText.data(), strText.size()) || !file.Commit()) {
        strError = strPath + ": " + file.Reason();
        return false;
    }
    return true;
}
