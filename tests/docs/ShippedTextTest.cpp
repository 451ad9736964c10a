// What the package ships beside the programs, held against the code: the
// udev rule has the line UdevRuleLine gives for every identity of every
// USB programmer kind (so a new kind without its line fails here), and
// each line grants both the seat's user and the plugdev group;
// quorix-cli(1) lists exactly the exit statuses the tool has, with a lost
// programmer under 3, the HEX limits of the memory table, and the
// permissions a user needs; the package's description is that of the
// programmer Quorix is now.
#include "CliSession.h"
#include "FileImage.h"
#include "ProgrammerChoice.h"
#include "UsbAccess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using testing::HasSubstr;
using testing::Not;

namespace {

// A path that cannot be opened gives an empty string and no error, so a caller that checks only
// for the absence of a text needs another check that the text is there at all.
std::string ReadFile(const std::string& strPath)
{
    std::ifstream file(strPath);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The newlines are dropped. A last line without one still counts, and a newline at the very end
// adds no empty line after it.
std::vector<std::string> Lines(const std::string& strText)
{
    std::vector<std::string> lines;
    std::istringstream stream(strText);
    for (std::string strLine; std::getline(stream, strLine);)
        lines.push_back(strLine);
    return lines;
}

// The rule lines (not comments or blank lines), each as its key, operator
// and value: ATTR{idVendor} == 16c0.
using RuleLine = std::multimap<std::string, std::pair<std::string, std::string>>;

// Collects each key, operator and quoted value the pattern finds and passes over the rest, commas
// included. ATTR{idVendor}=="16c0" becomes the key ATTR{idVendor} with the pair (==, 16c0). An
// item with another operator, such as !=, does not match and is left out.
RuleLine ParseRule(const std::string& strLine)
{
    static const std::regex kItem(R"re(([A-Za-z_]+(?:\{[^}]*\})?)(==|\+=|=)"([^"]*)")re");
    RuleLine rule;
    for (auto it = std::sregex_iterator(strLine.begin(), strLine.end(), kItem); it != std::sregex_iterator(); ++it)
        rule.insert({(*it)[1].str(), {(*it)[2].str(), (*it)[3].str()}});
    return rule;
}

// A key may stand several times in one rule, so all its entries are compared. The operator has to
// agree as well as the value: GROUP=="plugdev" is a match and does not count as GROUP="plugdev",
// which assigns.
bool Has(const RuleLine& rule, const std::string& strKey, const std::string& strOp, const std::string& strValue)
{
    const auto [first, last] = rule.equal_range(strKey);
    for (auto it = first; it != last; ++it) {
        if (it->second == std::make_pair(strOp, strValue))
            return true;
    }
    return false;
}

std::vector<std::string> RuleLines()
{
    std::vector<std::string> rules;
    for (const std::string& strLine : Lines(ReadFile(QUORIX_UDEV_RULES))) {
        // Only a # in the first column marks a comment; an indented one would be returned as a
        // rule.
        if (!strLine.empty() && strLine[0] != '#')
            rules.push_back(strLine);
    }
    return rules;
}

// The slash is joined to QUORIX_MAN_DIR at compile time, so the macro has to expand to a string
// literal.
std::string ManPage(const std::string& strName) { return ReadFile(std::string(QUORIX_MAN_DIR "/") + strName + ".1"); }

// The roff source of one .SH section, up to the next.
std::string Section(const std::string& strPage, const std::string& strTitle)
{
    // The newline belongs to the header so that a title which merely begins with strTitle is not
    // taken for it.
    const std::string strHeader = ".SH " + strTitle + "\n";
    const std::size_t nStart = strPage.find(strHeader);
    if (nStart == std::string::npos)
        return {};
    const std::size_t nEnd = strPage.find("\n.SH ", nStart + strHeader.size());
    // The + 1 keeps the newline that ends the section's last line. For ".SH A\nx\n.SH B\n" the
    // header has 6 characters and nEnd is 7, so 7 + 1 - 0 - 6 = 2 characters are taken, "x\n". The
    // last section of a page runs to its end.
    return strPage.substr(nStart + strHeader.size(),
                          nEnd == std::string::npos ? std::string::npos : nEnd + 1 - nStart - strHeader.size());
}

// The statuses an EXIT STATUS section tags, each with its text.
std::map<int, std::string> ExitStatuses(const std::string& strSection)
{
    std::map<int, std::string> statuses;
    const std::vector<std::string> lines = Lines(strSection);
    // The statuses of the current tag. It is empty until the first .TP, so text ahead of that
    // belongs to no status.
    std::vector<int> tagged;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // In roff, .TP makes the next line the tag of the paragraph that follows, so the two lines
        // are handled together.
        if (lines[i] == ".TP" && i + 1 < lines.size()) {
            tagged.clear();
            // One tag may name several statuses: "129, 130" gives both, and each gets the whole
            // text below. Any digits on the tag line count, those of a roff escape too.
            static const std::regex kNumber("[0-9]+");
            for (auto it = std::sregex_iterator(lines[i + 1].begin(), lines[i + 1].end(), kNumber);
                 it != std::sregex_iterator(); ++it)
                tagged.push_back(std::stoi(it->str()));
            // Indexing alone creates the entry, so a status with no text under it is still listed.
            for (int nStatus : tagged)
                statuses[nStatus];
            // Steps over the tag line, which would otherwise be added to its own text.
            ++i;
        } else {
            for (int nStatus : tagged)
                statuses[nStatus] += lines[i] + "\n";
        }
    }
    return statuses;
}

TEST(UdevRuleTest, EveryUsbProgrammerHasTheLineItsMessageOffers)
{
    const std::vector<std::string> rules = RuleLines();
    int nUsbKinds = 0;
    for (const CProgrammerKindInfo& kind : ProgrammerKinds()) {
        SCOPED_TRACE(kind.pszName);
        if (!kind.bUsb) {
            EXPECT_TRUE(UsbIdentities(kind.kind).empty());
            continue;
        }
        ++nUsbKinds;
        // An empty list would let the loop below pass without checking anything, so the test stops
        // here.
        ASSERT_FALSE(UsbIdentities(kind.kind).empty()) << "a USB programmer that says nothing of what finds it";
        for (const CUsbIdentity& identity : UsbIdentities(kind.kind)) {
            SCOPED_TRACE(UdevRuleLine(identity));
            // The whole line is compared, so a different order or spacing in the shipped file
            // fails even where udev would read it alike.
            EXPECT_THAT(rules, testing::Contains(UdevRuleLine(identity)));
        }
    }
    EXPECT_EQ(nUsbKinds, 3) << "USBasp, USBtinyISP, AVRISP mkII";
}

TEST(UdevRuleTest, EachLineMatchesOneProgrammerAndGrantsTheSeatAndTheGroup)
{
    const std::vector<std::string> rules = RuleLines();
    ASSERT_FALSE(rules.empty());
    std::set<std::string> covered;
    for (const std::string& strLine : rules) {
        SCOPED_TRACE(strLine);
        const RuleLine rule = ParseRule(strLine);
        EXPECT_TRUE(Has(rule, "SUBSYSTEM", "==", "usb"));
        EXPECT_TRUE(Has(rule, "TAG", "+=", "uaccess"));
        EXPECT_TRUE(Has(rule, "GROUP", "=", "plugdev"));
        EXPECT_TRUE(Has(rule, "MODE", "=", "0660"));
        // These two must stop the test: the find() calls below are dereferenced, which needs the
        // key to be present, and with two entries only one would be recorded.
        ASSERT_EQ(rule.count("ATTR{idVendor}"), 1U);
        ASSERT_EQ(rule.count("ATTR{idProduct}"), 1U);
        covered.insert(rule.find("ATTR{idVendor}")->second.second + ":" + rule.find("ATTR{idProduct}")->second.second);
        // The USBasp's id is shared by other V-USB devices: its line
        // matches the stick's strings too.
        if (Has(rule, "ATTR{idVendor}", "==", "16c0")) {
            EXPECT_TRUE(Has(rule, "ATTR{manufacturer}", "==", "www.fischl.de"));
            EXPECT_TRUE(Has(rule, "ATTR{product}", "==", "USBasp"));
        }
    }
    // Equality catches a missing identity and an extra one. The ids are compared as text, so the
    // hex letters must be small.
    EXPECT_EQ(covered, (std::set<std::string>{"16c0:05dc", "03eb:c7b4", "1781:0c9f", "03eb:2104"}));
}

TEST(UsbNoAccessTextTest, NamesTheNodeBothRemediesAndTheLineForTheDevice)
{
    platform::UsbDeviceInfo info{0x16C0, 0x05DC, 1, 7, "www.fischl.de", "USBasp", "", platform::UsbError::None};
    // Bus 1 and device 7 must come out padded to three digits, as usb:001:007 and
    // /dev/bus/usb/001/007.
    const std::string strText = UsbNoAccessText("the USBasp", info, UsbIdentities(ProgrammerKind::Usbasp));
    for (const char* pszText :
         {"the USBasp at usb:001:007 cannot be opened: /dev/bus/usb/001/007 is not yours to open", kUdevRulePath,
          "TAG+=\"uaccess\" serves the user at the active seat only", "unplug the programmer and plug it in again",
          "Over SSH, on a headless bench", "sudo usermod -aG plugdev $USER", "log in again"})
        EXPECT_THAT(strText, HasSubstr(pszText));
    // Relies on the first identity in the USBasp's list being the one for 16c0:05dc, the id set in
    // info.
    EXPECT_THAT(strText, HasSubstr(UdevRuleLine(UsbIdentities(ProgrammerKind::Usbasp)[0])));

    // Strings unread (the node is not the user's): the id's line is still
    // the one offered; an old unit's id gives its own line.
    info.strManufacturer.clear();
    info.strProduct.clear();
    info.stringsError = platform::UsbError::AccessDenied;
    EXPECT_THAT(UsbNoAccessText("the USBasp", info, UsbIdentities(ProgrammerKind::Usbasp)),
                HasSubstr("ATTR{manufacturer}==\"www.fischl.de\""));
    // The list passed in stays the same; only the id in info changes, so the line must be picked
    // by id.
    info.wVendor = 0x03EB;
    info.wProduct = 0xC7B4;
    const std::string strOld = UsbNoAccessText("the USBasp", info, UsbIdentities(ProgrammerKind::Usbasp));
    EXPECT_THAT(strOld, HasSubstr("ATTR{idProduct}==\"c7b4\""));
    EXPECT_THAT(strOld, Not(HasSubstr("manufacturer")));
}

TEST(CliManPageTest, ExitStatusesAreExactlyTheToolsOwn)
{
    const std::map<int, std::string> statuses = ExitStatuses(Section(ManPage("quorix-cli"), "EXIT STATUS"));
    std::set<int> listed;
    for (const auto& [nStatus, strText] : statuses)
        listed.insert(nStatus);
    // A death by signal is listed as the base plus the signal's number. A status added to the tool
    // has to be added both here and to the page.
    EXPECT_EQ(listed, (std::set<int>{kExitDone, kExitCheckFailed, kExitUsage, kExitPort, kExitDevice,
                                     kExitSignalBase + SIGHUP, kExitSignalBase + SIGINT, kExitSignalBase + SIGTERM}));
    // at() below throws for a status that is not listed; this gives a plain failure first.
    ASSERT_TRUE(statuses.contains(kExitPort));
    const std::string& strPort = statuses.at(kExitPort);
    // The section's lines are joined by newlines, so each of these phrases has to stand unbroken
    // on one line of the page's source.
    EXPECT_THAT(strPort, HasSubstr("the programmer was lost during the command"));
    EXPECT_THAT(strPort, HasSubstr("unplugged"));
    EXPECT_THAT(strPort, HasSubstr("a port that stops answering"));
    EXPECT_THAT(strPort, HasSubstr("partly programmed"));
}

TEST(CliManPageTest, HexLimitsAreTheMemoryTables)
{
    const std::string strHex = Section(ManPage("quorix-cli"), "HEX FILES");
    // The page gives whole kilobytes: a space of 4096 bytes is looked for as "4 KB".
    const std::string strFlashKb = std::to_string(SectionOf(AvrMemory::Flash).nSpace / 1024);
    const std::string strEepromKb = std::to_string(SectionOf(AvrMemory::Eeprom).nSpace / 1024);
    EXPECT_THAT(strHex, HasSubstr("Flash data past " + strFlashKb + " KB"));
    EXPECT_THAT(strHex, HasSubstr("EEPROM data past " + strEepromKb + " KB"));
    EXPECT_THAT(strHex, Not(HasSubstr("first 64 KB")));
}

TEST(CliManPageTest, BitIsNotSaidToSlowTheClock)
{
    const std::string strOptions = Section(ManPage("quorix-cli"), "OPTIONS");
    EXPECT_THAT(strOptions, Not(HasSubstr("slow the serial clock")));
    // The \n is the page's own line break, so refilling this paragraph fails the test. This check
    // also fails on a missing section, which the one above would let through.
    EXPECT_THAT(strOptions, HasSubstr("it does not change this\nprogram's serial clock"));
}

TEST(ManPageTest, PermissionsForUsbAndSerialPortsAreTold)
{
    const std::string strCli = ManPage("quorix-cli");
    const std::string strFiles = Section(strCli, "FILES");
    const std::string strNotes = Section(strCli, "NOTES");
    // The page's source writes a literal hyphen as \-, so the paths and commands are looked for in
    // that form, not as a reader sees them.
    EXPECT_THAT(strFiles, HasSubstr("/usr/lib/udev/rules.d/60\\-quorix\\-usbasp.rules"));
    EXPECT_THAT(strFiles, HasSubstr("/dev/ttyUSB*"));
    EXPECT_THAT(strFiles, HasSubstr(".BR dialout"));
    for (const char* pszText : {"uaccess", "plugdev", "sudo usermod \\-aG plugdev $USER", "dialout",
                                "sudo usermod \\-aG dialout $USER", "ID_MM_DEVICE_IGNORE", "log in again"})
        EXPECT_THAT(strNotes, HasSubstr(pszText));
    const std::string strWindow = ManPage("quorix");
    EXPECT_THAT(Section(strWindow, "NOTES"), HasSubstr("sudo usermod \\-aG dialout,plugdev $USER"));
    EXPECT_THAT(Section(strWindow, "NAME"), Not(HasSubstr("2 KB")));
}

// The value of set(NAME "...") in CPack's configuration.
std::string CpackValue(const std::string& strConfig, const std::string& strName)
{
    const std::string strStart = "set(" + strName + " \"";
    const std::size_t nStart = strConfig.find(strStart);
    if (nStart == std::string::npos)
        return {};
    // The value ends at the first quote followed by a closing parenthesis. In set(A "xy") the
    // start has 7 characters and the end is found at 9, which leaves the 2 characters xy.
    const std::size_t nEnd = strConfig.find("\")", nStart + strStart.size());
    return strConfig.substr(nStart + strStart.size(), nEnd - nStart - strStart.size());
}

TEST(PackageTextTest, DescribesTheProgrammerQuorixIsNow)
{
    const std::string strConfig = ReadFile(QUORIX_CPACK_CONFIG);
    const std::string strSummary = CpackValue(strConfig, "CPACK_PACKAGE_DESCRIPTION_SUMMARY");
    const std::string strDescription = CpackValue(strConfig, "CPACK_DEBIAN_PACKAGE_DESCRIPTION");
    // A variable that is not set reads as empty, and the checks for absent texts below would pass
    // on it.
    ASSERT_FALSE(strSummary.empty());
    ASSERT_FALSE(strDescription.empty());
    for (const std::string& strText : {strSummary, strDescription}) {
        EXPECT_THAT(strText, Not(HasSubstr("2 KB")));
        EXPECT_THAT(strText, Not(HasSubstr("1024-word")));
    }
    // The one-line summary may not speak of the parallel port, while the long description must
    // name it among the others.
    EXPECT_THAT(strSummary, Not(HasSubstr("parallel")));
    for (const char* pszText : {"parallel port", "serial port", "USBasp", "USBtinyISP", "ArduinoISP", "AVRISP mkII",
                                "STK500 version 2", "bootloader", "ATmega2560", "EEPROM", "fuses", "udev"})
        EXPECT_THAT(strDescription, HasSubstr(pszText));
}

}  // namespace
