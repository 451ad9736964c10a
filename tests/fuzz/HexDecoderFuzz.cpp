// libFuzzer target for the Intel HEX decoder. The text and the image are
// heap blocks of exactly their size, so AddressSanitizer stops any read past
// the file or write past the image; the checks below stop a decode that
// leaves the end index, the image or the messages in a state no file may.
#include "HexDecoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr size_t kFileTextSize = 9216;
constexpr size_t kImageSize = 3072;
// Anything but 0x00, so that bytes the decoder writes above the end index
// cannot hide among cleared ones as easily.
constexpr BYTE kUntouched = 0xA5;

void Require(bool bHolds, const char* pszWhat)
{
    if (!bHolds) {
        std::fprintf(stderr, "HexDecoderFuzz: %s\n", pszWhat);
        std::abort();
    }
}

bool IsKnownMessage(const std::string& strText)
{
    return strText == "File not intel hex format\n" || strText == "Check sum error" ||
           strText.find("does not fit the device's flash") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > kFileTextSize)
        return 0;
    const std::unique_ptr<BYTE[]> pText(new BYTE[nSize]);
    if (nSize != 0)
        std::memcpy(pText.get(), pData, nSize);
    const std::unique_ptr<BYTE[]> pImage(new BYTE[kImageSize]);
    std::memset(pImage.get(), kUntouched, kImageSize);

    UINT nLastAddress = 0;
    int nMessages = 0;
    std::string strMessage;
    CHexDecoder decoder(std::span<const BYTE>(pText.get(), nSize), std::span<BYTE>(pImage.get(), kImageSize),
                        nLastAddress, [&](const std::string& strText) {
                            ++nMessages;
                            strMessage = strText;
                        });
    const int nResult = decoder.ParseHexFile();

    Require(nResult == 0 || nResult == 1, "result is neither 0 nor 1");
    Require(nMessages == (nResult == 0 ? 1 : 0), "not exactly one message after a failure and none after success");
    Require(nMessages == 0 || IsKnownMessage(strMessage), "unknown message");
    Require(nLastAddress < CHexDecoder::kDeviceFlashSize, "end index past the device's flash");
    for (size_t i = nLastAddress + 1; i < kImageSize; ++i)
        Require(pImage[i] == kUntouched, "byte written above the end index");
    return 0;
}
