/*
 * Converts between UTF-8 and Windows' UTF-16, turns Windows error codes into short lower-case
 * messages, and resolves a path through its links to a '/'-separated final form. lastErrorText and
 * finalPath build on the conversions and on windowsErrorText.
 */
#include "core/windows_text.h"

#include <windows.h>

#include <vector>

#include "core/paths.h"

namespace fh {

std::wstring toWide(std::string_view utf8) {
    if (utf8.empty()) return {};
    // The first call, with a null buffer, returns the needed length. The input length is passed
    // explicitly, so no terminating null is counted.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string fromWide(std::wstring_view wide) {
    if (wide.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string windowsErrorText(unsigned long code, const wchar_t* module) {
    wchar_t* buffer = nullptr;
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    if (module) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    // The system allocates the buffer, which LocalFree releases. Language 0 lets the system choose
    // the language.
    DWORD n = FormatMessageW(flags, module ? GetModuleHandleW(module) : nullptr, code,
                             0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = n ? fromWide(std::wstring_view(buffer, n)) : "error " + std::to_string(code);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' '))
        text.pop_back();
    // The first letter is lowered only when the second is not also a capital, so "The file"
    // becomes "the file" while an initialism stays.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text.empty() ? "error " + std::to_string(code) : text;
}

std::string lastErrorText(std::string_view op, std::string_view path) {
    return std::string(op) + " " + std::string(path) + ": " + windowsErrorText(GetLastError());
}

Result<std::string> finalPath(const std::string& path) {
    // Access 0 opens the file without read rights, and backup semantics lets a directory be opened
    // too.
    HANDLE h = CreateFileW(toWide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(lastErrorText("lstat", path));
    std::vector<wchar_t> buffer(32768);
    DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    CloseHandle(h);
    // A result at or above the buffer size is the size needed rather than a path, so it fails like
    // a zero.
    if (n == 0 || n >= buffer.size()) return fail(lastErrorText("lstat", path));
    std::wstring_view resolved(buffer.data(), n);
    // "\\?\C:\…" → "C:\…"; network paths keep their long form.
    if (resolved.starts_with(LR"(\\?\)") && !resolved.starts_with(LR"(\\?\UNC\)")) resolved.remove_prefix(4);
    return toForwardSlashes(fromWide(resolved));
}

}  // namespace fh
