// The window with programmers on serial ports, wired as `quorix --simulate`
// has them: an Arduino with the ISP sketch on /dev/ttyACM0 and a ponyser
// cable on /dev/ttyS0, both clipped onto LPT1's chip, beside a port without
// permission and one another program holds. Each port is offered in the
// context menu with all that may hang on it; the choice programs the chip,
// is kept across a restart and named; a stored choice that no longer fits
// is told and the parallel port's cable used; a port that cannot be opened
// is told with its advice, never with an "Ok".
#include "ArduinoIspBoard.h"
#include "PrivateProfile.h"
#include "QuorixTestBench.h"
#include "Resource.h"
#include "SimulatedSerialCable.h"

#include <gmock/gmock.h>

#include <utility>
#include <vector>

using testing::HasSubstr;
using testing::Not;

namespace {

using State = platform::SimulatedSerialPorts::State;

// These four are the serial ports of the simulated PC. The row count in
// EveryPortOffersTheArduinoAndEverySerialCable and the port list in the PortGone case depend on
// them, so a port added here has to be added there too.
constexpr const char* kArduinoPort = "/dev/ttyACM0";
constexpr const char* kCablePort = "/dev/ttyS0";
constexpr const char* kDeniedPort = "/dev/ttyUSB0";
constexpr const char* kBusyPort = "/dev/ttyUSB1";

class SerialWindowTest : public QuorixTestBench {
protected:
    // The board and the cable are both built on m_device, the chip that LPT1 also reaches.
    // Whichever way the window programs, the result can therefore be read from m_device.Flash().
    // The two ports that refuse to open get no device behind them.
    SerialWindowTest() : m_board(m_device), m_cable(*FindCable("ponyser"), m_device)
    {
        platform::SimulatedSerialPorts& ports = m_machine.SerialBus();
        ports.Add(kArduinoPort, State::Available, &m_board);
        ports.Add(kCablePort, State::Available, &m_cable);
        ports.Add(kDeniedPort, State::Denied);
        ports.Add(kBusyPort, State::Busy);
    }

    // Call it before OpenWindow, as the window reads its choice at start-up. A failed write ends
    // only this helper, because ASSERT returns from the function it stands in; for that it must
    // return void.
    void Store(const char* pszKey, const char* pszValue) const
    {
        ASSERT_TRUE(CPrivateProfile(m_app.GetProfilePath()).WriteString("Quorix", pszKey, pszValue));
    }

    QString Lpt1Tip() const { return m_pDlg->GetDlgItem(IDC_LPT1)->toolTip(); }

    simulator::ArduinoIspBoard m_board;
    simulator::SimulatedSerialCable m_cable;
};

TEST_F(SerialWindowTest, EveryPortOffersTheArduinoAndEverySerialCable)
{
    const CPrivateProfile profile(m_app.GetProfilePath());
    // The "serial:" prefix makes this a row for serial ports, so it must turn up once for each of
    // the four and not among the parallel cables.
    ASSERT_TRUE(profile.WriteString("Cables", "bench", "serial:reset=4,sck=7,mosi=3,miso=8"));
    OpenWindow(1);
    const QStringList names = CableMenu().names;
    const std::vector<CableInfo> serialRows = CablesOn(CableConnector::Serial);
    // Each port adds the Arduino, the user's "bench", the program's own serial cables and the
    // STK500 v2. With 5 such cables that would be 8 entries a port and 32 for the four, on top of
    // the parallel cables.
    ASSERT_EQ(names.size(),
              static_cast<qsizetype>(CablesOn(CableConnector::Parallel).size() + 4 * (1 + 1 + serialRows.size() + 1)));
    for (const char* pszPort : {kArduinoPort, kCablePort, kDeniedPort, kBusyPort}) {
        const QString strOn = QStringLiteral(" on %1").arg(pszPort);
        // The position is kept, not just the presence, because the next check is about order:
        // "bench" has to follow the Arduino entry directly.
        const qsizetype nArduino = names.indexOf("Arduino (ISP sketch)" + strOn);
        ASSERT_NE(nArduino, -1) << pszPort;
        EXPECT_EQ(names.value(nArduino + 1), "bench" + strOn) << "the user's own serial rows first";
        for (const CableInfo& row : serialRows)
            EXPECT_TRUE(names.contains(QString::fromStdString(row.strName) + strOn)) << row.strName << pszPort;
        EXPECT_TRUE(names.contains("STK500 v2 programmer" + strOn)) << pszPort;
    }
    // An entry without " on <port>" is one for the parallel port.
    EXPECT_FALSE(names.contains("bench")) << "a serial row is never offered for the parallel port";
}

// One choice in the menu with its traces: pszEntry is the exact menu text, the next three are the
// values expected in the profile, and pszShown is how the window then names the programmer.
// pszName becomes part of the test's name.
struct ChoiceCase {
    const char* pszName;
    const char* pszEntry;
    const char* pszProgrammer;
    const char* pszPort;
    const char* pszSerialCable;
    const char* pszShown;
};

class SerialChoiceTest : public SerialWindowTest, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(SerialChoiceTest, ProgramsLpt1sChipIsKeptAcrossARestartAndNamed)
{
    const ChoiceCase& c = GetParam();
    OpenWindow(1);
    // This call makes the choice; the one after it only opens the menu again to see where the tick
    // went.
    CableMenu(c.pszEntry);
    EXPECT_EQ(CableMenu().ticked, QStringList{c.pszEntry});
    EXPECT_EQ(m_pDlg->ProgrammerText(), c.pszShown);
    EXPECT_THAT(Lpt1Tip().toStdString(),
                HasSubstr(std::string(c.pszShown) + "\nThis port is not used until a parallel port's cable"));
    EXPECT_EQ(Stored("PROGRAMMER"), c.pszProgrammer);
    EXPECT_EQ(Stored("PROGRAMMER PORT"), c.pszPort);
    EXPECT_EQ(Stored("SERIAL CABLE"), c.pszSerialCable);
    EXPECT_EQ(Stored("CABLE"), "(absent)") << "CABLE stays the parallel port's";

    // Destroys the first window but leaves the profile, so the second one can know the choice only
    // from the file.
    m_pDlg.reset();
    OpenWindow(1);
    EXPECT_EQ(CableMenu().ticked, QStringList{c.pszEntry});
    EXPECT_EQ(m_pDlg->ProgrammerText(), c.pszShown);
    SetImage(63);
    Click(IDC_AUTO);
    EXPECT_EQ(m_pDlg->m_progress.GetWindowText(), QStringLiteral("Verfify Ok"));
    EXPECT_TRUE(m_messages.empty()) << testing::PrintToString(MessageTexts());
    // Read from LPT1's chip, which both serial programmers are clipped onto: the image has really
    // arrived there.
    for (UINT n = 0; n <= 63; ++n)
        ASSERT_EQ(m_device.Flash()[n], m_pDlg->m_flashImage[n]) << n;

    // The parallel port's cable again: nothing of the serial choice is left
    // for the next start.
    CableMenu(QString::fromStdString(DefaultCable().strName));
    // A serial cable is stored with PROGRAMMER=cable too, so this key alone does not tell the two
    // apart. The port and the serial cable must be rewritten along with it.
    EXPECT_EQ(Stored("PROGRAMMER"), "cable");
    EXPECT_EQ(Stored("PROGRAMMER PORT"), "");
    EXPECT_EQ(Stored("SERIAL CABLE"), "");
    // A second restart, to show that the return to the parallel cable is kept as well.
    m_pDlg.reset();
    OpenWindow(1);
    EXPECT_EQ(CableMenu().ticked, QStringList{QString::fromStdString(DefaultCable().strName)});
    EXPECT_TRUE(m_messages.empty()) << testing::PrintToString(MessageTexts());
}

// The last argument turns pszName into the test name's ending, so names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Programmers, SerialChoiceTest,
    testing::Values(ChoiceCase{"Arduino", "Arduino (ISP sketch) on /dev/ttyACM0", "arduino", "/dev/ttyACM0", "",
                               "Programmer: Arduino on /dev/ttyACM0"},
                    ChoiceCase{"SerialCable", "ponyser on /dev/ttyS0", "cable", "/dev/ttyS0", "ponyser",
                               "Cable: ponyser on /dev/ttyS0 (serial:reset=~3,sck=7,mosi=4,miso=8)"}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.pszName); });

// Starts from a good choice of ponyser on /dev/ttyS0 and overwrites just the keys in `spoilt`, so
// each case shows what its own change does. The keys not listed keep their good values.
struct BadStoredCase {
    const char* pszName;
    // Written over a good serial cable choice.
    std::vector<std::pair<const char*, const char*>> spoilt;
    // A part of the expected message, not the whole: the test looks for it after checking
    // separately for the file's path.
    const char* pszTold;
};

class BadStoredChoiceTest : public SerialWindowTest, public testing::WithParamInterface<BadStoredCase> {};

TEST_P(BadStoredChoiceTest, IsToldOnceNamingTheFileAndTheParallelCableUsed)
{
    // The good choice goes in first and the spoilt keys after it, since a later write to a key
    // replaces the earlier one. For UnknownRow the file ends up with cable, /dev/ttyS0 and "pony".
    Store("PROGRAMMER", "cable");
    Store("PROGRAMMER PORT", kCablePort);
    Store("SERIAL CABLE", "ponyser");
    for (const auto& [pszKey, pszValue] : GetParam().spoilt)
        Store(pszKey, pszValue);
    OpenWindow(1);
    // One box only, however many keys were spoilt: SerialRowForTheParallelPort changes three.
    ASSERT_EQ(m_messages.size(), 1u) << testing::PrintToString(MessageTexts());
    EXPECT_THAT(m_messages[0].strText, HasSubstr(m_app.GetProfilePath().toStdString() + ":\n"));
    EXPECT_THAT(m_messages[0].strText, HasSubstr(GetParam().pszTold));
    // A choice that cannot be used does not stop the start: the window goes on with the default
    // parallel cable and ticks it, as the two checks below confirm.
    EXPECT_TRUE(m_pDlg->UsesParallelCable());
    EXPECT_EQ(m_pDlg->ProgrammerText(), "Cable: quorix (" + DefaultCable().PinsText() + ")");
    EXPECT_EQ(CableMenu().ticked, QStringList{"quorix"});
}

// PortGone spells out the message with the ports that are there and the fallback. ArduinoPortGone
// takes the same fault through another programmer, with ponyser still stored as the serial cable.
INSTANTIATE_TEST_SUITE_P(
    Settings, BadStoredChoiceTest,
    testing::Values(
        BadStoredCase{"PortGone",
                      {{"PROGRAMMER PORT", "/dev/ttyACM3"}},
                      "PROGRAMMER PORT=/dev/ttyACM3: no serial port of that name is here now (there are "
                      "/dev/ttyACM0, /dev/ttyS0, /dev/ttyUSB0, /dev/ttyUSB1).\nUsing the parallel port's cable"},
        BadStoredCase{"NoPort", {{"PROGRAMMER PORT", ""}}, "PROGRAMMER PORT is empty"},
        BadStoredCase{"ArduinoPortGone",
                      {{"PROGRAMMER", "arduino"}, {"PROGRAMMER PORT", "/dev/ttyACM3"}},
                      "PROGRAMMER PORT=/dev/ttyACM3: no serial port of that name"},
        BadStoredCase{"UnknownRow", {{"SERIAL CABLE", "pony"}}, "SERIAL CABLE: unknown cable 'pony'"},
        BadStoredCase{"ParallelRowForTheSerialPort",
                      {{"SERIAL CABLE", "stk200"}},
                      "SERIAL CABLE=stk200 is a cable for a parallel port, and SERIAL CABLE takes one for a "
                      "serial port: the window's menu offers each cable for the port it fits."},
        BadStoredCase{
            "SerialRowForTheParallelPort",
            {{"PROGRAMMER", "cable"}, {"SERIAL CABLE", ""}, {"CABLE", "dasa"}},
            "CABLE=dasa is a cable for a serial port, and CABLE takes one for a parallel port: the window's menu "
            "offers each cable for the port it fits."},
        BadStoredCase{"UnknownProgrammer",
                      {{"PROGRAMMER", "stk500"}},
                      "PROGRAMMER=stk500 is no programmer the window knows: it takes cable, usbasp, arduino, usbtiny, "
                      "avrispmkii or stk500v2."}),
    [](const testing::TestParamInfo<BadStoredCase>& info) { return std::string(info.param.pszName); });

// pszEntry is picked in the menu, which offers ports that cannot be opened like the others;
// pszAdvice is the part of the message that must reach the user.
struct UnopenableCase {
    const char* pszName;
    const char* pszEntry;
    const char* pszAdvice;
};

class UnopenablePortTest : public SerialWindowTest, public testing::WithParamInterface<UnopenableCase> {};

TEST_P(UnopenablePortTest, ShowsThePortsAdviceAndNoOk)
{
    OpenWindow(1);
    CableMenu(GetParam().pszEntry);
    // Taken before Auto for the last check. LPT1 works on this PC and leads to the same chip, so a
    // silent switch to the parallel cable would show up as changed flash.
    const auto lpt1Before = m_device.Flash();
    SetImage(63);
    Click(IDC_AUTO);
    // Counts the boxes of the choice and the operation together: the user is told once.
    ASSERT_EQ(m_messages.size(), 1u) << testing::PrintToString(MessageTexts());
    EXPECT_THAT(m_messages[0].strText, HasSubstr(GetParam().pszAdvice));
    EXPECT_EQ(m_messages[0].nType, static_cast<UINT>(MB_ICONSTOP));
    EXPECT_THAT(m_pDlg->m_progress.GetWindowText().toStdString(), Not(HasSubstr("Ok")));
    EXPECT_EQ(m_device.Flash(), lpt1Before);
}

// Each of the two faults is tried with the Arduino and with a serial cable, as both kinds of
// programmer have to pass the port's advice on.
INSTANTIATE_TEST_SUITE_P(
    Ports, UnopenablePortTest,
    testing::Values(UnopenableCase{"ArduinoWithoutPermission", "Arduino (ISP sketch) on /dev/ttyUSB0",
                                   "no permission to open /dev/ttyUSB0"},
                    UnopenableCase{"SerialCableWithoutPermission", "siprog on /dev/ttyUSB0",
                                   "no permission to open /dev/ttyUSB0"},
                    UnopenableCase{"ArduinoOnABusyPort", "Arduino (ISP sketch) on /dev/ttyUSB1",
                                   "/dev/ttyUSB1 is busy: another program holds it. ModemManager"},
                    UnopenableCase{"SerialCableOnABusyPort", "dasa on /dev/ttyUSB1", "/dev/ttyUSB1 is busy"}),
    [](const testing::TestParamInfo<UnopenableCase>& info) { return std::string(info.param.pszName); });

TEST_F(SerialWindowTest, PortGoneSinceTheChoiceStaysTickedAndIsToldAtTheNextOperation)
{
    OpenWindow(1);
    CableMenu(QStringLiteral("ponyser on /dev/ttyS0"));
    // Removed after the choice and while the window is open, unlike PortGone, where the port is
    // already missing at start-up.
    m_machine.SerialBus().Remove(kCablePort);
    // The entry is still listed and ticked although its port has gone: the window keeps the choice
    // instead of quietly moving to another programmer.
    EXPECT_EQ(CableMenu().ticked, QStringList{"ponyser on /dev/ttyS0"});
    SetImage(63);
    Click(IDC_AUTO);
    ASSERT_EQ(m_messages.size(), 1u) << testing::PrintToString(MessageTexts());
    EXPECT_THAT(m_messages[0].strText, HasSubstr("/dev/ttyS0 does not exist: is the board or adapter plugged in?"));
    EXPECT_THAT(m_pDlg->m_progress.GetWindowText().toStdString(), Not(HasSubstr("Ok")));
}

TEST_F(SerialWindowTest, ArduinoPulledOutDuringAutoCutsTheOperationShort)
{
    OpenWindow(1);
    CableMenu(QStringLiteral("Arduino (ISP sketch) on /dev/ttyACM0"));
    // Set after the choice and just before Auto, so that the board disappears in the middle of the
    // operation. The number has to stay below what Auto needs to finish, or nothing would be cut
    // short.
    m_board.UnplugAfter(6);
    SetImage(63);
    Click(IDC_AUTO);
    ASSERT_EQ(m_messages.size(), 1u) << testing::PrintToString(MessageTexts());
    // Only the opening of the message is fixed here; the reason that follows it is left open.
    EXPECT_THAT(m_messages[0].strText, HasSubstr("The operation was cut short: "));
    EXPECT_THAT(m_pDlg->m_progress.GetWindowText().toStdString(), Not(HasSubstr("Ok")));
}

}  // namespace
