// Program files in the window: opened with Open Hex File or dropped on it,
// read through the core's decoders in any format and of any size the part
// takes, and for the design's part through its own HEX loader where the
// file fits that loader's buffer. The title names the file; before each
// operation that uses it, a file changed on disk since (a new build) is
// loaded again.
#include "CommandGuard.h"
#include "HexDecoder.h"
#include "MessageBox.h"
#include "QuorixDlg.h"
#include "Resource.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QUrl>

#include <cstring>

void CQuorixDlg::OpenProgramFile(const QString& strPath)
{
    m_progress.SetPos(0);
    m_progress.SetRange(0, 1);
    m_progress.SetStep(1);
    CLoadedProgram program;
    std::string strError;
    std::string strContents;
    if (!program.Load(QFile::encodeName(strPath).toStdString(), strError, &strContents)) {
        ForgetImage();
        AfxMessageBox(QString::fromStdString(strError + "\nQuorix loads Intel HEX, ELF (as avr-gcc links it), "
                                                        "S-record and raw binary (.bin) files."),
                      MB_ICONEXCLAMATION);
        return;
    }
    m_program = std::move(program);
    m_device.UsePartImage(&m_program.Flash());
    m_bImageLoaded = FillDesignImage(strContents) ? TRUE : FALSE;
    m_progress.StepIt();
    SetStatus("Load Hex File Ok");
    ShowLoadedProgram();
}

bool CQuorixDlg::FillDesignImage(const std::string& strContents)
{
    std::memset(m_flashImage, 0x00, sizeof m_flashImage);
    m_nLastAddress = 0;
    const CMemoryImage& flash = m_program.Flash();
    if (flash.Size() > CDeviceProgrammer::kFlashBytes)
        return false;
    // A HEX file the design's loader takes is the image it makes, gaps of
    // 0x00 and all, byte for byte as the design's part has always had it.
    if (m_program.Format() == FileFormat::IntelHex && strContents.size() <= kFileTextSize) {
        std::memcpy(m_fileText, strContents.data(), strContents.size());
        m_nFileLength = static_cast<UINT>(strContents.size());
        CHexDecoder decoder(std::span<const BYTE>(m_fileText, m_nFileLength), m_flashImage, m_nLastAddress,
                            [](const std::string& /*strText*/) {});
        if (decoder.ParseHexFile() == 1)
            return true;
        std::memset(m_flashImage, 0x00, sizeof m_flashImage);
        m_nLastAddress = 0;
    }
    // Any other file: its bytes, the erased value where it names none.
    for (std::size_t n = 0; n < flash.Size(); ++n)
        m_flashImage[n] = flash.Names(n) ? flash.bytes[n] : BYTE{0xFF};
    m_nLastAddress = static_cast<UINT>(flash.Size() - 1);
    return true;
}

bool CQuorixDlg::ReloadIfChanged()
{
    if (!m_program.ChangedOnDisk())
        return true;
    const std::string strPath = m_program.Path();
    const std::string strName = m_program.Name();
    OpenProgramFile(QFile::decodeName(strPath.c_str()));
    if (!m_program.IsLoaded())
        return false;
    SetStatus("Reloaded " + strName);
    return true;
}

void CQuorixDlg::ShowLoadedProgram()
{
    setWindowTitle(QStringLiteral("Quorix - %1").arg(QString::fromStdString(m_program.Name())));
    SetStatusLine(m_program.Summary(), m_program.Path());
}

void CQuorixDlg::SetStatusLine(const std::string& strText, const std::string& strMore)
{
    // One line: what does not fit ends in an ellipsis, and the tooltip has
    // it all.
    auto* pLine = qobject_cast<QLabel*>(GetDlgItem(IDC_STATUS_LINE));
    pLine->setText(pLine->fontMetrics().elidedText(QString::fromStdString(strText), Qt::ElideRight, pLine->width()));
    pLine->setToolTip(QString::fromStdString(strMore.empty() ? strText : strText + "\n" + strMore));
}

void CQuorixDlg::dragEnterEvent(QDragEnterEvent* pEvent)
{
    const QList<QUrl> urls = pEvent->mimeData()->urls();
    if (!m_bBusy && urls.size() == 1 && urls.front().isLocalFile())
        pEvent->acceptProposedAction();
}

void CQuorixDlg::dropEvent(QDropEvent* pEvent)
{
    const QList<QUrl> urls = pEvent->mimeData()->urls();
    if (m_bBusy || urls.size() != 1 || !urls.front().isLocalFile())
        return;
    pEvent->acceptProposedAction();
    const QString strPath = urls.front().toLocalFile();
    CommandGuard([this, &strPath] { OpenProgramFile(strPath); });
}
