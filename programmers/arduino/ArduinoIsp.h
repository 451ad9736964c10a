// An Arduino running the ISP sketch, on a serial port: STK500 version 1,
// one command at a time, each answer awaited before the next command (the
// sketch's receive buffer is small).
//
// Opening resets the board (DTR), so the start waits out its bootloader and
// then asks for sync, a few times, each try bounded. Whole pages of flash go
// with Load Address and Program Page, reads of flash and EEPROM with Load
// Address and Read Page (the sketch takes word addresses for both), and
// everything else (the signature, erase, fuses, lock bits, EEPROM writes)
// as the chip's own four-byte instructions through Universal. EEPROM writes
// stay instructions: Program Page for EEPROM waits a fixed 45 ms per byte
// in the sketch, where the core polls the chip or waits its data sheet's
// few milliseconds.
//
// Every read of an answer is bounded (kByteTimeoutMs for each byte); a
// silent board, a wrong answer or a port that went away ends in a
// CProgrammerError naming the port and what to do, never in a hang.
#pragma once

#include "Programmer.h"
#include "SerialPort.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CArduinoIsp : public CProgrammer {
public:
    static constexpr unsigned kDefaultBaud = 19200;
    // The bootloader's time after the reset that opening causes, during
    // which what is sent is lost; a board that does not reset on opening
    // answers at once. So Get Sync is tried at the open, waiting this long
    // for the answer, and then every kSyncRetryMs, each waiting
    // kSyncAnswerMs (a running sketch answers within a millisecond or two,
    // and a USB-serial bridge holds a short answer no longer than 16 ms),
    // until the boot time and a grace have passed.
    static constexpr DWORD kBootWaitMs = 1500;
    static constexpr DWORD kSyncTryMs = 200;
    static constexpr DWORD kSyncRetryMs = 100;
    static constexpr DWORD kSyncAnswerMs = 40;
    static constexpr DWORD kSyncGraceMs = 1000;
    // The longest silence within an answer: the sketch's longest own wait
    // (a flash page, 30 ms) and a 256-byte page at 9600 baud are well inside.
    static constexpr DWORD kByteTimeoutMs = 1000;
    // The sketch's page buffer.
    static constexpr UINT kMostPageBytes = 256;
    // The sketch clocks the chip at 125 kHz, whatever is asked.
    static constexpr std::uint32_t kSketchSckHz = 125000;

    CArduinoIsp(std::unique_ptr<platform::SerialPort> pPort, std::string strPath);
    ~CArduinoIsp() override;
    CArduinoIsp(const CArduinoIsp&) = delete;
    CArduinoIsp& operator=(const CArduinoIsp&) = delete;

    // Waits out the reset, gets in sync and checks that the ISP sketch
    // answers; throws CProgrammerError when it does not.
    void Start(unsigned nBaud);
    const std::string& Path() const { return m_strPath; }
    // Bytes sent to the board and received from it so far.
    std::uint64_t BytesSent() const { return m_nBytesSent; }
    std::uint64_t BytesReceived() const { return m_nBytesReceived; }

    EnableResult Connect(std::uint64_t nResetWaitUs) override;
    EnableResult Enable() override;
    void Transmit(const BYTE byOut[4], BYTE byIn[4]) override;
    void Disconnect() override;
    std::uint32_t SetSckLimit(std::uint32_t /*nHz*/) override { return kSketchSckHz; }
    std::uint32_t SckHz() const override { return kSketchSckHz; }
    bool ReadBlock(Memory memory, UINT nAddress, std::span<BYTE> data) override;
    bool WritePage(Memory memory, UINT nAddress, std::span<const BYTE> page) override;
    void SetPart(const PartInfo& part) override;
    std::string NotRespondingReason(EnableResult result) const override;

private:
    // Sends the command with its end byte and returns the nData bytes of
    // its answer between INSYNC and OK; throws on any other answer.
    std::vector<BYTE> Command(std::vector<BYTE> command, std::size_t nData, const char* pszWhat);
    // Up to nCount bytes, the first within dwFirstMs and each next one
    // within dwNextMs; fewer when the board falls silent.
    std::vector<BYTE> Receive(std::size_t nCount, DWORD dwFirstMs, DWORD dwNextMs = kByteTimeoutMs);
    void Send(const std::vector<BYTE>& bytes);
    [[noreturn]] void PortFailed();
    // Get Sync, its answer awaited for dwAnswerMs.
    bool TrySync(bool& bAnswered, DWORD dwAnswerMs);
    // Get Sign On's name, of whatever length comes before OK.
    std::string SignOn();
    BYTE Parameter(BYTE byParameter);
    EnableResult EnterAndProbe();
    // Load Address for the byte address (word address on the wire), with
    // Load Extended Address first where the 64 K-word bank changes.
    void LoadAddress(UINT nAddress);

    std::unique_ptr<platform::SerialPort> m_pPort;
    std::string m_strPath;
    unsigned m_nBaud = kDefaultBaud;
    bool m_bBroken = false;
    bool m_bProgramming = false;
    const PartInfo* m_pPart = nullptr;
    UINT m_nBank = 0;
    // The signature bytes Enter Programming Mode's probe read, each kept
    // for the session's first read of it.
    std::array<std::optional<BYTE>, 3> m_probed{};
    std::uint64_t m_nBytesSent = 0;
    std::uint64_t m_nBytesReceived = 0;
};
