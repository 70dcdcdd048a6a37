// The terminal as the runtime needs it, whatever the system: raw keys in, escape sequences out,
// its size, and the signals that end, pause or resize a full-screen program. POSIX terminals
// and the Windows console each implement it in a file of their own.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "termui/program.h"

namespace termui {

enum class ConsoleSignal { interrupt, terminate, suspend, resume, resize };

class Console {
public:
    // The console on these descriptors; none, with `error` set, when they are not a terminal.
    static std::unique_ptr<Console> open(int inputFd, int outputFd, bool altScreen, std::string& error);
    virtual ~Console() = default;

    // Raw input and the program's screen; leave() restores the terminal (idempotent).
    virtual void enter() = 0;
    virtual void leave() = 0;
    virtual void write(const std::string& bytes) = 0;
    virtual WindowSizeMsg size() = 0;
    // Waits up to `wait` for keys (as the bytes a terminal sends for them) and signals.
    virtual void wait(std::chrono::milliseconds wait, std::string& bytes, std::vector<ConsoleSignal>& signals) = 0;
    // Stops the process the way a shell's job control expects; it returns when resumed.
    virtual void suspend() = 0;
};

}  // namespace termui
