/*
 * Carries out one parsed command line on a chip. Run looks up the programmer and plans all
 * operations first, loading the input of each write and verify while no programmer is open yet.
 * Open then connects and sets the clock, Start checks the signature, and the erase and the
 * operations follow until one fails. Messages go to pErr, so that pOut can carry the data of a
 * read into standard output. Methods that return int give the exit status, 0 for success.
 */
#include "ReferenceRun.h"

#include "CliText.h"
#include "MemoryFileWriter.h"
#include "ProgrammerChoice.h"
#include "ReferenceIds.h"
#include "ReferenceMemories.h"
#include "ReferencePorts.h"
#include "ReferenceValues.h"
#include "TerminalProgress.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kProgram = "quorix-cli";

// An operation with its memory and, for a write or a verify, what it takes.
struct CPlannedOperation {
    // Points into the options' m_operations, so that vector must not change while a plan exists.
    const CReferenceOperation* pOperation;
    ReferenceMemory memory;
    CMemoryImage image;
};

class CReferenceRunner {
public:
    CReferenceRunner(const CReferenceOptions& options, const std::vector<CableInfo>& custom, std::FILE* pOut,
                     std::FILE* pErr)
        : m_options(options), m_custom(custom), m_pOut(pOut), m_pErr(pErr)
    {
    }

    int Run();

private:
    // Said unless -q -q; bVerbose: only with -v.
    void Say(const std::string& strText, bool bVerbose = false);
    int Fail(const std::string& strText);
    bool Plan(const CReferenceOperation& operation, std::string& strError);
    int Open(CReferenceProgrammer& programmer);
    int Start();
    bool Erase(const char* pszWhy);
    bool Execute(const CPlannedOperation& planned, bool& bErased);
    bool Write(const CPlannedOperation& planned, bool& bErased, std::string& strError);
    bool ReadInto(const CPlannedOperation& planned, std::string& strError);

    const CReferenceOptions& m_options;
    const std::vector<CableInfo>& m_custom;
    std::FILE* m_pOut;
    std::FILE* m_pErr;
    std::vector<CPlannedOperation> m_planned;
    // These pointers stay null until Open fills them, in the order they are declared. Members are
    // destroyed in reverse, so the memories, operations and session go before the progress display
    // and the connection they were built on.
    std::unique_ptr<CConnection> m_pConnection;
    std::unique_ptr<CTerminalProgress> m_pProgress;
    std::unique_ptr<CChipSession> m_pSession;
    std::unique_ptr<CChipOperations> m_pOperations;
    std::unique_ptr<CReferenceMemories> m_pMemories;
    ProgrammerKind m_kind = ProgrammerKind::Cable;
    bool m_bBootloader = false;
};

void CReferenceRunner::Say(const std::string& strText, bool bVerbose)
{
    if (m_options.m_nQuietness >= 2 || (bVerbose && m_options.m_nVerbosity == 0))
        return;
    // Ends the progress display first, so the message does not run into it. The pointer is null
    // until Open has made the display, hence the test.
    if (m_pProgress)
        m_pProgress->Finish();
    std::fprintf(m_pErr, "%s: %s\n", kProgram, strText.c_str());
}

// Prints even under -q -q, unlike Say, and returns the exit status so that a caller can fail in
// one statement.
int CReferenceRunner::Fail(const std::string& strText)
{
    if (m_pProgress)
        m_pProgress->Finish();
    std::fprintf(m_pErr, "%s: %s\n", kProgram, strText.c_str());
    return 1;
}

// Checks one operation without the chip and, if it passes, adds it to m_planned. As all of them
// are planned before the programmer is opened, a bad third operation stops the run before the
// first has changed the chip.
bool CReferenceRunner::Plan(const CReferenceOperation& operation, std::string& strError)
{
    const PartInfo& part = *m_options.m_pPart;
    const std::string strWhere = "-U " + operation.strText + ": ";
    std::string strProblem;
    const std::optional<ReferenceMemory> memory = FindReferenceMemory(operation.strMemory, part, strProblem);
    if (!memory) {
        strError = strWhere + strProblem;
        return false;
    }
    CPlannedOperation planned{&operation, *memory, {}};
    if (operation.chOperation == 'w' && !IsWritable(*memory)) {
        strError = strWhere + "the " + ReferenceMemoryName(*memory) + " is read only: read it (r) or compare it (v)";
        return false;
    }
    if (operation.chOperation == 'r') {
        // The format found here is thrown away, and ReadInto works it out again. Asking now makes
        // an unusable one fail before the chip is touched.
        FileFormat format = FileFormat::RawBinary;
        if (!OutputFormat(operation, format, strProblem)) {
            strError = strWhere + strProblem;
            return false;
        }
    } else if (!InputImage(operation, *memory, part, planned.image, strProblem)) {
        strError = strWhere + strProblem;
        return false;
    }
    m_planned.push_back(std::move(planned));
    return true;
}

// Returns 0, or 1 after a message. Both failures come before m_pSession exists, which is why Run
// then returns at once without calling End.
int CReferenceRunner::Open(CReferenceProgrammer& programmer)
{
    std::string strError;
    CProgrammerChoice choice;
    if (!ChooseReferencePort(m_options, programmer, choice, strError))
        return Fail(strError);
    // Static, so the two pointers stay valid after this method returns, whoever holds a copy of
    // them.
    static const UINT kOne = 1;
    choice.pDelayBit = &kOne;
    choice.pDelayByte = &kOne;
    try {
        m_pConnection = OpenProgrammer(choice);
    } catch (const CProgrammerError& e) {
        return Fail(e.what());
    }
    const auto mode =
        m_options.m_nQuietness > 0 ? CTerminalProgress::Mode::Quiet : CTerminalProgress::ModeFor(m_pErr, false);
    m_pProgress = std::make_unique<CTerminalProgress>(m_pErr, mode);
    m_pSession = std::make_unique<CChipSession>(m_pConnection->Programmer(), *m_pProgress);
    m_pOperations = std::make_unique<CChipOperations>(*m_pSession, *m_pProgress);
    m_pMemories = std::make_unique<CReferenceMemories>(
        *m_pSession, *m_pOperations, choice.kind, [this](const std::string& strText) { Say("warning: " + strText); });
    m_bBootloader = programmer.bBootloader;
    // Taken from the choice, not from programmer: an STK500 v2 id with a usb port has become an
    // AVRISP mkII there.
    m_kind = choice.kind;
    Say("using " + programmer.strId + " on " + m_pConnection->Where(), true);
    std::uint32_t nSckHz = m_options.m_nSckHz;
    // A phase of at least DELAY microseconds is a clock of at most
    // 1 / (2 DELAY).
    if (m_options.m_nPhaseDelayUs != 0 && programmer.BitBanged()) {
        // DELAY 4 gives 1000000 / 8 = 125000 Hz; with -B 1MHz as well, the smaller of the two,
        // 125000, holds. Parsing limits DELAY to 1000 and 0 is excluded above, so the result lies
        // between 500 and 500000.
        const std::uint32_t nDelayHz = 1000000 / (2 * m_options.m_nPhaseDelayUs);
        nSckHz = nSckHz == 0 ? nDelayHz : std::min(nSckHz, nDelayHz);
    } else if (m_options.m_nPhaseDelayUs != 0) {
        Say("-i: not a bit-banged cable: " + programmer.strId + " clocks the chip itself, so -i changes nothing", true);
    }
    if (nSckHz != 0) {
        const std::uint32_t nChosen = m_pConnection->Programmer().SetSckLimit(nSckHz);
        Say("serial clock at most " + HzText(nSckHz) + ": " + HzText(nChosen), true);
    }
    // Both flags are true only when neither -B nor an -i that applies to this programmer has set a
    // rate.
    m_pSession->SetClockChoice(nSckHz == 0, 0, nSckHz == 0);
    return 0;
}

// Brings the chip up as the first of -p's parts, then compares its signature with those of all of
// them. A mismatch ends the run unless -F was given. Run calls this before the erase and every
// operation, so a wrong chip is found before it is changed.
int CReferenceRunner::Start()
{
    m_pProgress->SetStatus("Read Signature");
    m_pProgress->SetRange(0, 1);
    if (m_pSession->Start(m_options.m_pPart) != CChipSession::Outcome::Ready)
        return Fail("the chip is not responding on " + m_pConnection->Where() + ": " +
                    m_pSession->NotRespondingReason() + kCutOffByFuses + SlowerClockAdvice(m_kind, "-B 1000"));
    const Signature& signature = m_pSession->ReadSignature();
    // The locked signature counts only for parts flagged bAnswersWhenLocked; for the others just
    // the regular one matches.
    const auto answers = [&](const PartInfo* pPart) {
        return signature == pPart->signature || (pPart->bAnswersWhenLocked && signature == pPart->lockedSignature);
    };
    // An id that stands for several parts: the signature tells which.
    const auto pAnswering = std::ranges::find_if(m_options.m_parts, answers);
    // Adopt is called only when the signature picks a part other than the one the session started
    // with. The part is fetched below after that, so that the messages name the adopted one.
    if (pAnswering != m_options.m_parts.end() && *pAnswering != &m_pSession->Part() &&
        m_pSession->Adopt(*pAnswering) != CChipSession::Outcome::Ready)
        return Fail("the chip stopped answering on " + m_pConnection->Where());
    const PartInfo& part = m_pSession->Part();
    const bool bMatches = pAnswering != m_options.m_parts.end();
    const ProgrammerLimits& limits = m_pSession->Limits();
    Say("signature " + SignatureText(signature) + (bMatches ? std::string(": the ") + part.pszName : "") +
            (limits.strSignatureFrom.empty()
                 ? std::string()
                 : " (as " + limits.strWho + " answers it from " + limits.strSignatureFrom + ")"),
        true);
    if (bMatches)
        return 0;
    const PartInfo* pOther = FindPartBySignature(signature);
    const std::string strWhat =
        "signature " + SignatureText(signature) + " is not the " + part.pszName + "'s " +
        SignatureText(part.signature) +
        (pOther != nullptr ? std::string(" (it is the ") + pOther->pszName + "'s)" : std::string(" (no part has it)"));
    if (!m_options.m_bForceSignature)
        return Fail(strWhat +
                    "; nothing was changed. Check -p, the chip's seating and the programmer's wiring; -F "
                    "goes on anyway");
    Say("warning: " + strWhat + "; going on as the " + part.pszName + ", as -F asks");
    return 0;
}

// pszWhy is joined to the messages as it stands, so it brings its own leading space. A skip under
// -n counts as success and lets the run go on. A failure is printed here, which leaves Run only
// the exit status to set.
bool CReferenceRunner::Erase(const char* pszWhy)
{
    if (m_options.m_bNoWrite) {
        Say(std::string("chip erase skipped (-n)") + pszWhy);
        return true;
    }
    if (!m_pOperations->Erase() || !m_pOperations->StillInStep()) {
        const CFailureInfo& failure = m_pOperations->LastFailure();
        Fail(failure.failure == Failure::Cannot
                 ? "chip erase" + std::string(pszWhy) + ": " + failure.strText + " Nothing was changed."
                 : std::string("chip erase failed: the chip stopped answering or stayed busy; check its power and "
                               "the programmer's connection"));
        return false;
    }
    Say(std::string("chip erased") + pszWhy);
    return true;
}

bool CReferenceRunner::ReadInto(const CPlannedOperation& planned, std::string& strError)
{
    const CReferenceOperation& operation = *planned.pOperation;
    std::vector<BYTE> bytes;
    if (!m_pMemories->Read(planned.memory, bytes, strError))
        return false;
    FileFormat format = FileFormat::RawBinary;
    if (!OutputFormat(operation, format, strError))
        return false;
    // Ends the progress display before the data goes out, as FILE may be - and both may share one
    // terminal.
    m_pProgress->Finish();
    // A flash read leaves out the erased bytes at its end.
    if (!SaveMemoryFile(operation.strFile, format, bytes, planned.memory != ReferenceMemory::Flash, m_pOut, strError))
        return false;
    // Counts for the message what is left without the erased end: flash bytes 01 02 FF FF count as
    // 2, and a wholly erased flash as 0, where the nWritten > 0 test stops the loop from reading
    // before the start. Other memories count in full.
    std::size_t nWritten = bytes.size();
    while (planned.memory == ReferenceMemory::Flash && nWritten > 0 && bytes[nWritten - 1] == 0xFF)
        --nWritten;
    Say(Format("%zu byte%s of %s read into %s (%s)", nWritten, nWritten == 1 ? "" : "s",
               ReferenceMemoryName(planned.memory),
               operation.strFile == "-" ? "standard output" : operation.strFile.c_str(), FileFormatName(format)));
    return true;
}

// Writes one planned image, with a chip erase before it where flash calls for one. bErased is
// shared by all operations of the run: a second flash write must not erase what the first one
// wrote, nor repeat the erase of -e.
bool CReferenceRunner::Write(const CPlannedOperation& planned, bool& bErased, std::string& strError)
{
    const CReferenceOperation& operation = *planned.pOperation;
    const char* pszMemory = ReferenceMemoryName(planned.memory);
    // Counts the bytes flagged in named, not the size of the image, so the messages leave out
    // bytes the input does not give.
    const auto nBytes = static_cast<std::size_t>(std::ranges::count(planned.image.named, true));
    if (m_options.m_bNoWrite) {
        Say(Format("%s write skipped (-n): %zu byte%s from %s", pszMemory, nBytes, nBytes == 1 ? "" : "s",
                   operation.strFile.c_str()));
        return true;
    }
    // A bootloader erases each page itself, as any programmer without a
    // chip erase does; -D asks for no erase.
    if (planned.memory == ReferenceMemory::Flash && !bErased && !m_options.m_bNoAutoErase && !m_bBootloader &&
        m_pSession->Limits().bChipErase) {
        if (!Erase(" (before the flash write; -D leaves this out)"))
            return false;
        bErased = true;
    }
    if (!m_pMemories->Write(planned.memory, planned.image, !m_options.m_bNoVerify, m_options.m_bForceFuses, strError)) {
        // When Refused says the write was turned down, the warning about a partly written chip is
        // left out.
        if (!m_pMemories->Refused())
            strError += "; the chip may be partly written";
        return false;
    }
    if (MemorySize(planned.memory, m_pSession->Part()) == 1)
        Say(Format("%s 0x%02X written and read back", pszMemory, planned.image.bytes[0]));
    else
        Say(Format("%zu byte%s of %s written%s", nBytes, nBytes == 1 ? "" : "s", pszMemory,
                   planned.memory == ReferenceMemory::Eeprom ? " and read back"
                   : m_options.m_bNoVerify                   ? " (not verified: -V)"
                                                             : " and verified"));
    return true;
}

bool CReferenceRunner::Execute(const CPlannedOperation& planned, bool& bErased)
{
    const CReferenceOperation& operation = *planned.pOperation;
    std::string strError;
    bool bDone = false;
    if (operation.chOperation == 'r') {
        bDone = ReadInto(planned, strError);
    } else if (operation.chOperation == 'w') {
        bDone = Write(planned, bErased, strError);
    } else {
        // An explicit v runs even with -V or -n. After writes skipped by -n, it compares against
        // what the chip already held.
        bDone = m_pMemories->Verify(planned.memory, planned.image, strError);
        const auto nBytes = static_cast<std::size_t>(std::ranges::count(planned.image.named, true));
        if (bDone)
            Say(Format("%zu byte%s of %s verified against %s", nBytes, nBytes == 1 ? "" : "s",
                       ReferenceMemoryName(planned.memory), operation.strFile.c_str()));
    }
    if (!bDone)
        Fail("-U " + operation.strText + ": " + strError);
    return bDone;
}

int CReferenceRunner::Run()
{
    if (!m_options.m_strConfigFile.empty())
        Say("-C " + m_options.m_strConfigFile + ": not read: Quorix has its own tables of parts and programmers", true);
    CReferenceProgrammer programmer;
    std::string strError;
    if (!FindReferenceProgrammer(m_options.m_strProgrammer, m_custom, programmer, strError))
        return Fail(strError);
    for (const CReferenceOperation& operation : m_options.m_operations) {
        if (!Plan(operation, strError))
            return Fail(strError + "; nothing was done");
    }
    if (const int nExit = Open(programmer); nExit != 0)
        return nExit;
    int nExit = 0;
    try {
        nExit = Start();
        bool bErased = false;
        if (nExit == 0 && m_options.m_bErase) {
            nExit = Erase(" (-e)") ? 0 : 1;
            bErased = true;
        }
        for (const CPlannedOperation& planned : m_planned) {
            if (nExit != 0)
                break;
            m_pProgress->SetStatus(planned.pOperation->strText);
            nExit = Execute(planned, bErased) ? 0 : 1;
        }
    } catch (const CStopRequested&) {
        // Both exceptions are turned into a message and a status here, so that End below is still
        // reached.
        nExit = Fail("stopped by a signal: the chip is powered down, and may be partly programmed or erased");
    } catch (const CProgrammerError& e) {
        nExit =
            Fail(std::string("the programmer was lost: ") + e.what() + "; the chip may be partly programmed or erased");
    }
    m_pSession->End();
    if (nExit == 0 && m_planned.empty())
        Say("the chip answers as the " + std::string(m_pSession->Part().pszName) + "; no -U operation was given");
    return nExit;
}

}  // namespace

// The runner keeps references to options and custom but is gone when this returns, so both need to
// live only as long as the call.
int RunReferenceLine(const CReferenceOptions& options, const std::vector<CableInfo>& custom, std::FILE* pOut,
                     std::FILE* pErr)
{
    CReferenceRunner runner(options, custom, pOut, pErr);
    return runner.Run();
}
