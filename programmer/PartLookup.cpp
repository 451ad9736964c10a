// Finding a row of the parts table: by the signature a chip answers, and by
// the names a user or a build tool gives it.
#include "Parts.h"

#include <algorithm>
#include <cctype>

namespace {

bool SameName(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char chA, char chB) {
        return std::tolower(static_cast<unsigned char>(chA)) == std::tolower(static_cast<unsigned char>(chB));
    });
}

// Whether the row goes by this name: its own, or one of its other names.
bool GoesBy(const PartInfo& part, std::string_view name)
{
    if (SameName(part.pszName, name))
        return true;
    std::string_view others = part.pszOtherNames != nullptr ? part.pszOtherNames : "";
    while (!others.empty()) {
        const std::size_t nComma = std::min(others.find(','), others.size());
        if (SameName(others.substr(0, nComma), name))
            return true;
        others.remove_prefix(std::min(nComma + 1, others.size()));
    }
    return false;
}

}  // namespace

BYTE LockBitMask(const PartInfo& part, std::string_view name)
{
    for (std::size_t nBit = 0; nBit < part.lockBitNames.size(); ++nBit) {
        if (part.lockBitNames[nBit] != nullptr && name == part.lockBitNames[nBit])
            return static_cast<BYTE>(1U << nBit);
    }
    return 0;
}

const PartInfo* FindPartBySignature(const Signature& signature)
{
    for (const PartInfo& part : Parts()) {
        if (part.signature == signature || (part.bAnswersWhenLocked && part.lockedSignature == signature))
            return &part;
    }
    return nullptr;
}

const PartInfo* FindPartByName(std::string_view name)
{
    // A row's own name first: "ATmega328" is the ATmega328's, whatever
    // another row's short ids hold.
    for (const PartInfo& part : Parts()) {
        if (SameName(part.pszName, name))
            return &part;
    }
    const std::vector<const PartInfo*> named = FindPartsByName(name);
    return named.empty() ? nullptr : named.front();
}

std::vector<const PartInfo*> FindPartsByName(std::string_view name)
{
    std::vector<const PartInfo*> named;
    for (const PartInfo& part : Parts()) {
        if (!name.empty() && GoesBy(part, name))
            named.push_back(&part);
    }
    return named;
}

std::string PartNames()
{
    std::string strNames;
    for (const PartInfo& part : Parts())
        strNames += (strNames.empty() ? "" : ", ") + std::string(part.pszName);
    return strNames;
}
