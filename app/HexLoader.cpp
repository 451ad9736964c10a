// The design's loader: reads an Intel HEX file into the text area and
// decodes it into the flash image. (Open Hex File now opens a program file
// of any format: ProgramFile.cpp, which uses this decoder for the design's
// part.) The image counts as loaded only when the whole file
// decoded; a file that was read but did not decode leaves no image. A file
// that cannot be read, or is too large to be one, changes nothing: the
// earlier file stays loaded.
#include "FileDialog.h"
#include "FileError.h"
#include "HexDecoder.h"
#include "MessageBox.h"
#include "QuorixDlg.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor however the load ends.
struct FileDescriptor {
    int fd;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

BYTE CQuorixDlg::HexDigitValue(char ch) { return CHexDecoder::HexDigitValue(ch); }

int CQuorixDlg::StoreRecordData(UINT nAddress, const BYTE* pData, BYTE nCount)
{
    CHexDecoder decoder({}, m_flashImage, m_nLastAddress, {});
    return decoder.StoreRecordData(nAddress, pData, nCount);
}

int CQuorixDlg::ParseHexFile()
{
    CHexDecoder decoder(std::span<const BYTE>(m_fileText, std::min(m_nFileLength, kFileTextSize)), m_flashImage,
                        m_nLastAddress,
                        [](const std::string& strText) { AfxMessageBox(QString::fromStdString(strText)); });
    return decoder.ParseHexFile();
}

void CQuorixDlg::OnOpenHexFile()
{
    FileDialogRequest request;
    request.strStart = m_program.IsLoaded() ? QFile::decodeName(m_program.Path().c_str()) : QString();
    request.strFilter = QStringLiteral("Programs (*.hex *.elf *.bin);;All files (*)");
    const QString strPath = AfxGetFileName(request);
    if (strPath.isEmpty())
        return;
    OpenProgramFile(strPath);
}

void CQuorixDlg::LoadHexFile(const QString& strPath)
{
    m_progress.SetPos(0);
    m_progress.SetRange(0, 1);
    m_progress.SetStep(1);

    // Linux has no mandatory locks, so the file cannot be opened without
    // sharing; it is read in one go and closed again at once instead.
    FileDescriptor file{::open(QFile::encodeName(strPath).constData(), O_RDONLY | O_CLOEXEC)};
    struct stat status {};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0)
        throw CFileError(strPath, errno);
    if (S_ISDIR(status.st_mode))
        throw CFileError(strPath, EISDIR);
    if (status.st_size > static_cast<off_t>(kFileTextSize)) {
        AfxMessageBox(QStringLiteral("%1 is too large: a HEX file for this device may be at most %2 bytes.")
                          .arg(strPath)
                          .arg(kFileTextSize),
                      MB_ICONEXCLAMATION);
        return;
    }
    const UINT nLength = static_cast<UINT>(status.st_size);
    const ssize_t nRead = ::read(file.fd, m_fileText, nLength);
    if (nRead < 0)
        throw CFileError(strPath, errno);
    if (static_cast<UINT>(nRead) != nLength)
        throw CFileError(strPath, EIO);
    m_nFileLength = nLength;

    // The whole image, not only its first half: bytes a previous file left
    // in a gap of this one would otherwise be programmed.
    std::memset(m_flashImage, 0x00, sizeof m_flashImage);
    m_nLastAddress = 0;
    const int nParsed = ParseHexFile();
    m_progress.StepIt();
    if (nParsed != 1) {
        ForgetImage();
        return;
    }
    m_bImageLoaded = TRUE;
    // The image is the design buffer's alone: no program of another format
    // stays behind it for the other parts.
    m_program.Clear();
    m_device.UsePartImage(nullptr);
    m_progress.SetWindowText(QStringLiteral("Load Hex File Ok"));
}

void CQuorixDlg::ForgetImage()
{
    // Records read before the fault must not be programmed, and the bar must
    // not go on showing an earlier file's "Ok".
    std::memset(m_flashImage, 0x00, sizeof m_flashImage);
    m_nLastAddress = 0;
    m_bImageLoaded = FALSE;
    m_program.Clear();
    m_device.UsePartImage(nullptr);
    setWindowTitle(QStringLiteral("Quorix"));
    m_strStatus = "Load Hex File Failed";
    m_progress.SetWindowText(QStringLiteral("Load Hex File Failed"));
}
