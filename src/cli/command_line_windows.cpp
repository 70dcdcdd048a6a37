/*
 * Reads the arguments from the system's UTF-16 command line as UTF-8 and switches the console to
 * UTF-8 for the program's life.
 */
#include "cli/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>

#include "core/windows_text.h"

namespace fh {

std::vector<std::string> commandLine(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // If the system cannot split its command line, the arguments fall back to argv as the C
    // runtime gave them.
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(fromWide(wide[i]));
    // The array comes from CommandLineToArgvW as one block and must be released with LocalFree.
    LocalFree(wide);
    return out;
}

namespace {
UINT savedOutput = 0, savedInput = 0;
void restoreConsole() {
    if (savedOutput) SetConsoleOutputCP(savedOutput);
    if (savedInput) SetConsoleCP(savedInput);
}
}  // namespace

void useUtf8Console() {
    savedOutput = GetConsoleOutputCP();
    savedInput = GetConsoleCP();
    // Both code pages read as zero when no console is attached; then nothing is changed and
    // nothing is registered.
    if (!savedOutput && !savedInput) return;  // no console: output goes to a file or a pipe
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    // The saved code pages come back at normal exit, so the console the user returns to behaves as
    // before.
    std::atexit(restoreConsole);
}

}  // namespace fh
