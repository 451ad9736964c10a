#include "FuseDlg.h"

#include "ChipReport.h"
#include "FuseMeaning.h"
#include "Fuses.h"
#include "MessageBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cstdio>

namespace {

constexpr FuseByte kFuseBytesInOrder[] = {FuseByte::Low, FuseByte::High, FuseByte::Extended};

std::size_t IndexOf(FuseByte byte) { return static_cast<std::size_t>(byte); }

QString Hex(BYTE by) { return QStringLiteral("%1").arg(by, 2, 16, QLatin1Char('0')).toUpper(); }

// "low=0xE2 high=0xDF".
std::string ValuesText(const std::map<FuseByte, BYTE>& values)
{
    std::string strText;
    for (const auto& [byte, byValue] : values) {
        char szValue[32];
        std::snprintf(szValue, sizeof szValue, "%s%s=0x%02X", strText.empty() ? "" : " ", FuseByteName(byte), byValue);
        strText += szValue;
    }
    return strText;
}

// The bits of a fuse byte a write reaches and the chip has.
BYTE WrittenBits(const PartInfo& part, FuseByte byte)
{
    return static_cast<BYTE>(ImplementedBits(part, byte) & part.Fuse(byte).byWriteMask);
}

}  // namespace

CFuseDlg::CFuseDlg(QWidget* pParent, const ChipFuses& chip, Reader reader, Writer writer, const CMemoryImage& fileFuses,
                   const std::string& strFileName)
    : QDialog(pParent), m_chip(chip), m_values(chip.fuses), m_reader(std::move(reader)), m_writer(std::move(writer))
{
    setWindowTitle(QStringLiteral("Fuses and Lock Bits"));
    Build(fileFuses, strFileName);
    ShowValues();
}

void CFuseDlg::Build(const CMemoryImage& fileFuses, const std::string& strFileName)
{
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(new QLabel(QStringLiteral("%1: a ticked bit is programmed (0).").arg(Part().pszName), this));
    // The bytes side by side, as the data sheets print them.
    auto* pFuseRow = new QHBoxLayout;
    for (FuseByte byte : kFuseBytesInOrder) {
        if (Part().Fuse(byte).bPresent)
            pFuseRow->addWidget(FuseByteBox(byte), 0, Qt::AlignTop);
    }
    pLayout->addLayout(pFuseRow);
    m_pClock = new QLabel(this);
    m_pClock->setObjectName(QStringLiteral("clock"));
    pLayout->addWidget(m_pClock);
    AddLockBits();

    auto* pButtons = new QHBoxLayout;
    AddFileFuses(fileFuses, strFileName, *pButtons);
    m_pResult = new QLabel(this);
    m_pResult->setObjectName(QStringLiteral("result"));
    m_pResult->setWordWrap(true);
    pLayout->addWidget(m_pResult);

    auto* pFactory = new QPushButton(QStringLiteral("Factory values"), this);
    connect(pFactory, &QPushButton::clicked, this, [this] {
        FuseBytes values = m_values;
        for (FuseByte byte : kFuseBytesInOrder) {
            if (Part().Fuse(byte).bPresent)
                values[IndexOf(byte)] = Part().Fuse(byte).byFactory;
        }
        SetValues(values);
    });
    auto* pReadAgain = new QPushButton(QStringLiteral("Read again"), this);
    connect(pReadAgain, &QPushButton::clicked, this, [this] { OnReadAgain(); });
    m_pWrite = new QPushButton(QStringLiteral("Write"), this);
    connect(m_pWrite, &QPushButton::clicked, this, [this] { OnWrite(); });
    m_pWriteAnyway = new QPushButton(QStringLiteral("Write anyway…"), this);
    m_pWriteAnyway->setEnabled(false);
    connect(m_pWriteAnyway, &QPushButton::clicked, this, [this] { OnWriteAnyway(); });
    auto* pClose = new QPushButton(QStringLiteral("Close"), this);
    connect(pClose, &QPushButton::clicked, this, &QDialog::reject);
    for (QPushButton* pButton : {pFactory, pReadAgain, m_pWrite, m_pWriteAnyway, pClose}) {
        pButton->setAutoDefault(false);
        pButtons->addWidget(pButton);
    }
    pLayout->addLayout(pButtons);
}

void CFuseDlg::AddFileFuses(const CMemoryImage& fileFuses, const std::string& strFileName, QHBoxLayout& buttons)
{
    // Only what the part has: a file's value for a byte it lacks is no value.
    std::map<FuseByte, BYTE> fileValues;
    for (std::size_t n = 0; n < fileFuses.Size() && n < kFuseBytes; ++n) {
        if (fileFuses.Names(n) && Part().Fuse(static_cast<FuseByte>(n)).bPresent) {
            m_fileFuses.Set(n, fileFuses.bytes[n]);
            fileValues[static_cast<FuseByte>(n)] = fileFuses.bytes[n];
        }
    }
    if (fileValues.empty())
        return;
    layout()->addWidget(new QLabel(
        QString::fromStdString(strFileName + " gives " + ValuesText(fileValues) + ": written only by Write."), this));
    auto* pFromFile = new QPushButton(QString::fromStdString("Values from " + strFileName), this);
    pFromFile->setAutoDefault(false);
    connect(pFromFile, &QPushButton::clicked, this, [this] {
        FuseBytes values = m_values;
        for (std::size_t n = 0; n < m_fileFuses.Size(); ++n) {
            if (m_fileFuses.Names(n))
                values[n] = m_fileFuses.bytes[n];
        }
        SetValues(values);
    });
    buttons.addWidget(pFromFile);
}

QGroupBox* CFuseDlg::FuseByteBox(FuseByte byte)
{
    const FuseByteInfo& fuse = Part().Fuse(byte);
    std::string strTitle = FuseByteName(byte);
    strTitle[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(strTitle[0])));
    auto* pGroup = new QGroupBox(QString::fromStdString(strTitle + " fuse"), this);
    auto* pGrid = new QGridLayout(pGroup);
    auto* pEdit = new QLineEdit(pGroup);
    pEdit->setObjectName(QString::fromLatin1(FuseByteName(byte)));
    pEdit->setMaxLength(4);
    pEdit->setFixedWidth(pEdit->fontMetrics().horizontalAdvance(QStringLiteral("0x00")) * 2);
    pEdit->setToolTip(QStringLiteral("The whole byte in hex"));
    connect(pEdit, &QLineEdit::textEdited, this, [this, byte](const QString& strText) { OnByteEdited(byte, strText); });
    m_edits[IndexOf(byte)] = pEdit;
    pGrid->addWidget(new QLabel(QStringLiteral("0x"), pGroup), 0, 0);
    pGrid->addWidget(pEdit, 0, 1);
    pGrid->addWidget(new QLabel(QStringLiteral("factory 0x%1").arg(Hex(fuse.byFactory)), pGroup), 0, 2);
    int nRow = 1;
    for (int nBit = 7; nBit >= 0; --nBit) {
        const char* pszName = fuse.bitNames[static_cast<std::size_t>(nBit)];
        if (pszName == nullptr)
            continue;
        const std::string_view meaning = BitMeaning(pszName);
        auto* pBox = new QCheckBox(
            QString::fromStdString(std::string(pszName) + (meaning.empty() ? "" : ": " + std::string(meaning))),
            pGroup);
        pBox->setObjectName(QStringLiteral("%1.%2").arg(QString::fromLatin1(FuseByteName(byte))).arg(nBit));
        // A bit this part's serial write does not carry is shown, not changed.
        pBox->setEnabled(((fuse.byWriteMask >> nBit) & 1) != 0);
        connect(pBox, &QCheckBox::toggled, this,
                [this, byte, nBit](bool bChecked) { OnBitToggled(byte, nBit, bChecked); });
        m_bits[IndexOf(byte)][static_cast<std::size_t>(nBit)] = pBox;
        pGrid->addWidget(pBox, nRow++, 0, 1, 3);
    }
    return pGroup;
}

void CFuseDlg::AddLockBits()
{
    auto* pGroup = new QGroupBox(QStringLiteral("Lock bits"), this);
    auto* pLayout = new QVBoxLayout(pGroup);
    m_pLock = new QLabel(pGroup);
    m_pLock->setObjectName(QStringLiteral("lock"));
    m_pLock->setTextFormat(Qt::PlainText);
    pLayout->addWidget(m_pLock);
    std::string strBits;
    for (int nBit = 0; nBit < 8; ++nBit) {
        if (const char* pszName = Part().lockBitNames[static_cast<std::size_t>(nBit)]; pszName != nullptr)
            strBits += std::string(strBits.empty() ? "" : "\n") + pszName + ": " + std::string(BitMeaning(pszName));
    }
    auto* pBits = new QLabel(QString::fromStdString(strBits), pGroup);
    pBits->setTextFormat(Qt::PlainText);
    pLayout->addWidget(pBits);
    pLayout->addWidget(
        new QLabel(QStringLiteral("Erase clears the lock bits; Lock bit in the main window sets them."), pGroup));
    layout()->addWidget(pGroup);
}

void CFuseDlg::ShowValues()
{
    m_bShowing = true;
    for (FuseByte byte : kFuseBytesInOrder) {
        const std::size_t nIndex = IndexOf(byte);
        if (m_edits[nIndex] == nullptr)
            continue;
        m_edits[nIndex]->setText(Hex(m_values[nIndex]));
        for (int nBit = 0; nBit < 8; ++nBit) {
            if (QCheckBox* pBox = m_bits[nIndex][static_cast<std::size_t>(nBit)]; pBox != nullptr)
                pBox->setChecked(((m_values[nIndex] >> nBit) & 1) == 0);
        }
    }
    m_bShowing = false;
    m_pClock->setText(QString::fromStdString("Clock: " + ClockInWords(Part(), m_values)));
    std::string strLock =
        Part().bLockReadable ? LockLine(Part(), m_chip.byLock) : "Lock bits: not readable on this part";
    for (const LockLevel& level : LockLevels(Part(), m_chip.byLock))
        strLock += "\n" + std::string(level.bCurrent && Part().bLockReadable ? "> " : "   ") + level.strBits +
                   " programmed prevents " + level.strPrevents;
    m_pLock->setText(QString::fromStdString(strLock));
}

void CFuseDlg::SetValues(const FuseBytes& values)
{
    m_values = values;
    m_pWriteAnyway->setEnabled(false);
    ShowValues();
}

void CFuseDlg::OnBitToggled(FuseByte byte, int nBit, bool bProgrammed)
{
    if (m_bShowing)
        return;
    BYTE& byValue = m_values[IndexOf(byte)];
    byValue = static_cast<BYTE>(bProgrammed ? byValue & ~(1U << nBit) : byValue | (1U << nBit));
    SetValues(m_values);
}

void CFuseDlg::OnByteEdited(FuseByte byte, const QString& strText)
{
    static const QRegularExpression s_hexByte(QStringLiteral("^(0[xX])?[0-9a-fA-F]{1,2}$"));
    const bool bValid = s_hexByte.match(strText).hasMatch();
    m_pWrite->setEnabled(bValid);
    if (!bValid)
        return;
    QString strDigits = strText;
    if (strDigits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        strDigits = strDigits.mid(2);
    m_values[IndexOf(byte)] = static_cast<BYTE>(strDigits.toUInt(nullptr, 16));
    m_pWriteAnyway->setEnabled(false);
    // The boxes follow; the edit keeps what is being typed.
    m_bShowing = true;
    for (int nBit = 0; nBit < 8; ++nBit) {
        if (QCheckBox* pBox = m_bits[IndexOf(byte)][static_cast<std::size_t>(nBit)]; pBox != nullptr)
            pBox->setChecked(((m_values[IndexOf(byte)] >> nBit) & 1) == 0);
    }
    m_bShowing = false;
    m_pClock->setText(QString::fromStdString("Clock: " + ClockInWords(Part(), m_values)));
}

void CFuseDlg::OnReadAgain()
{
    ChipFuses chip;
    if (!m_reader(chip))
        return;
    if (chip.pPart != m_chip.pPart) {
        AfxMessageBox(QStringLiteral("Another chip answers now, an %1: open Fuses and Lock Bits again for it.")
                          .arg(chip.pPart->pszName));
        reject();
        return;
    }
    m_chip = chip;
    m_pResult->setText(QStringLiteral("Read again."));
    SetValues(chip.fuses);
}

std::map<FuseByte, BYTE> CFuseDlg::Changes() const
{
    std::map<FuseByte, BYTE> changes;
    for (FuseByte byte : kFuseBytesInOrder) {
        const std::size_t nIndex = IndexOf(byte);
        if (Part().Fuse(byte).bPresent && ((m_values[nIndex] ^ m_chip.fuses[nIndex]) & WrittenBits(Part(), byte)) != 0)
            changes[byte] = m_values[nIndex];
    }
    return changes;
}

void CFuseDlg::OnWrite()
{
    const std::map<FuseByte, BYTE> changes = Changes();
    if (changes.empty()) {
        AfxMessageBox(QStringLiteral("Nothing to write: every bit shown is as the chip has it."));
        return;
    }
    if (const std::string strText =
            RefusalText(Part(), changes, ReservedSettings, "\nNo confirmation writes a reserved value.");
        !strText.empty()) {
        AfxMessageBox(QString::fromStdString(strText), MB_ICONSTOP);
        return;
    }
    if (const std::string strText =
            RefusalText(Part(), changes, DangerousSettings, "\n\"Write anyway…\" writes them after one more question.");
        !strText.empty()) {
        AfxMessageBox(QString::fromStdString(strText), MB_ICONEXCLAMATION);
        m_pWriteAnyway->setEnabled(true);
        return;
    }
    if (AfxMessageBox(QString::fromStdString("Write " + ValuesText(changes) + " to the " + Part().pszName + "?"),
                      MB_YESNO) == IDYES)
        WriteValues(changes);
}

void CFuseDlg::OnWriteAnyway()
{
    const std::map<FuseByte, BYTE> changes = Changes();
    std::string strNeeds;
    for (const auto& [byte, byValue] : changes) {
        for (const std::string& strNeed : NeededAfter(Part(), byte, byValue))
            strNeeds += "\n  " + strNeed;
    }
    m_pWriteAnyway->setEnabled(false);
    if (strNeeds.empty() || !RefusalText(Part(), changes, ReservedSettings, "").empty())
        return;
    if (AfxMessageBox(QString::fromStdString("Write " + ValuesText(changes) + " anyway? From then on the " +
                                             Part().pszName + " needs:" + strNeeds +
                                             "\nWithout that this programmer cannot reach it again."),
                      MB_YESNO | MB_ICONEXCLAMATION) == IDYES)
        WriteValues(changes);
}

void CFuseDlg::WriteValues(const std::map<FuseByte, BYTE>& values)
{
    if (!m_writer(values))
        return;
    ChipFuses chip;
    if (m_reader(chip) && chip.pPart == m_chip.pPart) {
        m_chip = chip;
        SetValues(chip.fuses);
    }
    m_pResult->setText(QString::fromStdString(
        "Fuses written and read back: " + ValuesText(values) +
        (Part().bFusesLatchAtPowerUp ? " (they take effect only after the chip's supply is switched off and on; a "
                                       "reset is not enough)."
                                     : " (they take effect when the chip next leaves programming mode).")));
}
