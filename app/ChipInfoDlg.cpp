#include "ChipInfoDlg.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

CChipInfoDlg::CChipInfoDlg(QWidget* pParent, const QString& strText)
    : QDialog(pParent), m_pText(new QPlainTextEdit(strText, this))
{
    setWindowTitle(QStringLiteral("Chip Information"));
    m_pText->setReadOnly(true);
    m_pText->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Wide and tall enough for the longest line and every line of a part
    // with fuses, without scrolling.
    const QFontMetrics metrics(m_pText->font());
    m_pText->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('x')) * 96, metrics.lineSpacing() * 14);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pText);
    pLayout->addWidget(pButtons);
}

QString CChipInfoDlg::Text() const { return m_pText->toPlainText(); }
