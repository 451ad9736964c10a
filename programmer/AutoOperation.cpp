// Auto: erase, blank check, program and verify with one read of the image's
// pages. The verify after an erase already reads every byte the program
// writes, and a page written over data the erase left shows there: a bit
// that reads 0 where the image wants 1 (no write sets a flash bit), told as
// not erased. So the blank check needs only the pages the program skips.
#include "ChipOperations.h"

#include "ChipProtection.h"
#include "MemoryReader.h"

#include <algorithm>

namespace {
constexpr auto kFlash = CProgrammer::Memory::Flash;
}  // namespace

UINT CChipOperations::AutoUnitBytes() const
{
    const PartInfo& part = m_session.Part();
    return part.WritesPages() ? 2 * part.nFlashPageWords : 2;
}

std::vector<bool> CChipOperations::UnitsWritten(const CMemoryImage& image) const
{
    const UINT nUnit = AutoUnitBytes();
    std::vector<bool> written((image.Size() + nUnit - 1) / nUnit, false);
    for (std::size_t n = 0; n < image.Size(); ++n) {
        if (image.Names(n) && image.bytes[n] != 0xFF)
            written[n / nUnit] = true;
    }
    return written;
}

bool CChipOperations::Auto(const CMemoryImage& image)
{
    if (!Fits(image) || !Erase())
        return false;
    const std::vector<bool> written = UnitsWritten(image);
    return BlankUnwritten(written) && ProgramFlash(image) && VerifyWritten(image, written);
}

bool CChipOperations::BlankUnwritten(const std::vector<bool>& written)
{
    const UINT nUnit = AutoUnitBytes();
    const auto nUnwritten = static_cast<UINT>(std::count(written.begin(), written.end(), false));
    StartBar("Blank Check", nUnwritten * nUnit);
    if (!Unlocked(kLockBit2))
        return false;
    UINT nDone = 0;
    for (UINT nFirst = 0; nFirst < written.size();) {
        if (written[nFirst]) {
            ++nFirst;
            continue;
        }
        // One reader a run of pages, so that a block reader reads no page
        // the verify reads again.
        UINT nEnd = nFirst;
        while (nEnd < written.size() && !written[nEnd])
            ++nEnd;
        CMemoryReader reader(m_session, kFlash, nEnd * nUnit);
        for (UINT nAddress = nFirst * nUnit; nAddress < nEnd * nUnit; ++nAddress) {
            const BYTE byData = reader.Read(nAddress);
            if (byData != 0xFF) {
                m_sink.SetStatus("Not Blank");
                return Fail(Failure::NotBlank, nAddress, byData, 0xFF);
            }
            if (++nDone % 64 == 0)
                Progress("Blank Check %d%%", nDone, nUnwritten * nUnit);
        }
        nFirst = nEnd;
    }
    // A chip whose MISO floats reads 0xFF, as erased flash does.
    if (nUnwritten != 0 && !m_session.StillAnswering())
        return Fail(Failure::StoppedAnswering);
    Progress("Blank Check %d%%", nDone, nDone);
    m_sink.SetStatus("Blank Ok");
    return true;
}

bool CChipOperations::VerifyWritten(const CMemoryImage& image, const std::vector<bool>& written)
{
    const UINT nUnit = AutoUnitBytes();
    const auto nTotal = static_cast<UINT>(std::count(written.begin(), written.end(), true)) * nUnit;
    StartBar("Verfy Flash", nTotal);
    UINT nDone = 0;
    for (UINT nFirst = 0; nFirst < written.size();) {
        if (!written[nFirst]) {
            ++nFirst;
            continue;
        }
        UINT nEnd = nFirst;
        while (nEnd < written.size() && written[nEnd])
            ++nEnd;
        const UINT nStop = std::min<UINT>(nEnd * nUnit, m_session.Part().FlashBytes());
        CMemoryReader reader(m_session, kFlash, nStop);
        for (UINT nAddress = nFirst * nUnit; nAddress < nStop; ++nAddress) {
            const BYTE byExpected = image.Names(nAddress) ? image.bytes[nAddress] : BYTE{0xFF};
            const BYTE byData = reader.Read(nAddress);
            if (byData != byExpected) {
                m_sink.SetStatus("Verify Error");
                const bool bUnerased = (byExpected & ~byData) != 0;
                return Fail(bUnerased ? Failure::NotErased : Failure::VerifyError, nAddress, byData, byExpected);
            }
            if (++nDone % 64 == 0)
                Progress("Verify Flash %d%%", nDone, nTotal);
        }
        nFirst = nEnd;
    }
    Progress("Verify Flash %d%%", nTotal, nTotal);
    m_sink.SetStatus("Verfify Ok");
    return true;
}
