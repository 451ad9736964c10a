/*
 * Carries the levels of one end's data pins to the other end's status pins through a block of
 * atomics. Each end stores its outputs in its own word and reads its inputs from the other end's,
 * so no lock is needed. For a cable between processes, SharedCableEnd first maps the file, then
 * claims an end, and only then builds the CableEnd that drives it; its destructor undoes this in
 * reverse.
 */
#include "CrossoverCable.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace simulator {

namespace {

// The block is shared between processes, so it may hold nothing that needs a
// lock or a constructor: zero bytes must be a valid, idle cable.
static_assert(std::atomic<std::uint32_t>::is_always_lock_free && std::atomic<std::int32_t>::is_always_lock_free);
static_assert(std::is_standard_layout_v<CableLines>);

constexpr BYTE kNibbleAndHandshakePins = 0x1F;
constexpr int kFirstStatusPin = 3;

// Signal 0 sends nothing and only asks whether the process exists; EPERM means that it does but
// belongs to another user. Zero and negative ids are kept out because kill() takes them as process
// groups.
bool ProcessLives(std::int32_t nPid) { return nPid > 0 && (::kill(nPid, 0) == 0 || errno == EPERM); }

[[noreturn]] void Refuse(const std::string& strPath, const std::string& strReason)
{
    throw std::runtime_error(strPath + ": " + strReason);
}

CableLines* MapCableFile(const std::string& strPath)
{
    const int fd = ::open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        Refuse(strPath, std::strerror(errno));
    struct stat status {};
    std::string strError;
    if (::fstat(fd, &status) != 0) {
        strError = std::strerror(errno);
    } else if (status.st_size == 0) {
        // Two processes creating the file at once both grow it to the same
        // size, which leaves it zero-filled.
        if (::ftruncate(fd, sizeof(CableLines)) != 0)
            strError = std::strerror(errno);
    } else if (status.st_size != static_cast<off_t>(sizeof(CableLines))) {
        strError = "not a cross-over cable file";
    }
    void* pMapping = MAP_FAILED;
    if (strError.empty()) {
        pMapping = ::mmap(nullptr, sizeof(CableLines), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (pMapping == MAP_FAILED)
            strError = std::strerror(errno);
    }
    ::close(fd);
    if (!strError.empty())
        Refuse(strPath, strError);

    auto* pLines = static_cast<CableLines*>(pMapping);
    std::uint32_t nMagic = 0;
    // A new file holds 0 and gets the magic here. If the exchange fails, nMagic receives the value
    // found, so a file already marked, even a moment ago by the other process, is accepted.
    if (!pLines->nMagic.compare_exchange_strong(nMagic, CableLines::kMagic) && nMagic != CableLines::kMagic) {
        ::munmap(pMapping, sizeof(CableLines));
        Refuse(strPath, "not a cross-over cable file");
    }
    return pLines;
}

// The first end that is free, or whose holder died without releasing it.
int ClaimEnd(CableLines& lines, const std::string& strPath)
{
    const std::int32_t nSelf = static_cast<std::int32_t>(::getpid());
    std::int32_t anHolders[2] = {};
    for (int nEnd = 0; nEnd < 2; ++nEnd) {
        std::atomic<std::int32_t>& nOwner = lines.aEnds[nEnd].nOwner;
        std::int32_t nHolder = nOwner.load();
        if (nHolder != 0 && (nHolder == nSelf || ProcessLives(nHolder))) {
            anHolders[nEnd] = nHolder;
            continue;
        }
        // Succeeds only if the owner is still the one just judged free or dead, so of two
        // processes racing for an end one wins. The loser finds the winner's id in nHolder and
        // tries the next end.
        if (nOwner.compare_exchange_strong(nHolder, nSelf)) {
            // Whatever a dead holder left on the lines is gone with it.
            lines.aEnds[nEnd].nLines.store(0);
            return nEnd;
        }
        anHolders[nEnd] = nHolder;
    }
    Refuse(strPath, "both ends of the cable are in use (processes " + std::to_string(anHolders[0]) + " and " +
                        std::to_string(anHolders[1]) + ")");
}

}  // namespace

void CableEnd::OnOutputsChanged(const platform::ConnectorOutputs& outputs)
{
    m_lines.aEnds[m_nEnd].nLines.store(outputs.byData & kNibbleAndHandshakePins);
}

// D0 of the far end (0x01) arrives as status bit 3 (0x08), D4 (0x10) as bit 7 (0x80).
BYTE CableEnd::StatusPins()
{
    const std::uint32_t nFarLines = m_lines.aEnds[1 - m_nEnd].nLines.load();
    return static_cast<BYTE>((nFarLines & kNibbleAndHandshakePins) << kFirstStatusPin);
}

void CableEnd::Release() { m_lines.aEnds[m_nEnd].nLines.store(0); }

CrossoverCable::CrossoverCable() : m_ends{CableEnd(m_lines, 0), CableEnd(m_lines, 1)} {}

SharedCableEnd::SharedCableEnd(const std::string& strPath) : m_pLines(MapCableFile(strPath))
{
    // The destructor does not run when a constructor throws, so the mapping is undone here.
    try {
        m_nEnd = ClaimEnd(*m_pLines, strPath);
    } catch (...) {
        ::munmap(m_pLines, sizeof(CableLines));
        throw;
    }
    m_pEnd = std::make_unique<CableEnd>(*m_pLines, m_nEnd);
}

SharedCableEnd::~SharedCableEnd()
{
    // The lines go low before the end is given up: once nOwner is 0 another process may claim the
    // end, and a later store would wipe its levels.
    m_pEnd->Release();
    m_pLines->aEnds[m_nEnd].nOwner.store(0);
    ::munmap(m_pLines, sizeof(CableLines));
}

}  // namespace simulator
