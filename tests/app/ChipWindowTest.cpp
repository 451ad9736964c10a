// The window on the chips people program today, every row of the parts
// table on a USBasp and on LPT1's cable: a program file loaded through the file dialog, Auto,
// the flash and the EEPROM read back into files through the context menu,
// the EEPROM written from an ELF's .eeprom section; full-size random images
// loaded as HEX, ELF and binary on the largest parts, through the USBasp and
// LPT1's cable; the line under the bar naming what the window works on, the
// title the file, and the Lpt buttons greyed while the USBasp is in use.
#include "ChipWindowBench.h"

#include "FileFormats.h"

#include <tuple>

using testing::HasSubstr;
using testing::StartsWith;

namespace {

std::vector<const PartInfo*> AllParts()
{
    std::vector<const PartInfo*> parts;
    for (const PartInfo& part : Parts())
        parts.push_back(&part);
    return parts;
}

using PartOnReach = std::tuple<const PartInfo*, Reach>;

std::string NameOfPartOnReach(const testing::TestParamInfo<PartOnReach>& info)
{
    return std::string(std::get<0>(info.param)->pszName) +
           (std::get<1>(info.param) == Reach::Cable ? "OnCable" : "OnUsbasp");
}

// The words for what the window works through, under the bar.
std::string ReachText(Reach reach)
{
    return reach == Reach::Cable ? " on cable quorix on LPT1" : " on USBasp usb:001:";
}

// The name the chip answers as: the ATtiny2313A answers as the ATtiny2313.
std::string AnsweredName(const PartInfo& part) { return FindPartBySignature(part.signature)->pszName; }

// The memory a file holds, as the core's decoders read it.
std::vector<BYTE> DecodedBytes(const std::string& strPath, AvrMemory memory)
{
    CFileImage file;
    std::string strError;
    EXPECT_TRUE(LoadProgramFile(strPath, std::nullopt, nullptr, file, strError)) << strError;
    return file.Of(memory).bytes;
}

class WindowOnEveryPartTest : public ChipWindowBench, public testing::WithParamInterface<PartOnReach> {
protected:
    WindowOnEveryPartTest() : ChipWindowBench(*std::get<0>(GetParam()), std::get<1>(GetParam())) {}
};

TEST_P(WindowOnEveryPartTest, ElfProgramsFlashAndEepromAndBothReadBackIntoFiles)
{
    const PartInfo& part = *std::get<0>(GetParam());
    const Reach reach = std::get<1>(GetParam());
    const std::vector<BYTE> flash = RandomBytes(std::min<UINT>(part.FlashBytes(), 1024), 1);
    const std::vector<BYTE> eeprom = RandomBytes(std::min<UINT>(part.nEepromBytes, 48), 2);
    const std::string strElf = Path("blink.elf");
    WriteFile(strElf, ElfText(flash, eeprom));
    CQuorixDlg& dlg = Open();
    m_strNextFile = QString::fromStdString(strElf);
    Button(IDC_OPEN_HEX)->click();
    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_THAT(m_requests[0].strFilter.toStdString(), StartsWith("Programs (*.hex *.elf *.bin);;All files"));
    EXPECT_EQ(dlg.windowTitle(), "Quorix - blink.elf");
    EXPECT_EQ(StatusLine(), "blink.elf: " + std::to_string(flash.size()) + " bytes of flash, 48 of EEPROM (ELF)");

    Button(IDC_AUTO)->click();
    ASSERT_EQ(Status(), "Verfify Ok") << testing::PrintToString(MessageTexts());
    EXPECT_EQ(ChipFlash(flash.size()), flash);
    EXPECT_THAT(StatusLine(), StartsWith(AnsweredName(part) + ReachText(reach)));
    EXPECT_EQ(Button(IDC_LPT1)->isEnabled(), reach == Reach::Cable) << "greyed while the USBasp is in use";

    m_strNextFile = QString::fromStdString(Path("back.bin"));
    ChooseChipItem("Read Flash to File…");
    EXPECT_EQ(ReadFile(Path("back.bin")), flash) << "the whole flash, its erased end left out";

    // The ELF loaded is the one offered for the EEPROM.
    m_strNextFile = QString::fromStdString(strElf);
    ChooseChipItem("Write EEPROM from File…");
    EXPECT_EQ(m_requests.back().strStart.toStdString(), strElf);
    EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.end(), m_chip.Eeprom().begin()));
    EXPECT_THAT(StatusLine(), StartsWith("Wrote and verified 48 EEPROM bytes"));

    m_strNextFile = QString::fromStdString(Path("eeprom.hex"));
    ChooseChipItem("Read EEPROM to File…");
    const std::vector<BYTE> read = DecodedBytes(Path("eeprom.hex"), AvrMemory::Eeprom);
    ASSERT_EQ(read.size(), part.nEepromBytes) << "a backup keeps its erased bytes";
    EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.end(), read.begin()));
    EXPECT_EQ(read, m_chip.Eeprom());
    EXPECT_TRUE(m_messages.empty()) << testing::PrintToString(MessageTexts());
}

INSTANTIATE_TEST_SUITE_P(Parts, WindowOnEveryPartTest,
                         testing::Combine(testing::ValuesIn(AllParts()), testing::Values(Reach::Usbasp, Reach::Cable)),
                         NameOfPartOnReach);

// --- full-size images

enum class Format { Hex, Elf, Binary };

struct FullSizeCase {
    const char* pszPart;
    Format format;
    Reach reach;
};

std::string NameOfCase(const testing::TestParamInfo<FullSizeCase>& info)
{
    const char* const apszFormats[] = {"Hex", "Elf", "Binary"};
    return std::string(info.param.pszPart) + apszFormats[static_cast<int>(info.param.format)] +
           (info.param.reach == Reach::Cable ? "OnCable" : "OnUsbasp");
}

class FullSizeImageTest : public ChipWindowBench, public testing::WithParamInterface<FullSizeCase> {
protected:
    FullSizeImageTest() : ChipWindowBench(*FindPartByName(GetParam().pszPart), GetParam().reach) {}
};

TEST_P(FullSizeImageTest, AutoOfTheWholeFlashThenReadFlashToFileGivesTheSameBytes)
{
    const FullSizeCase& c = GetParam();
    const PartInfo& part = *FindPartByName(c.pszPart);
    const std::vector<BYTE> image = RandomBytes(part.FlashBytes(), part.nFlashWords);
    const char* pszExtension = c.format == Format::Hex ? ".hex" : c.format == Format::Elf ? ".elf" : ".bin";
    const std::string strFile = Path(std::string("build") + pszExtension);
    WriteFile(strFile, c.format == Format::Hex   ? HexText(image)
                       : c.format == Format::Elf ? ElfText(image)
                                                 : std::string(image.begin(), image.end()));
    Open();
    m_strNextFile = QString::fromStdString(strFile);
    Button(IDC_OPEN_HEX)->click();
    ASSERT_TRUE(m_messages.empty()) << testing::PrintToString(MessageTexts());

    Button(IDC_AUTO)->click();
    ASSERT_EQ(Status(), "Verfify Ok") << testing::PrintToString(MessageTexts());
    EXPECT_EQ(m_chip.Flash(), image);

    const std::string strBack = Path(c.format == Format::Binary ? "back.bin" : "back.hex");
    m_strNextFile = QString::fromStdString(strBack);
    ChooseChipItem("Read Flash to File…");
    EXPECT_EQ(c.format == Format::Binary ? ReadFile(strBack) : DecodedBytes(strBack, AvrMemory::Flash), image);
    EXPECT_EQ(Status(), "Read Flash Ok");
    EXPECT_TRUE(m_messages.empty()) << testing::PrintToString(MessageTexts());
}

INSTANTIATE_TEST_SUITE_P(Parts, FullSizeImageTest,
                         testing::Values(FullSizeCase{"ATmega328P", Format::Hex, Reach::Usbasp},
                                         FullSizeCase{"ATmega328P", Format::Elf, Reach::Usbasp},
                                         FullSizeCase{"ATmega328P", Format::Binary, Reach::Usbasp},
                                         FullSizeCase{"ATmega328P", Format::Hex, Reach::Cable},
                                         FullSizeCase{"ATmega2560", Format::Hex, Reach::Usbasp},
                                         FullSizeCase{"ATmega2560", Format::Elf, Reach::Usbasp},
                                         FullSizeCase{"ATmega2560", Format::Binary, Reach::Usbasp}),
                         NameOfCase);

}  // namespace
