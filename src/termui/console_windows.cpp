#include <windows.h>

#include <atomic>

#include "termui/console.h"
#include "termui/vt_screen.h"

namespace termui {

namespace {

HANDLE ctrlEvent = nullptr;
std::atomic<bool> ctrlC{false}, interrupted{false}, ended{false};

// Runs on a thread of its own: records what happened and wakes the input wait. Ctrl+C is a key
// for the program, as in a terminal's raw mode (some consoles, wine's among them, send it as an
// event even with processed input off); ctrl+break interrupts, a closed window ends.
BOOL WINAPI onCtrl(DWORD type) {
    if (type == CTRL_C_EVENT) ctrlC = true;
    else if (type == CTRL_BREAK_EVENT) interrupted = true;
    else ended = true;
    if (ctrlEvent) SetEvent(ctrlEvent);
    return TRUE;
}

std::string utf8(const wchar_t* text, int length) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring utf16(const std::string& text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// The bytes a terminal sends for a key without a character of its own.
const char* sequenceFor(WORD key, bool shift) {
    switch (key) {
        case VK_UP: return "\x1b[A";
        case VK_DOWN: return "\x1b[B";
        case VK_RIGHT: return "\x1b[C";
        case VK_LEFT: return "\x1b[D";
        case VK_HOME: return "\x1b[H";
        case VK_END: return "\x1b[F";
        case VK_PRIOR: return "\x1b[5~";
        case VK_NEXT: return "\x1b[6~";
        case VK_INSERT: return "\x1b[2~";
        case VK_DELETE: return "\x1b[3~";
        case VK_BACK: return "\x7f";
        case VK_ESCAPE: return "\x1b";
        case VK_TAB: return shift ? "\x1b[Z" : "\t";
        case VK_F1: return "\x1bOP";
        case VK_F2: return "\x1bOQ";
        case VK_F3: return "\x1bOR";
        case VK_F4: return "\x1bOS";
        default: return nullptr;
    }
}

// Wine's console takes virtual-terminal mode but garbles cursor moves and erasing, as consoles
// before Windows 10 do not take it at all: both get the escape sequences read here and drawn
// with the console's own calls.
bool wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Draws on the console through its calls: cursor positions, attributes and filled cells.
class ClassicScreen final : public VtScreen {
public:
    explicit ClassicScreen(HANDLE out) : main_(out), out_(out) {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (GetConsoleScreenBufferInfo(out, &info)) defaults_ = info.wAttributes;
    }
    ~ClassicScreen() override { alternateScreen(false); }

    void moveTo(int row, int column) override {
        const SMALL_RECT w = window();
        SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(w.Left + column), static_cast<SHORT>(w.Top + row)});
    }
    void text(std::string_view bytes, const CellStyle& style) override {
        std::wstring wide = utf16(std::string(bytes));
        SetConsoleTextAttribute(out_, attributes(style));
        DWORD written = 0;
        WriteConsoleW(out_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    }
    void eraseToLineEnd(const CellStyle& style) override {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(out_, &info)) return;
        fill(info.dwCursorPosition, static_cast<DWORD>(std::max(info.srWindow.Right - info.dwCursorPosition.X + 1, 0)),
             style);
    }
    void eraseScreen(const CellStyle& style) override {
        const SMALL_RECT w = window();
        for (SHORT row = w.Top; row <= w.Bottom; ++row)
            fill(COORD{w.Left, row}, static_cast<DWORD>(w.Right - w.Left + 1), style);
    }
    void showCursor(bool visible) override {
        CONSOLE_CURSOR_INFO cursor{};
        if (!GetConsoleCursorInfo(out_, &cursor)) return;
        cursor.bVisible = visible;
        SetConsoleCursorInfo(out_, &cursor);
    }
    // A screen buffer of its own while the program runs; the user's text is back afterwards.
    void alternateScreen(bool on) override {
        if (on && alternate_ == INVALID_HANDLE_VALUE) {
            alternate_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                   nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
            if (alternate_ == INVALID_HANDLE_VALUE) return;
            if (!SetConsoleActiveScreenBuffer(alternate_)) {
                CloseHandle(alternate_);
                alternate_ = INVALID_HANDLE_VALUE;
                return;
            }
            SetConsoleMode(alternate_, ENABLE_PROCESSED_OUTPUT);
            out_ = alternate_;
        } else if (!on && alternate_ != INVALID_HANDLE_VALUE) {
            SetConsoleActiveScreenBuffer(main_);
            CloseHandle(alternate_);
            alternate_ = INVALID_HANDLE_VALUE;
            out_ = main_;
        }
    }
    HANDLE output() const { return out_; }

private:
    SMALL_RECT window() const {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(out_, &info)) return SMALL_RECT{0, 0, 79, 23};
        return info.srWindow;
    }
    WORD attributes(const CellStyle& style) const {
        int foreground = style.foreground >= 0 ? style.foreground : defaults_ & 0x0F;
        int background = style.background >= 0 ? style.background : (defaults_ >> 4) & 0x0F;
        if (style.bold) foreground |= 8;
        if (style.reverse) std::swap(foreground, background);
        WORD out = static_cast<WORD>(foreground | (background << 4));
        if (style.underline) out |= COMMON_LVB_UNDERSCORE;
        return out;
    }
    void fill(COORD from, DWORD cells, const CellStyle& style) {
        DWORD written = 0;
        FillConsoleOutputCharacterW(out_, L' ', cells, from, &written);
        FillConsoleOutputAttribute(out_, attributes(style), cells, from, &written);
    }

    HANDLE main_, out_;
    HANDLE alternate_ = INVALID_HANDLE_VALUE;
    WORD defaults_ = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
};

// The Windows console in virtual-terminal mode: keys come as input records and are turned into
// the bytes a terminal would send, so one decoder serves both systems; ctrl+c arrives as a key
// (processed input is off), a closed window as an end.
class WindowsConsole final : public Console {
public:
    WindowsConsole(HANDLE in, HANDLE out, bool alt) : in_(in), out_(out), alt_(alt) {
        ctrlEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        SetConsoleCtrlHandler(onCtrl, TRUE);
    }
    ~WindowsConsole() override {
        leave();
        SetConsoleCtrlHandler(onCtrl, FALSE);
        CloseHandle(ctrlEvent);
        ctrlEvent = nullptr;
    }

    void enter() override {
        GetConsoleMode(in_, &savedIn_);
        GetConsoleMode(out_, &savedOut_);
        savedCodePage_ = GetConsoleOutputCP();
        SetConsoleOutputCP(CP_UTF8);
        SetConsoleMode(in_, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
        const bool terminalMode =
            !wine() &&
            SetConsoleMode(out_, ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN);
        if (!terminalMode) {
            // No wrapping at the last column: a full last line would scroll the screen.
            SetConsoleMode(out_, ENABLE_PROCESSED_OUTPUT);
            screen_ = std::make_unique<ClassicScreen>(out_);
            reader_ = std::make_unique<VtReader>(*screen_);
        }
        write(std::string(alt_ ? "\x1b[?1049h" : "") + "\x1b[?25l\x1b[2J\x1b[H");
        active_ = true;
    }

    void leave() override {
        if (!active_) return;
        write(std::string("\x1b[0m\x1b[?25h") + (alt_ ? "\x1b[?1049l" : "\r\n"));
        reader_.reset();
        screen_.reset();
        SetConsoleMode(in_, savedIn_);
        SetConsoleMode(out_, savedOut_);
        SetConsoleOutputCP(savedCodePage_);
        active_ = false;
    }

    void write(const std::string& bytes) override {
        if (reader_) {
            reader_->write(bytes);
            return;
        }
        std::wstring wide = utf16(bytes);
        for (size_t off = 0; off < wide.size();) {
            DWORD written = 0;
            if (!WriteConsoleW(out_, wide.data() + off, static_cast<DWORD>(wide.size() - off), &written, nullptr) ||
                written == 0)
                return;
            off += written;
        }
    }

    WindowSizeMsg size() override {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(screen_ ? screen_->output() : out_, &info)) return {80, 24};
        return {info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1};
    }

    void wait(std::chrono::milliseconds wait, std::string& bytes, std::vector<ConsoleSignal>& signals) override {
        HANDLE handles[] = {in_, ctrlEvent};
        DWORD woke = WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(wait.count()));
        if (ctrlC.exchange(false)) bytes += '\x03';
        if (interrupted.exchange(false)) signals.push_back(ConsoleSignal::interrupt);
        if (ended.exchange(false)) signals.push_back(ConsoleSignal::terminate);
        if (woke != WAIT_OBJECT_0) return;
        DWORD available = 0;
        if (!GetNumberOfConsoleInputEvents(in_, &available) || available == 0) return;
        INPUT_RECORD records[128];
        DWORD got = 0;
        if (!ReadConsoleInputW(in_, records, std::min<DWORD>(available, 128), &got)) return;
        for (DWORD i = 0; i < got; ++i) {
            if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) signals.push_back(ConsoleSignal::resize);
            else if (records[i].EventType == KEY_EVENT) appendKey(records[i].Event.KeyEvent, bytes);
        }
    }

    void suspend() override {}  // no job control on Windows

private:
    void appendKey(const KEY_EVENT_RECORD& key, std::string& bytes) {
        if (!key.bKeyDown) return;
        const bool shift = key.dwControlKeyState & SHIFT_PRESSED;
        const bool alt = key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED);
        std::string one;
        if (const char* sequence = sequenceFor(key.wVirtualKeyCode, shift)) {
            one = sequence;
        } else if (wchar_t c = key.uChar.UnicodeChar) {
            if (c >= 0xD800 && c <= 0xDBFF) {  // the first half of a pair: the second follows
                highSurrogate_ = c;
                return;
            }
            if (c >= 0xDC00 && c <= 0xDFFF && highSurrogate_) {
                const wchar_t pair[] = {highSurrogate_, c};
                one = utf8(pair, 2);
            } else {
                one = utf8(&c, 1);
            }
            highSurrogate_ = 0;
        } else {
            return;  // a modifier alone
        }
        if (alt && one.size() == 1) one.insert(one.begin(), '\x1b');
        for (WORD n = 0; n < std::max<WORD>(key.wRepeatCount, 1); ++n) bytes += one;
    }

    HANDLE in_, out_;
    bool alt_;
    DWORD savedIn_ = 0, savedOut_ = 0;
    UINT savedCodePage_ = CP_UTF8;
    bool active_ = false;
    wchar_t highSurrogate_ = 0;
    std::unique_ptr<ClassicScreen> screen_;
    std::unique_ptr<VtReader> reader_;
};

}  // namespace

// The C library also calls the NUL device a terminal; only a console is one here.
bool isTerminal(int fd) {
    DWORD mode = 0;
    HANDLE h = GetStdHandle(fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    return fd >= 0 && fd <= 2 && GetConsoleMode(h, &mode);
}

std::unique_ptr<Console> Console::open(int, int, bool altScreen, std::string& error) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(in, &mode) || !GetConsoleMode(out, &mode)) {
        error = "standard input and output must be a terminal";
        return nullptr;
    }
    return std::make_unique<WindowsConsole>(in, out, altScreen);
}

}  // namespace termui
