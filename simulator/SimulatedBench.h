// The simulated programmer that `quorix --simulate` runs on: a virtual PC
// on the real clock with three parallel ports, as a production bench has
// them: LPT1 at 0x378 (an ECP adapter), LPT2 at 0x278 and LPT3 at 0x3BC
// (standard ones), each with a chip of the chosen part on its cable, and a
// USBasp stick and a USBtinyISP plugged into its USB bus, each with one more
// such chip on its ISP header. Each chip keeps its memory in a state file of
// its own (SimulatedSocket); LPT1's is the one named, LPT2's and LPT3's lie
// in lpt2/ and lpt3/ beside it, the stick's in usbasp/, the USBtinyISP's in
// usbtiny/. LPT1's chip also has an
// Arduino with the ISP sketch clipped onto it, on the serial port
// /dev/ttyACM0 (a pseudo-terminal behind that name), and a serial cable
// ("ponyser" until told otherwise) from the serial port /dev/ttyS0's modem
// lines. An AVRISP mkII on the USB bus and an STK500 v2 programmer on the
// serial port /dev/ttyACM1 (a pseudo-terminal behind that name) each have
// a chip of their own, kept in avrispmkii/ and stk500v2/ beside LPT1's.
// Four Arduino boards with their bootloaders (ArduinoBoards.h) hang on
// serial ports of their own, each with a chip of its board's part kept in
// its own folder beside LPT1's: an Uno on /dev/ttyACM2 (uno/), a Nano with
// the old bootloader on /dev/ttyUSB0 (nano/), a Pro Mini 168 on
// /dev/ttyUSB1 (promini168/) and a Mega 2560 on /dev/ttyACM3 (mega2560/); a
// new chip has its bootloader burnt in as the maker leaves it. Every port
// has the kernel's description of what hangs on it. Needs no Qt, so
// command-line tools can share the same chips.
//
// QUORIX_SIMULATED_STALL=MS:N in the environment makes it a busy PC: each
// port's every Nth access stalls the thread driving it for MS milliseconds
// of real time, as a preemption by another process would (120:200000 is
// about four stalls a second while a chip is written). Malformed, the
// bench is not made and the variable is named. So is
// QUORIX_SIMULATED_USBTINY, which makes the USBtinyISP let the user down
// (UsbtinyBenchFaults.h).
//
// QUORIX_SIMULATED_PROGRAMMER_FAULT=FAULT lets the STK500 v2 programmers
// down as real ones do: unplug:N (each goes after N more commands), denied
// (the mkII is not the user's to open), no-target-power, lacks:ID (the
// firmware answers that command, in hex, with C9), checksum (the serial
// one hears every message garbled), foreign (another device answers on
// its port instead). Malformed, the bench is not made and it is named.
//
// QUORIX_SIMULATED_BOARD_FAULT=FAULT[,FAULT...] lets the Arduino boards
// down: no-reset (auto-reset off: the sketch keeps running), no-modem-lines
// (the adapters cannot set DTR and RTS: the open is the only reset),
// sketch-output (the sketch prints), unplug:N (each goes as its command
// after N more begins), build-2011 (the Mega runs the 2011 build), modem
// (each port answers as a modem does).
#pragma once

#include "ArduinoBoards.h"
#include "ArduinoIspBoard.h"
#include "BootloaderBoard.h"
#include "Cables.h"
#include "SimulatedAvrispMk2.h"
#include "SimulatedMachine.h"
#include "SimulatedSerialCable.h"
#include "SimulatedSocket.h"
#include "SimulatedStk500v2Serial.h"
#include "SimulatedUsbasp.h"
#include "SimulatedUsbtiny.h"
#include "TargetDevice.h"
#include "UsbtinyBenchFaults.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class SimulatedBench {
public:
    static constexpr int kPorts = 3;
    static constexpr const char* kArduinoPort = "/dev/ttyACM0";
    // udev's name for that board, a symlink to it.
    static constexpr const char* kArduinoById =
        "/dev/serial/by-id/usb-Arduino__www.arduino.cc__0043_85736323838351F0D1E2-if00";
    static constexpr const char* kSerialCablePort = "/dev/ttyS0";
    static constexpr const char* kStk500v2Port = "/dev/ttyACM1";

    // Loads the chips (new ones where there are none) and from then on saves
    // them, making their directories if need be. Throws std::runtime_error,
    // naming the file, when a state file is damaged or cannot be read: it is
    // never overwritten. Without bParallelPorts the PC has no parallel port
    // at all, as most PCs now: the chips are there for the other
    // programmers, LPT1-LPT3 are not.
    explicit SimulatedBench(const std::string& strStateFile, const simulator::ChipFacts& chip = simulator::DesignChip(),
                            bool bParallelPorts = true);
    SimulatedBench(const SimulatedBench&) = delete;
    SimulatedBench& operator=(const SimulatedBench&) = delete;

    platform::SimulatedMachine& Machine() { return m_machine; }
    // The chip on LPTn's cable, n = 1 to 3.
    simulator::TargetDevice& Device(int nPort = 1) { return m_sockets.at(nPort - 1)->Device(); }
    // The chip on the USBasp's header.
    simulator::TargetDevice& StickDevice() { return m_pStickSocket->Device(); }
    // The chip on the USBtinyISP's header.
    simulator::TargetDevice& UsbtinyDevice() { return m_pUsbtinySocket->Device(); }
    // The chips on the AVRISP mkII's and the STK500 v2 programmer's cables.
    simulator::TargetDevice& AvrispMk2Device() { return m_pAvrispMk2Socket->Device(); }
    simulator::TargetDevice& Stk500v2Device() { return m_pStk500v2Socket->Device(); }
    // The Arduino board on that serial port, and its chip.
    simulator::BootloaderBoard& Board(const char* pszPort);
    simulator::TargetDevice& BoardDevice(const char* pszPort);
    // Puts this cable between every parallel port and its chip in place of
    // the one there (the chips sit on Quorix's own cable until then), or a
    // serial cable between /dev/ttyS0 and LPT1's chip.
    void SetCable(const CableInfo& cable);
    // Switches these faults on in every chip of the bench.
    void SetFaults(const simulator::Faults& faults);

    // Where a part's chip on LPT1 lives between runs by default: quorix/ in
    // $XDG_DATA_HOME, or in ~/.local/share when that is unset or not an
    // absolute path; simulated-device.bin for the design's part,
    // simulated-NAME.bin for any other.
    static std::string DefaultStateFile(const simulator::ChipFacts& chip = simulator::DesignChip());
    // Where LPTn's chip lives when LPT1's lives in strStateFile.
    static std::string StateFileOf(const std::string& strStateFile, int nPort);
    // Where the USBasp's chip lives when LPT1's lives in strStateFile.
    static std::string StickStateFileOf(const std::string& strStateFile);
    // Where another programmer's chip lives: in the folder of that name.
    static std::string ProgrammerStateFileOf(const std::string& strStateFile, const char* pszFolder);
    // Where an Arduino board's chip lives: in its folder, named by its part.
    static std::string BoardStateFileOf(const std::string& strStateFile, const simulator::ArduinoBoardFacts& board);

    // Returns once every change made so far is in the state files.
    void Flush();
    // Waits for pending saves, then returns why a chip's state could not be
    // saved since the last call, or an empty string.
    std::string TakeSaveError();
    // Called, on whatever thread found it, when a save error is recorded.
    void SetOnSaveError(const std::function<void()>& onError);

private:
    // The USBtinyISP on its socket, plugged in and letting the user down as
    // faults say.
    void PlugUsbtiny(const std::string& strStateFile, const simulator::ChipFacts& chip,
                     const simulator::UsbtinyBenchFaults& faults);

    // The machine first: the sockets detach from its ports as they go.
    platform::SimulatedMachine m_machine;
    std::array<std::unique_ptr<SimulatedSocket>, kPorts> m_sockets;
    std::unique_ptr<SimulatedSocket> m_pStickSocket;
    std::unique_ptr<simulator::SimulatedUsbasp> m_pStick;
    std::unique_ptr<SimulatedSocket> m_pUsbtinySocket;
    std::unique_ptr<simulator::SimulatedUsbtiny> m_pUsbtiny;
    // After the sockets: it stops before the chip it drives goes.
    std::unique_ptr<simulator::ArduinoIspBoard> m_pArduino;
    std::unique_ptr<simulator::SimulatedSerialCable> m_pSerialCable;
    std::unique_ptr<SimulatedSocket> m_pAvrispMk2Socket;
    std::unique_ptr<SimulatedSocket> m_pStk500v2Socket;
    std::unique_ptr<simulator::SimulatedAvrispMk2> m_pAvrispMk2;
    std::unique_ptr<simulator::SimulatedStk500v2Serial> m_pStk500v2;
    struct BoardOnBench {
        const simulator::ArduinoBoardFacts* pFacts;
        std::unique_ptr<SimulatedSocket> pSocket;
        // After the socket: it stops before its chip goes.
        std::unique_ptr<simulator::BootloaderBoard> pBoard;
    };
    std::vector<BoardOnBench> m_boards;

    void AddBoards(const std::string& strStateFile);
    // Every socket, the boards' too.
    std::vector<SimulatedSocket*> Sockets() const;
};
