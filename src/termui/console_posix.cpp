/*
 * Implements the console on a POSIX terminal. Signal handlers write each caught signal's number as
 * one byte into a pipe, and wait() polls the terminal and the pipe's read end together, so a
 * signal wakes a waiting program just as a key does. open() checks both descriptors and creates
 * the pipe before the console is built; the constructor installs the handlers, and the destructor
 * restores the terminal, resets the handlers to their defaults and closes the pipe. enter() saves
 * the terminal settings and switches to raw mode, and leave() restores them only after a
 * successful enter().
 */
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "termui/console.h"

namespace termui {

namespace {

// open() fills this pair and the destructor closes it and resets it to -1; the handlers and wait()
// reach it only through this global.
int signalPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGWINCH, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGINT};

// Only write() runs inside the handler, since it is async-signal-safe; a failed write cannot be
// reported from here, so its result is dropped.
void onSignal(int sig) {
    unsigned char c = static_cast<unsigned char>(sig);
    ssize_t ignored = ::write(signalPipe[1], &c, 1);
    (void)ignored;
}

void catchSignal(int sig, void (*handler)(int)) {
    // A zeroed sigaction has an empty mask and no SA_RESTART, so a signal interrupts a pending
    // write with EINTR, which write() retries.
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigaction(sig, &sa, nullptr);
}

ConsoleSignal consoleSignal(int sig) {
    switch (sig) {
        case SIGINT: return ConsoleSignal::interrupt;
        case SIGTSTP: return ConsoleSignal::suspend;
        case SIGCONT: return ConsoleSignal::resume;
        case SIGWINCH: return ConsoleSignal::resize;
        // SIGTERM, SIGHUP and any other caught signal all become terminate.
        default: return ConsoleSignal::terminate;
    }
}

// Raw mode and the alternate screen on a POSIX terminal; signals arrive through a pipe that the
// handlers write their numbers to.
class PosixConsole final : public Console {
public:
    PosixConsole(int in, int out, bool alt) : in_(in), out_(out), alt_(alt) {
        for (int sig : kSignals) catchSignal(sig, onSignal);
    }
    ~PosixConsole() override {
        leave();
        for (int sig : kSignals) catchSignal(sig, SIG_DFL);
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }

    void enter() override {
        // suspend() set SIGTSTP back to its default before stopping, so entering again after a
        // resume must catch it again.
        catchSignal(SIGTSTP, onSignal);
        // When the settings cannot be read, nothing changes and active_ stays false, so leave()
        // does nothing later.
        if (tcgetattr(in_, &saved_) != 0) return;
        termios raw = saved_;
        raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
        raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        raw.c_cflag |= CS8;
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
        // VMIN and VTIME of 0 make read() return at once with whatever is there; wait() reads only
        // after poll reports input.
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        tcsetattr(in_, TCSAFLUSH, &raw);
        // Switches to the alternate screen if asked, hides the cursor, turns on bracketed paste
        // for decodeKeys, then clears the screen and homes the cursor.
        write(std::string(alt_ ? "\x1b[?1049h" : "") + "\x1b[?25l\x1b[?2004h\x1b[2J\x1b[H");
        active_ = true;
    }

    void leave() override {
        if (!active_) return;
        // Without the alternate screen, "\r\n" puts the shell prompt on a fresh line below the
        // program's output.
        write(std::string("\x1b[0m\x1b[?2004l\x1b[?25h") + (alt_ ? "\x1b[?1049l" : "\r\n"));
        tcsetattr(in_, TCSAFLUSH, &saved_);
        active_ = false;
    }

    void write(const std::string& s) override {
        // Loops over partial writes; any error other than EINTR drops the rest silently.
        for (size_t off = 0; off < s.size();) {
            ssize_t n = ::write(out_, s.data() + off, s.size() - off);
            if (n < 0) {
                if (errno == EINTR) continue;
                return;
            }
            off += static_cast<size_t>(n);
        }
    }

    WindowSizeMsg size() override {
        winsize ws{};
        // A zero width or a failed query gives 80x24.
        if (ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return {ws.ws_col, ws.ws_row};
        return {80, 24};
    }

    void wait(std::chrono::milliseconds wait, std::string& bytes, std::vector<ConsoleSignal>& signals) override {
        pollfd fds[2] = {{in_, POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
        // A timeout or a poll error returns with nothing added.
        if (poll(fds, 2, static_cast<int>(wait.count())) <= 0) return;
        if (fds[1].revents & POLLIN) {
            unsigned char sig = 0;
            // One signal byte is read per call; any others stay in the pipe and make the next poll
            // return at once.
            if (::read(signalPipe[0], &sig, 1) == 1) signals.push_back(consoleSignal(sig));
        }
        if (fds[0].revents & POLLIN) {
            char buf[4096];
            // A key sequence split across reads is joined again by decodeKeys through its pending
            // bytes.
            ssize_t n = ::read(in_, buf, sizeof buf);
            if (n > 0) bytes.append(buf, static_cast<size_t>(n));
        }
    }

    // Raw mode turns ctrl+z into a key: the terminal is restored and the process stops as the
    // shell expects; SIGCONT brings it back (the runtime then enters and redraws).
    void suspend() override {
        leave();
        // With SIGTSTP back at its default, raise() really stops the process instead of writing to
        // the pipe; it returns once SIGCONT resumes it.
        signal(SIGTSTP, SIG_DFL);
        raise(SIGTSTP);
    }

private:
    int in_, out_;
    bool alt_;
    termios saved_{};
    bool active_ = false;
};

}  // namespace

bool isTerminal(int fd) { return ::isatty(fd) != 0; }

std::unique_ptr<Console> Console::open(int inputFd, int outputFd, bool altScreen, std::string& error) {
    if (!::isatty(inputFd) || !::isatty(outputFd)) {
        error = "standard input and output must be a terminal";
        return nullptr;
    }
    // The pipe is created only after both descriptors are known to be terminals.
    if (pipe(signalPipe) != 0) {
        error = "cannot create the signal pipe";
        return nullptr;
    }
    return std::make_unique<PosixConsole>(inputFd, outputFd, altScreen);
}

}  // namespace termui
