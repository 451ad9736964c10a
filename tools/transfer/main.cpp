// quorix-transfer: sends or receives one file over a cross-over parallel
// cable, on this PC's parallel port or on a simulated PC whose cable is
// shared with another process through a small file.
#include "CableFileTransfer.h"
#include "CrossoverCable.h"
#include "Errors.h"
#include "FileReplacement.h"
#include "HostMachine.h"
#include "ParallelPort.h"
#include "SimulatedMachine.h"
#include "TransferOptions.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kProgram = "quorix-transfer";
constexpr WORD kSimulatedBase = 0x378;
// After its handshake the sender keeps its handshake line high this long
// before the first byte pulls it low, so that a receiver which started first
// and is still in a retry of its own handshake sees the line up. It is well
// inside the one second within which the receiver expects the first byte.
constexpr DWORD kSenderSettleMilliseconds = 250;

// The first of SIGINT, SIGTERM and SIGHUP that arrived, or 0: written by
// the handler, read between chunks of the file.
volatile std::sig_atomic_t s_nStopSignal = 0;

void OnStopSignal(int nSignal)
{
    if (s_nStopSignal == 0)
        s_nStopSignal = nSignal;
}

// A stop ends the transfer between two chunks with the port closed
// properly, and is said, instead of the signal ending the run unsaid.
void CatchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(nSignal, &action, nullptr);
}

// "stopped by SIGINT" once a stop signal arrived; empty before.
std::string StopText()
{
    switch (s_nStopSignal) {
    case 0:
        return {};
    case SIGINT:
        return "stopped by SIGINT";
    case SIGTERM:
        return "stopped by SIGTERM";
    case SIGHUP:
        return "stopped by SIGHUP";
    default:
        return "stopped by a signal";
    }
}

// As a shell reports a run a signal ended.
constexpr int kExitSignalBase = 128;

int Stopped(const std::string& strWhere)
{
    std::fprintf(stderr, "%s: %s %s\n", kProgram, StopText().c_str(), strWhere.c_str());
    return kExitSignalBase + s_nStopSignal;
}

int Fail(const std::string& strMessage)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, strMessage.c_str());
    return 1;
}

std::string Seconds(long long nSeconds) { return std::to_string(nSeconds) + (nSeconds == 1 ? " second" : " seconds"); }

std::string ErrorText(DWORD dwError)
{
    const std::string strText = CParallelException(dwError).GetErrorMessage();
    return strText.empty() ? "error " + std::to_string(dwError) : strText;
}

std::string TooLargeText(long long nSize)
{
    return "it is " + std::to_string(nSize) + " bytes long, more than the " +
           std::to_string(CCableFileTransfer::kMaxFileLength) + " bytes a transfer can carry";
}

std::string Reason(const CParallelException& e, const CParallelPort& port, const std::string& strFile)
{
    switch (e.m_dwError) {
    case platform::ERROR_TIMEOUT:
        return "the other end did not answer within " + Seconds(port.GetTimeout() / 1000);
    case CCableFileTransfer::kErrorFileShrank:
        return "the file became shorter while it was being sent";
    case CCableFileTransfer::kErrorReceiverFailed:
        return "the receiving end could not store it: " + e.m_strDetail;
    case CCableFileTransfer::kErrorFileTooLarge: {
        // It grew past the limit after it was first looked at.
        struct stat status {};
        return ::stat(strFile.c_str(), &status) == 0 ? TooLargeText(status.st_size) : ErrorText(e.m_dwError);
    }
    default:
        return ErrorText(e.m_dwError);
    }
}

// The set-up handshake lasts one time-out and can fail only by timing out;
// it is offered again and again until the other end answers in the other
// role or the wait is over.
std::unique_ptr<CCableFileTransfer> Connect(CParallelPort& port, int nWaitSeconds, bool bSender)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(nWaitSeconds);
    bool bToldWaiting = false;
    while (s_nStopSignal == 0) {
        try {
            return std::make_unique<CCableFileTransfer>(&port, bSender ? CCableFileTransfer::Role::Sender
                                                                       : CCableFileTransfer::Role::Receiver);
        } catch (const CParallelException&) {
            if (Clock::now() >= deadline)
                throw;
        }
        if (!bToldWaiting) {
            std::printf("waiting for the other end...\n");
            bToldWaiting = true;
        }
    }
    return nullptr;
}

int Transfer(const CTransferOptions& options, long long nSendSize, CFileReplacement& incoming)
{
    const std::string strPort = "LPT" + std::to_string(options.m_nPort);
    std::unique_ptr<CParallelPort> pPort;
    try {
        pPort = std::make_unique<CParallelPort>();
        pPort->Open(options.m_nPort);
    } catch (const CParallelException& e) {
        return Fail("could not open " + e.PortText(options.m_nPort));
    }

    if (options.m_bSend)
        std::printf("sending %s (%lld bytes) on %s\n", options.m_strFile.c_str(), nSendSize, strPort.c_str());
    else
        std::printf("receiving into %s on %s\n", options.m_strFile.c_str(), strPort.c_str());

    std::unique_ptr<CCableFileTransfer> pTransfer;
    try {
        pTransfer = Connect(*pPort, options.m_nWaitSeconds, options.m_bSend);
    } catch (const CParallelException&) {
        if (s_nStopSignal != 0)
            return Stopped("while waiting for the other end on " + strPort);
        // Even without a wait there is one attempt of one time-out.
        const long long nWaited = std::max<long long>(options.m_nWaitSeconds, pPort->GetTimeout() / 1000);
        return Fail("the other end did not answer on " + strPort + " within " + Seconds(nWaited));
    }
    if (pTransfer == nullptr)
        return Stopped("while waiting for the other end on " + strPort);
    pTransfer->SetStopCheck(StopText);
    std::printf("connected to the other end\n");
    if (options.m_bSend)
        platform::CurrentMachine().Sleep(kSenderSettleMilliseconds);

    const Clock::time_point transferStart = Clock::now();
    long long nSize = 0;
    try {
        nSize = options.m_bSend ? pTransfer->SendFile(options.m_strFile) : pTransfer->ReceiveInto(incoming);
    } catch (const CParallelException& e) {
        // Whatever the port saw after the signal, the signal is the cause.
        if (s_nStopSignal != 0)
            return options.m_bSend ? Stopped("while sending " + options.m_strFile + ", so it did not arrive whole")
                                   : Stopped("while receiving into " + options.m_strFile + "; it is as it was");
        if (options.m_bSend)
            return Fail("could not send " + options.m_strFile + ": " + Reason(e, *pPort, options.m_strFile));
        const std::string strReason =
            incoming.Reason().empty() ? Reason(e, *pPort, options.m_strFile) : incoming.Reason();
        return Fail("could not receive into " + options.m_strFile + ": " + strReason);
    }
    const double dSeconds = std::chrono::duration<double>(Clock::now() - transferStart).count();

    std::printf("%s %s: %lld bytes in %.2f s (%.0f bytes/s)\n", options.m_bSend ? "sent" : "received",
                options.m_strFile.c_str(), nSize, dSeconds, dSeconds > 0 ? static_cast<double>(nSize) / dSeconds : 0.0);
    return 0;
}

// A file that cannot be sent whole is reported before anyone waits for it:
// one that cannot be read, and one whose length is not known before it is
// read to its end (a pipe, a device).
int CheckFileToSend(const std::string& strFile, long long& nSize)
{
    const int fd = ::open(strFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status {};
    const bool bOpened = fd >= 0 && ::fstat(fd, &status) == 0;
    const int nErrno = errno;
    if (fd >= 0)
        ::close(fd);
    if (!bOpened)
        return Fail("could not send " + strFile + ": " + ErrorText(static_cast<DWORD>(nErrno)));
    if (S_ISDIR(status.st_mode))
        return Fail("could not send " + strFile + ": it is a directory");
    if (!S_ISREG(status.st_mode))
        return Fail("could not send " + strFile +
                    ": it is not a regular file (a pipe or a device has no length to announce); save it into a "
                    "file first and send that");
    if (status.st_size > static_cast<long long>(CCableFileTransfer::kMaxFileLength))
        return Fail("could not send " + strFile + ": " + TooLargeText(status.st_size));
    nSize = status.st_size;
    return 0;
}

int Run(const CTransferOptions& options)
{
    long long nSendSize = 0;
    CFileReplacement incoming;
    if (options.m_bSend) {
        if (const int nResult = CheckFileToSend(options.m_strFile, nSendSize); nResult != 0)
            return nResult;
    } else if (!incoming.Open(options.m_strFile)) {
        // A target that cannot be written is reported before anyone waits.
        return Fail("could not receive into " + options.m_strFile + ": " + incoming.Reason());
    }

    std::unique_ptr<simulator::SharedCableEnd> pCable;
    std::unique_ptr<platform::Machine> pMachine;
    if (options.m_bSimulate) {
        try {
            pCable = std::make_unique<simulator::SharedCableEnd>(options.m_strCablePath);
        } catch (const std::runtime_error& e) {
            return Fail(std::string("cannot use the simulated cable ") + e.what());
        }
        auto pSimulated = std::make_unique<platform::SimulatedMachine>();
        pSimulated->UseRealClock();
        pSimulated->SetLptDevice(1, platform::SimulatedMachine::LptDevice::Available);
        pSimulated->AddPort(kSimulatedBase, platform::SimulatedPortKind::Ecp).Attach(&pCable->Device());
        pMachine = std::move(pSimulated);
    } else {
        pMachine = std::make_unique<platform::HostMachine>();
    }
    platform::InstallMachine(pMachine.get());
    const int nResult = Transfer(options, nSendSize, incoming);
    platform::InstallMachine(nullptr);
    return nResult;
}

}  // namespace

int main(int argc, char* argv[])
{
    // Past a file-size limit the received file's write fails with EFBIG and
    // is reported, to this end and the sender, instead of the signal ending
    // the run unsaid.
    std::signal(SIGXFSZ, SIG_IGN);
    CatchStopSignals();
    // Progress lines must reach a pipe as they happen, not at exit.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    CTransferOptions options;
    std::string strError;
    int nResult = 0;
    switch (options.Parse(argc, argv, strError)) {
    case CTransferOptions::Outcome::Help:
        std::fputs(TransferUsage(), stdout);
        break;
    case CTransferOptions::Outcome::Version:
        std::printf("%s (Quorix) %s\n", kProgram, QUORIX_VERSION);
        break;
    case CTransferOptions::Outcome::Error:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, strError.c_str(), kProgram);
        return 2;
    case CTransferOptions::Outcome::Run:
        // Whatever a layer below throws that the transfer did not catch is
        // still told, and fails the run.
        try {
            nResult = Run(options);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
            return 1;
        }
        break;
    }
    // What the user was told must have reached them.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", kProgram, std::strerror(errno));
        return 1;
    }
    return nResult;
}
