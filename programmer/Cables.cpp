/*
 * Turns wirings written as text into CableInfo rows and picks a row by name from the built-in
 * table or a user's own list. Both kinds go through ParseCablePins, which splits the text at
 * commas, lets a CPinsReader check each item and fill a scratch row, and hands that row over once
 * the required lines are all there. The built-in table is parsed on the first call of Cables and
 * shared from then on. Errors travel as message text, an empty string meaning success, and the
 * first one found ends the reading.
 */
#include "Cables.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <optional>
#include <set>

namespace {

// Rows as their users know them; each is parsed once, at first use, by the
// same parser a user's own wiring goes through.
struct CableRow {
    // FindCable lowers the name it is asked for but not the row's, so names here must be in lower
    // case.
    const char* pszName;
    const char* pszPins;
};

// DefaultCable takes the first row, so quorix has to stay at the top.
constexpr CableRow kCableRows[] = {
    {"quorix", "reset=3,sck=2,mosi=1,miso=10"},
    {"stk200", "reset=9,sck=6,mosi=7,miso=10,buff=4,5"},
    {"pony-stk200", "reset=9,sck=6,mosi=7,miso=10,buff=4,5"},
    {"dt006", "reset=4,sck=5,mosi=2,miso=11"},
    {"bsd", "reset=7,sck=8,mosi=9,miso=10,vcc=2,3,4,5"},
    {"alf", "reset=7,sck=8,mosi=9,miso=10,buff=6,vcc=2,3,4,5"},
    {"sp12", "reset=3,sck=2,mosi=9,miso=11,vcc=4,5,6,7,8"},
    {"picoweb", "reset=2,sck=3,mosi=4,miso=13"},
    {"abcmini", "reset=4,sck=3,mosi=2,miso=10"},
    {"xil", "reset=4,sck=3,mosi=2,miso=13,buff=5,~6"},
    {"dapa", "reset=16,sck=1,mosi=2,miso=11,vcc=3"},
    {"atisp", "reset=~6,sck=~8,mosi=~7,miso=~10"},
    {"ere-isp-avr", "reset=~4,sck=3,mosi=2,miso=10"},
    {"blaster", "reset=3,sck=2,mosi=8,miso=11,buff=14"},
    {"frank-stk200", "reset=9,sck=6,mosi=7,miso=10,vcc=5"},
    {"89isp", "reset=17,sck=1,mosi=2,miso=10"},
    {"ponyser", "serial:reset=~3,sck=7,mosi=4,miso=8"},
    {"siprog", "serial:reset=~3,sck=7,mosi=4,miso=8"},
    {"dasa", "serial:reset=7,sck=4,mosi=3,miso=8"},
    {"dasa3", "serial:reset=~4,sck=7,mosi=3,miso=8"},
    {"c2n232i", "serial:reset=4,sck=~7,mosi=~3,miso=~8"},
};

constexpr std::string_view kSerialPrefix = "serial:";

std::vector<CableInfo> BuildTable()
{
    std::vector<CableInfo> cables;
    for (const CableRow& row : kCableRows) {
        CableInfo cable;
        cable.strName = row.pszName;
        ParseCablePins(row.pszPins, cable);
        cables.push_back(std::move(cable));
    }
    return cables;
}

std::string Lower(std::string_view text)
{
    std::string strLower(text);
    // tolower is undefined for negative values other than EOF, so each character goes through
    // unsigned char; user text may hold bytes above 0x7F.
    std::transform(strLower.begin(), strLower.end(), strLower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return strLower;
}

// The result is a view into the caller's text, which must outlive it; text that is all blanks
// gives an empty view.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::string PinText(const CablePin& pin) { return (pin.bInverted ? "~" : "") + std::to_string(pin.nPin); }

// One pin as typed, "10" or "~10"; nothing when it is not a pin number.
std::optional<CablePin> ReadPin(std::string_view text)
{
    CablePin pin;
    text = Trim(text);
    if (!text.empty() && text.front() == '~') {
        pin.bInverted = true;
        text = Trim(text.substr(1));
    }
    // The limit of two digits keeps stoi from throwing. The range is left to CheckPin, so "0" and
    // "99" pass here.
    if (text.empty() || text.size() > 2 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
        return std::nullopt;
    pin.nPin = std::stoi(std::string(text));
    return pin;
}

std::vector<std::string_view> Split(std::string_view text, char cSeparator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t nAt = text.find(cSeparator);
        // For the last part nAt is npos, and substr then takes all that is left. Empty parts are
        // kept: "a,,b" gives three, which lets ParseCablePins reject the gap.
        parts.push_back(text.substr(0, nAt));
        if (nAt == std::string_view::npos)
            return parts;
        text.remove_prefix(nAt + 1);
    }
}

// The wiring's lines, one by one, as the parser fills them.
class CPinsReader {
public:
    // The reader writes straight into the given row, whose connector must already be set because
    // the pin checks depend on it.
    explicit CPinsReader(CableInfo& cable) : m_cable(cable) {}

    // Reads one "key=value" item, or a bare pin continuing the last list.
    std::string Item(std::string_view item)
    {
        item = Trim(item);
        const size_t nEquals = item.find('=');
        // Since the text was split at commas, "buff=4,5" arrives as two items: "buff=4" opens the
        // list and stores pin 4, then the bare "5" joins it here.
        if (nEquals == std::string_view::npos) {
            if (m_pList == nullptr)
                return "'" + std::string(item) + "' is not KEY=PIN (keys: reset, sck, mosi, miso, buff, vcc)";
            return ListPin(item);
        }
        const std::string strKey = Lower(Trim(item.substr(0, nEquals)));
        const std::string_view value = item.substr(nEquals + 1);
        // A new key closes the open list, so in "buff=4,sck=6,5" the final 5 is refused instead of
        // joining buff.
        m_pList = nullptr;
        if (strKey == "buff" || strKey == "vcc") {
            if (m_cable.connector == CableConnector::Serial)
                return strKey + ": a serial port drives only TXD, DTR and RTS, all taken by RESET, SCK and MOSI";
            m_pList = strKey == "buff" ? &m_cable.buffer : &m_cable.power;
            m_strListKey = strKey;
            if (!m_seenKeys.insert(strKey).second)
                return strKey + " is given twice";
            return ListPin(value);
        }
        CablePin* pLine = LineFor(strKey);
        if (pLine == nullptr)
            return "unknown key '" + strKey + "' (keys: reset, sck, mosi, miso, buff, vcc)";
        if (!m_seenKeys.insert(strKey).second)
            return strKey + " is given twice";
        const std::optional<CablePin> pin = ReadPin(value);
        if (!pin)
            return strKey + "=" + std::string(Trim(value)) + " is not a pin number";
        // MISO is the one line the PC reads, so it alone is checked as an input. The row receives
        // the pin only after this check.
        if (std::string strError = CheckPin(strKey, *pin, strKey == "miso"); !strError.empty())
            return strError;
        *pLine = *pin;
        return {};
    }

    std::string Finish() const
    {
        // Only the four signal lines are required; buff and vcc may be left out, which leaves
        // their lists empty.
        for (const char* pszLine : {"reset", "sck", "mosi", "miso"}) {
            if (!m_seenKeys.contains(pszLine))
                return std::string("no ") + pszLine + " pin given";
        }
        return {};
    }

private:
    CablePin* LineFor(const std::string& strKey)
    {
        if (strKey == "reset")
            return &m_cable.reset;
        if (strKey == "sck")
            return &m_cable.sck;
        if (strKey == "mosi")
            return &m_cable.mosi;
        if (strKey == "miso")
            return &m_cable.miso;
        return nullptr;
    }

    std::string ListPin(std::string_view text)
    {
        const std::optional<CablePin> pin = ReadPin(text);
        if (!pin)
            return m_strListKey + " pin '" + std::string(Trim(text)) + "' is not a pin number";
        if (std::string strError = CheckPin(m_strListKey, *pin, false); !strError.empty())
            return strError;
        m_pList->push_back(*pin);
        return {};
    }

    std::string CheckPin(const std::string& strKey, const CablePin& pin, bool bInput)
    {
        const std::string strPin = "pin " + std::to_string(pin.nPin);
        const bool bSerial = m_cable.connector == CableConnector::Serial;
        if (bInput && !IsInputPin(m_cable.connector, pin.nPin))
            return strKey + ": " + strPin +
                   (bSerial ? " is not a serial port's input (1 DCD, 6 DSR, 8 CTS or 9 RI)"
                            : " is not a status input (10, 11, 12, 13 or 15)");
        if (!bInput && !IsOutputPin(m_cable.connector, pin.nPin))
            return strKey + ": " + strPin +
                   (bSerial ? " is not a serial port's output (3 TXD, 4 DTR or 7 RTS)"
                            : " is not an output (2 to 9, 1, 14, 16 or 17)");
        // emplace leaves an existing entry alone, so it->second names the first owner:
        // "reset=3,sck=3" gives "sck: pin 3 is already used by reset". Inversion is not part of
        // the map's key, so 3 and ~3 clash as well.
        const auto [it, bNew] = m_usedPins.emplace(pin.nPin, strKey);
        if (!bNew)
            return strKey + ": " + strPin + " is already used by " + it->second;
        return {};
    }

    CableInfo& m_cable;
    // Points at the buffer or power list of m_cable while a list is open, and is null otherwise.
    std::vector<CablePin>* m_pList = nullptr;
    std::string m_strListKey;
    std::set<std::string> m_seenKeys;
    std::map<int, std::string> m_usedPins;
};

}  // namespace

bool CableInfo::SameWiring(const CableInfo& other) const
{
    // The names are left out, so stk200 and pony-stk200 compare equal. The lists compare in order:
    // buff=4,5 differs from buff=5,4.
    return connector == other.connector && reset == other.reset && sck == other.sck && mosi == other.mosi &&
           miso == other.miso && buffer == other.buffer && power == other.power;
}

std::string CableInfo::PinsText() const
{
    std::string strText = std::string(connector == CableConnector::Serial ? kSerialPrefix : "") +
                          "reset=" + PinText(reset) + ",sck=" + PinText(sck) + ",mosi=" + PinText(mosi) +
                          ",miso=" + PinText(miso);
    for (const auto& [pszKey, pins] : {std::pair{"buff", &buffer}, std::pair{"vcc", &power}}) {
        // The key is written before the first pin only, and an empty list adds nothing. The stk200
        // row gives "reset=9,sck=6,mosi=7,miso=10,buff=4,5".
        for (size_t n = 0; n < pins->size(); ++n)
            strText += (n == 0 ? std::string(",") + pszKey + "=" : std::string(",")) + PinText((*pins)[n]);
    }
    return strText;
}

std::span<const CableInfo> Cables()
{
    // A function-local static is initialised once even if threads race to the first call. The
    // vector is const, so references and pointers into it, such as FindCable's result, stay valid
    // until static objects are destroyed at exit.
    static const std::vector<CableInfo> s_cables = BuildTable();
    return s_cables;
}

const CableInfo& DefaultCable() { return Cables().front(); }

std::vector<CableInfo> CablesOn(CableConnector connector)
{
    std::vector<CableInfo> rows;
    std::ranges::copy_if(Cables(), std::back_inserter(rows),
                         [connector](const CableInfo& cable) { return cable.connector == connector; });
    return rows;
}

const CableInfo* FindCable(std::string_view name)
{
    const std::string strName = Lower(Trim(name));
    for (const CableInfo& cable : Cables()) {
        if (cable.strName == strName)
            return &cable;
    }
    return nullptr;
}

std::string CableNames()
{
    std::string strNames;
    for (const CableInfo& cable : Cables())
        strNames += (strNames.empty() ? "" : ", ") + cable.strName;
    return strNames;
}

std::string ParseCablePins(std::string_view pins, CableInfo& cable)
{
    if (Trim(pins).empty())
        return "no wiring given ([serial:]reset=PIN,sck=PIN,mosi=PIN,miso=PIN[,buff=PIN,...][,vcc=PIN,...])";
    CableInfo parsed;
    parsed.strName = cable.strName;
    // The prefix is matched on a lowered copy, so "SERIAL:" works too, while the cut below is made
    // in the original text; lowering does not change the length.
    if (Lower(Trim(pins)).starts_with(kSerialPrefix)) {
        parsed.connector = CableConnector::Serial;
        pins = Trim(pins).substr(kSerialPrefix.size());
        if (Trim(pins).empty())
            return "no wiring given after serial:";
    }
    CPinsReader reader(parsed);
    for (std::string_view item : Split(pins, ',')) {
        // A trailing comma ends up here too, because "miso=10," splits off an empty last item.
        if (Trim(item).empty())
            return "empty item in '" + std::string(pins) + "'";
        if (std::string strError = reader.Item(item); !strError.empty())
            return strError;
    }
    if (std::string strError = reader.Finish(); !strError.empty())
        return strError;
    cable = std::move(parsed);
    return {};
}

std::string ReadCustomCables(std::span<const std::pair<std::string, std::string>> entries,
                             std::vector<CableInfo>& cables)
{
    // The list is not cleared first, so names already in cables on entry count as taken.
    for (const auto& [strName, strPins] : entries) {
        CableInfo cable;
        cable.strName = Lower(Trim(strName));
        // Outer blanks are already trimmed, so a blank found here lies inside the name, as in "my
        // cable".
        if (cable.strName.empty() || cable.strName.find_first_of(" \t,=") != std::string::npos)
            return "cable name '" + strName + "' must be one word";
        // ChooseCable searches the user's cables before the table, so a namesake would hide the
        // built-in one.
        if (FindCable(cable.strName) != nullptr)
            return "cable " + cable.strName + ": the name of a built-in cable; choose another";
        // Which of two namesakes a choice means cannot be told.
        if (std::any_of(cables.begin(), cables.end(),
                        [&](const CableInfo& row) { return row.strName == cable.strName; }))
            return "cable " + cable.strName + ": the name is given twice; give each cable a name of its own";
        if (std::string strError = ParseCablePins(strPins, cable); !strError.empty())
            return "cable " + cable.strName + ": " + strError;
        cables.push_back(std::move(cable));
    }
    return {};
}

std::string ChooseCable(std::string_view name, std::span<const CableInfo> custom, CableInfo& cable)
{
    const std::string strName = Lower(Trim(name));
    if (strName.empty()) {
        cable = DefaultCable();
        return {};
    }
    // The row is copied out, so the caller's cable does not depend on the custom list or the table
    // afterwards.
    for (const CableInfo& row : custom) {
        if (row.strName == strName) {
            cable = row;
            return {};
        }
    }
    if (const CableInfo* pRow = FindCable(strName)) {
        cable = *pRow;
        return {};
    }
    std::string strNames = CableNames();
    for (const CableInfo& row : custom)
        strNames += ", " + row.strName;
    return "unknown cable '" + std::string(name) + "' (cables: " + strNames + ")";
}

bool IsOutputPin(CableConnector connector, int nPin)
{
    if (connector == CableConnector::Serial)
        return nPin == 3 || nPin == 4 || nPin == 7;
    // Each pin from 1 to 17 is either an output here or an input in IsInputPin, never both; other
    // numbers are neither, so CheckPin refuses them. The split has to agree with LineOfPin, which
    // maps outputs to data or control bits and inputs to status bits.
    return (nPin >= 1 && nPin <= 9) || nPin == 14 || nPin == 16 || nPin == 17;
}

bool IsInputPin(CableConnector connector, int nPin)
{
    // DB-9 pins 2 (RXD) and 5 (ground) are in neither serial set, so no line can be put on them.
    if (connector == CableConnector::Serial)
        return nPin == 1 || nPin == 6 || nPin == 8 || nPin == 9;
    return (nPin >= 10 && nPin <= 13) || nPin == 15;
}

const char* ConnectorText(CableConnector connector)
{
    return connector == CableConnector::Serial ? "a serial port" : "a parallel port";
}
