#include <windows.h>
#include <shellapi.h>

#include "api/auth.h"
#include "core/windows_text.h"

namespace fh {

// The address goes to the shell as a document to open, never through a command line, so no
// character in it can start anything but the user's browser.
Status openBrowser(const std::string& url) {
    auto rc = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", toWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (rc <= 32) return fail("ShellExecute: " + windowsErrorText(GetLastError()));
    return {};
}

}  // namespace fh
