// The main window on the simulated machine, with what the programming tests
// look at: every status text the bar shows, the cable's lines decoded from
// the recorded register accesses, stand-ins for what hangs on the cable,
// the device's memory preset from outside, and modal dialogs (the first-run
// notice) closed as soon as they open.
#pragma once

#include "QuorixTestBench.h"
#include "Resource.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gmock/gmock.h>

#include <fstream>
#include <span>
#include <string>
#include <vector>

constexpr WORD kLpt1 = 0x378;
constexpr WORD kLpt2 = 0x278;
constexpr BYTE kSckPin = 0x01;    // data bit 0
constexpr BYTE kResetPin = 0x02;  // data bit 1
constexpr BYTE kMosiPin = 0x01;   // control bit 0, Strobe
constexpr BYTE kMisoPin = 0x40;   // status bit 6, Ack
// The adapter inverts control bits 0, 1 and 3 between register and pin.
constexpr BYTE kControlInverted = 0x0B;
// Power-up makes four steps of this many milliseconds times the byte delay.
constexpr DWORD kPowerUpStep = 200;
// How often Programming Enable is tried before the device counts as absent.
constexpr int kEnableAttempts = 32;
constexpr int kBitsPerInstruction = 32;

// What the cable's lines did, read back from the register accesses made at
// one port: the MOSI level at every clock pulse given while RESET was low.
// A pulse is a rising SCK edge followed by a falling one; power-down's
// rising edge, which RESET's rise follows, is none.
struct DecodedLines {
    std::vector<int> clockedBits;
    int nRisingEdges = 0;
    int nFallingEdges = 0;
};

inline DecodedLines DecodeLines(const std::vector<platform::PortAccess>& accesses, WORD nBase)
{
    DecodedLines lines;
    int nData = -1;
    BYTE byMosi = 0;
    int nPendingBit = -1;
    for (const platform::PortAccess& access : accesses) {
        if (access.nAddress == nBase + 2 && access.bWrite)
            byMosi = (access.byValue ^ kControlInverted) & kMosiPin;
        if (access.nAddress != nBase)
            continue;
        if (access.bWrite && nData >= 0) {
            const bool bWasHigh = (nData & kSckPin) != 0;
            const bool bIsHigh = (access.byValue & kSckPin) != 0;
            const bool bResetLow = (access.byValue & kResetPin) == 0;
            if (!bWasHigh && bIsHigh) {
                ++lines.nRisingEdges;
                nPendingBit = bResetLow ? byMosi : -1;
            } else if (bWasHigh && !bIsHigh) {
                ++lines.nFallingEdges;
                if (nPendingBit >= 0 && bResetLow)
                    lines.clockedBits.push_back(nPendingBit);
                nPendingBit = -1;
            }
        }
        nData = access.byValue;
    }
    return lines;
}

// The bits of the given bytes, most significant first.
inline std::vector<int> BitsOf(std::initializer_list<BYTE> bytes)
{
    std::vector<int> bits;
    for (BYTE by : bytes) {
        for (int nBit = 7; nBit >= 0; --nBit)
            bits.push_back((by >> nBit) & 1);
    }
    return bits;
}

// A cable whose Ack line sits at one level whatever the PC does.
class FixedMisoCable : public platform::CableDevice {
public:
    explicit FixedMisoCable(bool bHigh) : m_bHigh(bHigh) {}
    void OnOutputsChanged(const platform::ConnectorOutputs&) override {}
    BYTE StatusPins() override
    {
        return m_bHigh ? platform::kStatusPinsFloating : static_cast<BYTE>(platform::kStatusPinsFloating & ~kMisoPin);
    }

private:
    bool m_bHigh;
};

// Noise on SCK: every time RESET falls the device sees stray clock pulses,
// so its frames no longer start where the PC's instructions do.
class StrayPulseCable : public platform::CableDevice {
public:
    StrayPulseCable(platform::CableDevice& device, int nStrayPulses) : m_device(device), m_nStrayPulses(nStrayPulses) {}

    void OnOutputsChanged(const platform::ConnectorOutputs& outputs) override
    {
        m_device.OnOutputsChanged(outputs);
        const bool bResetLow = (outputs.byData & kResetPin) == 0;
        if (bResetLow && !m_bResetLow) {
            platform::ConnectorOutputs pulse = outputs;
            for (int n = 0; n < m_nStrayPulses; ++n) {
                pulse.byData = outputs.byData | kSckPin;
                m_device.OnOutputsChanged(pulse);
                pulse.byData = outputs.byData & ~kSckPin;
                m_device.OnOutputsChanged(pulse);
            }
        }
        m_bResetLow = bResetLow;
    }

    BYTE StatusPins() override { return m_device.StatusPins(); }

private:
    platform::CableDevice& m_device;
    int m_nStrayPulses;
    bool m_bResetLow = false;
};

// Passes everything on to the device and logs, on the machine's clock,
// every change of the lines the PC drives.
class LineLog : public platform::CableDevice {
public:
    struct Change {
        DWORD dwTime;
        BYTE byData;
        BYTE byControl;
        bool operator==(const Change&) const = default;
    };

    LineLog(platform::CableDevice& device, platform::SimulatedMachine& machine) : m_device(device), m_machine(machine) {}

    void OnOutputsChanged(const platform::ConnectorOutputs& outputs) override
    {
        m_changes.push_back({m_machine.Now(), outputs.byData, outputs.byControl});
        m_device.OnOutputsChanged(outputs);
    }

    BYTE StatusPins() override { return m_device.StatusPins(); }

    const std::vector<Change>& Changes() const { return m_changes; }

    // When RESET last rose: the moment the device was last released.
    DWORD ReleasedAt() const
    {
        for (size_t n = m_changes.size(); n-- > 1;) {
            if ((m_changes[n].byData & kResetPin) != 0 && (m_changes[n - 1].byData & kResetPin) == 0)
                return m_changes[n].dwTime;
        }
        return 0;
    }

    // When SCK last fell while RESET was low: the end of the last clock
    // pulse the device took in.
    DWORD LastClockAt() const
    {
        for (size_t n = m_changes.size(); n-- > 1;) {
            const bool bFell = (m_changes[n - 1].byData & kSckPin) != 0 && (m_changes[n].byData & kSckPin) == 0;
            if (bFell && (m_changes[n].byData & kResetPin) == 0)
                return m_changes[n].dwTime;
        }
        return 0;
    }

private:
    platform::CableDevice& m_device;
    platform::SimulatedMachine& m_machine;
    std::vector<Change> m_changes;
};

// Closes every modal dialog as soon as its loop runs and remembers which.
// The timer only fires inside a modal loop: the tests run no other.
class ModalCloser {
public:
    ModalCloser()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* pDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                m_closed.push_back(pDialog);
                pDialog->reject();
            }
        });
        m_timer.start();
    }

    const std::vector<QWidget*>& Closed() const { return m_closed; }

private:
    QTimer m_timer;
    std::vector<QWidget*> m_closed;
};

class ProgrammerTestBench : public QuorixTestBench {
protected:
    ProgrammerTestBench()
    {
        // As the bench's own, but with the owner of each box noted too.
        SetMessageBoxPresenter([this](QWidget* pOwner, const QString& strText, UINT nType) {
            m_messages.push_back({strText.toStdString(), nType});
            m_messageOwners.push_back(pOwner);
            return IDOK;
        });
    }

    void ClearMessages()
    {
        m_messages.clear();
        m_messageOwners.clear();
    }

    // The one box shown, with its text, no icon and the window as owner.
    void ExpectOnlyMessage(const std::string& strText) const
    {
        ASSERT_EQ(MessageTexts(), std::vector<std::string>{strText});
        EXPECT_EQ(m_messages[0].nType, MB_OK);
        EXPECT_EQ(m_messageOwners[0], m_pDlg.get());
    }

    // The window on LPT1 with the bit delay given (0: no busy wait, which
    // keeps the long runs quick and changes nothing the device sees) and
    // the status texts recorded from then on.
    CQuorixDlg& Open(int nStoredPort = 1, UINT nDelayBit = 0)
    {
        CQuorixDlg& dlg = OpenWindow(nStoredPort);
        dlg.m_nDelayBit = nDelayBit;
        // Each change of the window text; a text set again unchanged is
        // no new text on the screen either.
        QObject::connect(&dlg.m_progress, &QWidget::windowTitleChanged, &dlg.m_progress,
                         [this](const QString& strText) { m_statusTexts.push_back(strText.toStdString()); });
        return dlg;
    }

    // The device's non-volatile memory as given, written the way the device
    // keeps it between runs so that no code under test is involved.
    void PresetDevice(std::span<const BYTE> flash, BYTE byLockBits = 0x06)
    {
        const std::string strPath = m_profileDir.filePath("device.bin").toStdString();
        {
            std::ofstream file(strPath, std::ios::binary);
            file.write("QXTD", 4);
            for (int n = 0; n < simulator::TargetDevice::kFlashBytes; ++n)
                file.put(static_cast<char>(n < static_cast<int>(flash.size()) ? flash[n] : 0xFF));
            file.put(static_cast<char>(byLockBits));
        }
        ASSERT_TRUE(m_device.Load(strPath));
    }

    // An image of the given end index with bytes that differ from their
    // neighbours and from the erased value.
    void LoadImage(UINT nLastAddress, BYTE bySeed = 0x11)
    {
        for (UINT n = 0; n < CQuorixDlg::kFlashImageSize; ++n)
            m_pDlg->m_flashImage[n] = n <= nLastAddress ? static_cast<BYTE>(bySeed + 7 * n) : 0x00;
        m_pDlg->m_nLastAddress = nLastAddress;
        m_pDlg->m_bImageLoaded = TRUE;
    }

    // Image indices 0 to the end index, rounded up to whole words.
    std::vector<BYTE> ImageBytes() const
    {
        const UINT nCount = (m_pDlg->m_nLastAddress / 2 + 1) * 2;
        return {m_pDlg->m_flashImage, m_pDlg->m_flashImage + nCount};
    }

    std::vector<BYTE> DeviceBytes(size_t nCount) const
    {
        return {m_device.Flash().begin(), m_device.Flash().begin() + nCount};
    }

    QAbstractButton* Button(int nID) const { return qobject_cast<QAbstractButton*>(m_pDlg->GetDlgItem(nID)); }

    void StartRecording()
    {
        m_machine.ClearAccesses();
        m_machine.ClearSleeps();
        m_machine.RecordAccesses(true);
        m_statusTexts.clear();
    }

    DecodedLines Lines(WORD nBase = kLpt1) const { return DecodeLines(m_machine.Accesses(), nBase); }

    std::vector<DWORD> PowerUpSleeps(DWORD dwDelayByte) const
    {
        return std::vector<DWORD>(4, kPowerUpStep * dwDelayByte);
    }

    // The device left running: RESET, SCK and MOSI all high.
    bool Released(WORD nBase = kLpt1)
    {
        platform::SimulatedPort* pPort = m_machine.PortAt(nBase);
        return (pPort->DataLatch() & (kSckPin | kResetPin)) == (kSckPin | kResetPin) &&
               ((pPort->ControlLatch() ^ kControlInverted) & kMosiPin) != 0;
    }

    // The numbers of the recorded texts "<strPrefix> N%", in order.
    std::vector<int> Percentages(const std::string& strPrefix) const
    {
        std::vector<int> percentages;
        for (const std::string& strText : m_statusTexts) {
            if (strText.size() > strPrefix.size() + 1 && strText.starts_with(strPrefix + " ") && strText.ends_with("%"))
                percentages.push_back(std::stoi(strText.substr(strPrefix.size() + 1)));
        }
        return percentages;
    }

    void ExpectBar(int nUpper, int nPos) const
    {
        int nLower = -1;
        int nBarUpper = -1;
        m_pDlg->m_progress.GetRange(nLower, nBarUpper);
        EXPECT_EQ(nLower, 0);
        EXPECT_EQ(nBarUpper, nUpper);
        EXPECT_EQ(m_pDlg->m_progress.GetPos(), nPos);
    }

    std::string Status() const { return m_pDlg->m_progress.GetWindowText().toStdString(); }

    // How many dialogs the closer shut; each must have been the first-run
    // notice.
    int FirstRunNotices() const
    {
        for (QWidget* pClosed : m_closer.Closed())
            EXPECT_EQ(pClosed, &m_pDlg->m_firstRunDlg) << "a modal dialog other than the first-run notice";
        return static_cast<int>(m_closer.Closed().size());
    }

    ModalCloser m_closer;
    std::vector<std::string> m_statusTexts;
    std::vector<QWidget*> m_messageOwners;
};
