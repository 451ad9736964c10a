/*
 * Runs a handler and turns whatever it throws into a stop-icon message box and a false result.
 */
#include "CommandGuard.h"

#include "MessageBox.h"

#include <exception>
#include <vector>

namespace {
const char* const kNoErrorMessage = "No error message is available.";
}

void ReportException(const CException& e)
{
    std::vector<char> text(4096);
    // A refused request and an empty text both fall back to the stock message, so the box is not
    // blank.
    if (!e.GetErrorMessage(text.data(), static_cast<UINT>(text.size())) || text[0] == '\0')
        AfxMessageBox(kNoErrorMessage, MB_ICONSTOP);
    else
        AfxMessageBox(QString::fromLocal8Bit(text.data()), MB_ICONSTOP);
}

bool CommandGuard(const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const CException& e) {
        ReportException(e);
    } catch (const std::exception& e) {
        AfxMessageBox(QString::fromLocal8Bit(e.what()), MB_ICONSTOP);
    } catch (...) {
        AfxMessageBox(kNoErrorMessage, MB_ICONSTOP);
    }
    return false;
}
