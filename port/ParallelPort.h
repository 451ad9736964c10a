// The program's only road to the parallel port hardware.
//
// The first object constructed in a process chooses the I/O back end (direct
// register access, or the run-time port driver library where the system needs
// one), counts the LPT devices the system offers and detects and classifies
// their ports: on a machine that reports where each LPT device's port lies
// (the Linux host), LPTn is the port at the base its device reports; on one
// that does not (the original PC), the ports at the three legacy base
// addresses are LPT1, LPT2 and LPT3 in probe order. An object then opens a
// port by number (1 = LPT1), claiming its device, and reads and writes its
// registers one byte at a time. Every register value crossing this
// interface is a pin level at the connector (1 = high); the hardware's
// inversions of control bits 0, 1, 3 and status bit 7 are undone here.
// Failures throw CParallelException.
#pragma once

#include "Machine.h"
#include "Object.h"
#include "ParallelException.h"
#include "ParallelPortInfo.h"

#include <string>
#include <vector>

class CParallelPort : public CObject {
    DECLARE_DYNAMIC(CParallelPort)

public:
    // What the first object does when the machine offers no LPT device at
    // all: throw, or go on with no port (each Open then throws). A program
    // that reaches its chips through other programmers too starts on a PC
    // without a parallel port, which is most PCs.
    enum class NoDevices { Throw, Allow };

    CParallelPort() : CParallelPort(NoDevices::Throw) {}
    explicit CParallelPort(NoDevices noDevices);
    ~CParallelPort() override;
    CParallelPort(const CParallelPort&) = delete;
    CParallelPort& operator=(const CParallelPort&) = delete;

    void Open(int nPort);
    void Close();
    BOOL IsOpen() const { return m_hPort != INVALID_HANDLE_VALUE; }

    void WriteData(BYTE byData);
    BYTE ReadData();
    void WriteControl(BYTE byControl);
    BYTE ReadControl();
    BYTE ReadStatus();

    CParallelPortInfo GetPortInfo() const;
    DWORD GetTimeout() const { return m_dwTimeout; }

    static BOOL IsPortAvailable(int nPort);

    void SetECPMode(int nMode);
    int GetECPMode();

    // Byte transfer over a cross-over cable; each FALSE means a time-out.
    BOOL SendByte(BYTE b);
    BOOL ReceiveByte(BYTE& b);
    BOOL WriteBytes(const void* pData, DWORD dwLength);
    BOOL ReadBytes(void* pData, DWORD dwLength);

    // The base dump, then "m_hPort = ", the handle as a pointer, and "\n".
    void Dump(CDumpContext& dc) const override;

    // The port table; LPTn is entry n-1. An entry whose base address is 0 is
    // a hole: a machine that reports its devices' ports has no port for that
    // LPT device, so the next one keeps its own number. An entry of type
    // PortTypeNone with a base is a port not classified yet (its device was
    // busy at start-up, or nothing answered); it is classified when opened.
    static const std::vector<CParallelPortInfo>& GetPorts() { return s_Ports; }
    // "LPT1: /dev/parport0 at 0xd010" (or "LPT1 at 0x378" where the device
    // has no name); empty when there is no such port.
    static std::string DescribePort(int nPort);

protected:
    using ReadPortFunction = BYTE (*)(DWORD nPort);
    using WritePortFunction = void (*)(DWORD nPort, BYTE byValue);

    // Waits for status bit 6 to reach bLevel within the time-out counted from
    // dwStart; the status read that ended the wait goes to *pbyStatus.
    BOOL WaitForAck(bool bLevel, DWORD dwStart, BYTE* pbyStatus = nullptr);

    static BOOL IsNTPlatform();
    static BOOL LoadDriver();
    static void FreeDriver();
    static BYTE PortIn(WORD nAddress);
    static void PortOut(WORD nAddress, BYTE byValue);

    static void WriteDataAt(WORD nBase, BYTE byValue);
    static BYTE ReadDataAt(WORD nBase);
    static void WriteControlAt(WORD nBase, BYTE byValue);
    static BYTE ReadControlAt(WORD nBase);
    static BYTE ReadStatusAt(WORD nBase);

    // Code 0 takes the last error and its detail.
    [[noreturn]] static void ThrowParallelException(DWORD dwError, const std::string& strDetail = {});

    static BOOL DetectPort(WORD nBase, CParallelPortInfo& info);
    // The kind of LPTn's port at nBase from the modes its kernel lists, no
    // register touched; FALSE when the machine lists none.
    static BOOL ClassifyByModes(int nPort, WORD nBase, CParallelPortInfo& info);
    static BOOL IsECPPort(WORD nBase);
    static BOOL IsEPPPort(WORD nBase);
    static BOOL IsPortPresent(WORD nBase);
    static BOOL IsPS2Port(WORD nBase);
    static BOOL ClearEPPTimeout(WORD nBase);
    static int ReadECPMode(WORD nBase);

    HANDLE m_hPort;
    int m_nPortIndex;
    DWORD m_dwTimeout;
    WORD m_nBaseAddress;

    static int s_nInstanceCount;
    static BOOL s_bUseDriver;
    static platform::LibraryHandle s_hDriverDll;
    static ReadPortFunction s_pfnReadPort;
    static WritePortFunction s_pfnWritePort;
    static std::vector<CParallelPortInfo> s_Ports;

private:
    // The file protocol shares the byte transfer's wait and the layer's one
    // throw helper.
    friend class CCableFileTransfer;

    static void SetUp(NoDevices noDevices);
    static void DetectLegacyPorts(int nDevices);
    static void DetectDevicePorts(const HANDLE* phDevices);
    static bool HasPort(int nPort);
    // What the user reads when LPTn does not exist: why (on a machine that
    // reports its devices' ports), and the ports there are.
    static std::string MissingPortDetail(int nPort);
};
