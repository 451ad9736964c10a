/*
 * Builds the text that helps a user who may not open a USB programmer's device node, including the
 * udev rule line that would grant access. UsbNoAccessText finds which known identity the device
 * answers to, then has UdevRuleLine write the rule for it. Nothing here touches the device or the
 * system; the result is only text.
 */
#include "UsbAccess.h"

#include <cstdio>

namespace {

// udev compares attributes as text, and the kernel shows ids as four lowercase hex digits, so
// 0x5DC must become "05dc".
std::string Hex4(WORD wValue)
{
    char szHex[8];
    std::snprintf(szHex, sizeof szHex, "%04x", wValue);
    return szHex;
}

// The identity a device answers to: its ids, and its strings where they
// count; the first with its ids when its strings could not be read.
const CUsbIdentity* IdentityOf(const platform::UsbDeviceInfo& info, std::span<const CUsbIdentity> identities)
{
    const CUsbIdentity* pById = nullptr;
    for (const CUsbIdentity& identity : identities) {
        if (identity.id.wVendor != info.wVendor || identity.id.wProduct != info.wProduct)
            continue;
        // An identity without a manufacturer matches on ids alone. One with a manufacturer must
        // name a product too, as both are compared.
        if (identity.pszManufacturer == nullptr ||
            (info.strManufacturer == identity.pszManufacturer && info.strProduct == identity.pszProduct))
            return &identity;
        // The ids fit but the strings do not: the first such identity is kept while the search
        // goes on for a full match.
        if (pById == nullptr)
            pById = &identity;
    }
    return pById;
}

}  // namespace

// The == parts select the device and the rest grant access. A string that is nullptr adds no
// condition, so the rule then covers every device with those ids.
std::string UdevRuleLine(const CUsbIdentity& identity)
{
    std::string strLine = "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"" + Hex4(identity.id.wVendor) +
                          "\", ATTR{idProduct}==\"" + Hex4(identity.id.wProduct) + "\", ";
    if (identity.pszManufacturer != nullptr)
        strLine += std::string("ATTR{manufacturer}==\"") + identity.pszManufacturer + "\", ";
    if (identity.pszProduct != nullptr)
        strLine += std::string("ATTR{product}==\"") + identity.pszProduct + "\", ";
    return strLine + "TAG+=\"uaccess\", GROUP=\"plugdev\", MODE=\"0660\"";
}

std::string UsbNoAccessText(const std::string& strWho, const platform::UsbDeviceInfo& info,
                            std::span<const CUsbIdentity> identities)
{
    char szWhere[64];
    // Bus and address are padded to three digits, as the nodes under /dev/bus/usb are named: bus
    // 1, address 5 gives 001/005.
    std::snprintf(szWhere, sizeof szWhere, "usb:%03d:%03d cannot be opened: /dev/bus/usb/%03d/%03d", info.nBus,
                  info.nAddress, info.nBus, info.nAddress);
    std::string strText = strWho + " at " + szWhere +
                          " is not yours to open. The quorix package installs a udev rule (" + kUdevRulePath +
                          ") with two grants. At this machine's desktop: its TAG+=\"uaccess\" serves the user at the "
                          "active seat only; if that is you, unplug the programmer and plug it in again. Over SSH, "
                          "on a headless bench or as another user: its GROUP=\"plugdev\", MODE=\"0660\" serves the "
                          "plugdev group; run 'sudo usermod -aG plugdev $USER', log in again, then unplug the "
                          "programmer and plug it in again.";
    // A device that matches no identity gets the package's remedies only, as there is no rule line
    // to offer for it.
    if (const CUsbIdentity* pIdentity = IdentityOf(info, identities); pIdentity != nullptr)
        strText += " Without the package, put this line for " + Hex4(pIdentity->id.wVendor) + ":" +
                   Hex4(pIdentity->id.wProduct) +
                   " in /etc/udev/rules.d/60-quorix.rules, run 'sudo udevadm control --reload' and do the same: " +
                   UdevRuleLine(*pIdentity);
    return strText;
}
