/*
 * Loads a program file and hands back the one memory that a command works on. The whole file stays
 * in the caller's CFileImage, while the chosen part goes into the image. Success means that this
 * image holds at least one byte, so a command does not start with nothing to write or compare.
 */
#include "CliFiles.h"

#include "FileFormats.h"
#include "FilePlacement.h"

namespace {

// What the section is, in a refusal of a flash file that holds it.
std::string SectionRefusal(const CFileImage& file, AvrMemory memory, const std::string& strPath)
{
    const std::string strWhere =
        strPath + " " + file.Origin(memory) + ": data at address " + AddressText(file.OriginAddress(memory), 6);
    if (memory == AvrMemory::Eeprom)
        return strWhere +
               " is the EEPROM section of an avr-gcc program (0x810000 and up), not flash: make the flash file "
               "with 'avr-objcopy -O ihex -R .eeprom', and write the EEPROM from this file with eeprom-write";
    return strWhere + " is the " + SectionOf(memory).pszName +
           " section of an avr-gcc program, not flash: make the flash file with 'avr-objcopy -O ihex -j .text "
           "-j .data', or give the program's ELF file";
}

}  // namespace

// A path that itself contains '=' counts as a value pair: main.elf gives true, low=0x62 gives
// false.
bool IsFuseFile(const std::string& strArgument) { return strArgument.find('=') == std::string::npos; }

bool LoadCommandFile(const std::string& strCommand, const std::string& strPath, CFileImage& file, CMemoryImage& image,
                     std::string& strError)
{
    if (!LoadProgramFile(strPath, std::nullopt, nullptr, file, strError))
        return false;
    const std::string strName = strPath == "-" ? "standard input" : strPath;
    if (strCommand == "eeprom-write") {
        image = file.Of(AvrMemory::Eeprom);
        if (image.Size() == 0)
            strError = strName + ": holds no EEPROM data (its program has no .eeprom section)";
        return image.Size() != 0;
    }
    if (strCommand == "write-fuses") {
        // A file without placed sections gives an empty image, which ends in the refusal below.
        image = file.Placed() ? file.Of(AvrMemory::Fuses) : CMemoryImage();
        if (image.Size() == 0)
            strError = strName +
                       ": holds no fuse section (avr-libc's FUSES at 0x820000): give the program's ELF file, or "
                       "the values as low=0xNN high=0xNN ext=0xNN";
        return image.Size() != 0;
    }
    // An ELF says each section's memory itself; a text file holding more
    // than the flash was made for something else than this command.
    for (AvrMemory memory : {AvrMemory::Eeprom, AvrMemory::Fuses, AvrMemory::Lock, AvrMemory::Signature}) {
        // The test relies on the wording of Origin(): only an origin starting with "line " is
        // refused, so a change of that text would switch this check off.
        if (file.Placed() && file.Has(memory) && file.Origin(memory).starts_with("line ")) {
            strError = SectionRefusal(file, memory, strName);
            return false;
        }
    }
    image = file.Of(AvrMemory::Flash);
    if (image.Size() == 0)
        strError = strName + ": holds no flash data";
    return image.Size() != 0;
}
