// The programming cables Quorix drives, one row each, by connector pin:
// which pin carries RESET, SCK, MOSI and MISO, which pins enable a buffer on
// the cable (it passes the lines only while every one of them is low) and
// which power the chip (powered only while every one of them is high). A pin
// may be inverted by the cable itself (an inverter on the cable); the port's
// own hardware inversions are not the table's business.
//
// A cable hangs on a parallel port's DB-25 connector (pins 1 to 17) or on a
// serial port's DB-9 (its modem lines: TXD 3 as a break, DTR 4 and RTS 7
// driven; DCD 1, DSR 6, CTS 8 and RI 9 read). A serial port drives no more
// than the three lines, so such a cable has no buffer or power pins.
//
// A wiring is written the way a user types it:
// "reset=3,sck=2,mosi=1,miso=10[,buff=4,5][,vcc=2,3]", "~" before a pin for
// a line the cable inverts, "serial:" before the whole for a serial port's
// pins ("serial:reset=~3,sck=7,mosi=4,miso=8"). Plain data and parsing, no
// port.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class CableConnector { Parallel, Serial };

struct CablePin {
    int nPin = 0;  // connector pin: DB-25 1 to 17, or DB-9 1 to 9
    bool bInverted = false;

    bool operator==(const CablePin&) const = default;
};

struct CableInfo {
    std::string strName;
    CableConnector connector = CableConnector::Parallel;
    CablePin reset;
    CablePin sck;
    CablePin mosi;
    CablePin miso;
    std::vector<CablePin> buffer;
    std::vector<CablePin> power;

    // Same pins, whatever the names.
    bool SameWiring(const CableInfo& other) const;
    // The wiring in the form ParseCablePins reads.
    std::string PinsText() const;
};

// Every cable, the default (Quorix's own) first.
std::span<const CableInfo> Cables();
const CableInfo& DefaultCable();
// The rows for one kind of port, in the table's order.
std::vector<CableInfo> CablesOn(CableConnector connector);
// By name, case-insensitive; null: none.
const CableInfo* FindCable(std::string_view name);
// Every cable's name, comma-separated, for messages.
std::string CableNames();

// Reads a wiring into cable (its name left alone). Returns what is wrong
// with it, naming the line or pin, or an empty string; cable is only
// changed when the wiring is good.
std::string ParseCablePins(std::string_view pins, CableInfo& cable);

// A user's own wirings as the settings file keeps them, NAME=WIRING, into
// cables. Returns what is wrong with the first bad one, naming it; cables
// then holds the good ones before it.
std::string ReadCustomCables(std::span<const std::pair<std::string, std::string>> entries,
                             std::vector<CableInfo>& cables);
// The cable of that name among the user's own and the table's (an empty
// name: the default). Returns what is wrong, or an empty string.
std::string ChooseCable(std::string_view name, std::span<const CableInfo> custom, CableInfo& cable);

// Pins the port drives and reads, by connector pin.
bool IsOutputPin(CableConnector connector, int nPin);
bool IsInputPin(CableConnector connector, int nPin);
// "a parallel port" or "a serial port", for messages.
const char* ConnectorText(CableConnector connector);
