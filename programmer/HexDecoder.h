// Decodes Intel HEX text into the flash image.
//
// It sees exactly the text area (as long as the file was) and the image, and
// nothing else, so it can never read or write past either; the main window
// hands it its members for every load. Messages go out through one sink.
#pragma once

#include "HexRecord.h"
#include "Types.h"

#include <functional>
#include <span>
#include <string>

class CHexDecoder {
public:
    using MessageSink = std::function<void(const std::string& strText)>;

    static constexpr UINT kDeviceFlashSize = 2048;

    CHexDecoder(std::span<const BYTE> text, std::span<BYTE> image, UINT& nLastAddress, MessageSink showMessage);

    // 1 when an end-of-file record was reached; 0 after a message.
    int ParseHexFile();
    // The text position reached: after a failure, where the fault was found.
    size_t Position() const { return m_nPosition; }
    // Marks, from now on, every image index a data record stores into.
    void TrackStoredBytes(std::span<bool> stored) { m_stored = stored; }
    // Copies one data record into the image and raises the end index to its
    // last byte. A record that is empty or does not fit the image is ignored.
    int StoreRecordData(UINT nAddress, const BYTE* pData, BYTE nCount);
    static BYTE HexDigitValue(char ch);

private:
    bool ReadChar(char& ch);
    bool ReadByte(BYTE& by);
    // Moves the position to the start code within reach of nStart; false
    // when there is none.
    bool FindStartCode(size_t nStart);
    // The fields after the start code; false when the text ends first.
    bool ReadRecord(CHexRecord& record);
    // Applies an extended address record; stores a data record at the base
    // plus its offset, or refuses one past the flash with a message.
    bool StoreRecord(const CHexRecord& record);

    std::span<const BYTE> m_text;
    std::span<BYTE> m_image;
    UINT& m_nLastAddress;
    MessageSink m_showMessage;
    size_t m_nPosition = 0;
    // Set by the last extended segment or linear address record.
    UINT m_nBase = 0;
    std::span<bool> m_stored;
};
