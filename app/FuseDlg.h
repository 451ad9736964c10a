// The window Fuses and Lock Bits opens: the chip's fuse bytes and lock byte
// as read, each bit by its name with one line on what it does (the core's
// FuseMeaning), the clock the fuses select in words, and what each lock
// level prevents. A bit is changed by ticking it (ticked = programmed, 0),
// or a whole byte typed in hex; "Factory values" puts the part's own back,
// and a program file's fuse section can be taken over. Nothing reaches the
// chip but through Write, behind the terminal tool's guard (Fuses.h) and
// its texts: a reserved value is never written, a value that cuts the chip
// off is refused, naming each bit and why, and "Write anyway…" writes it
// only after a second question that names what the chip will then need.
//
// The dialog reads and writes through the window (the reader and the
// writer), which runs each on the chip the programmer finds.
#pragma once

#include "ChipClock.h"
#include "MemoryImage.h"
#include "Parts.h"

#include <QDialog>

#include <array>
#include <functional>
#include <map>
#include <string>

class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

class CFuseDlg : public QDialog {
    Q_OBJECT

public:
    // What one read of the chip found.
    struct ChipFuses {
        const PartInfo* pPart = nullptr;
        FuseBytes fuses{};
        BYTE byLock = 0xFF;
    };
    // Reads the chip into chip; false: it could not (told already).
    using Reader = std::function<bool(ChipFuses& chip)>;
    // Writes each value and reads it back; false: told already.
    using Writer = std::function<bool(const std::map<FuseByte, BYTE>& values)>;

    // fileFuses: a program file's fuse section (low, high, extended from 0;
    // empty: none), from the file strFileName.
    CFuseDlg(QWidget* pParent, const ChipFuses& chip, Reader reader, Writer writer, const CMemoryImage& fileFuses,
             const std::string& strFileName);

    // The value shown for a fuse byte now, as Write would write it.
    BYTE Value(FuseByte byte) const { return m_values[static_cast<std::size_t>(byte)]; }

private:
    void Build(const CMemoryImage& fileFuses, const std::string& strFileName);
    // One fuse byte: its hex edit and a box per named bit.
    QGroupBox* FuseByteBox(FuseByte byte);
    // The fuse section of the program file, and a button that takes it.
    void AddFileFuses(const CMemoryImage& fileFuses, const std::string& strFileName, QHBoxLayout& buttons);
    void AddLockBits();
    // Shows the values in the boxes, the edits and the clock line.
    void ShowValues();
    void SetValues(const FuseBytes& values);
    void OnBitToggled(FuseByte byte, int nBit, bool bProgrammed);
    void OnByteEdited(FuseByte byte, const QString& strText);
    void OnReadAgain();
    void OnWrite();
    void OnWriteAnyway();
    // The bytes whose bits that reach the chip differ from what it holds.
    std::map<FuseByte, BYTE> Changes() const;
    void WriteValues(const std::map<FuseByte, BYTE>& values);
    const PartInfo& Part() const { return *m_chip.pPart; }

    ChipFuses m_chip;
    FuseBytes m_values{};
    Reader m_reader;
    Writer m_writer;
    CMemoryImage m_fileFuses;
    std::array<QLineEdit*, kFuseBytes> m_edits{};
    std::array<std::array<QCheckBox*, 8>, kFuseBytes> m_bits{};
    QLabel* m_pClock = nullptr;
    QLabel* m_pLock = nullptr;
    QLabel* m_pResult = nullptr;
    QPushButton* m_pWrite = nullptr;
    QPushButton* m_pWriteAnyway = nullptr;
    // While the boxes and edits are set from the values: no echo back.
    bool m_bShowing = false;
};
