// The model/update/view runtime: one update loop owns the model; commands run in the
// background and each delivers exactly one message; the view is redrawn after updates,
// repainting only the lines that changed.
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "termui/keys.h"

namespace termui {

using Msg = std::any;
using Cmd = std::function<Msg()>;  // an empty function is "no command"

struct WindowSizeMsg {
    int Width = 0;
    int Height = 0;
};
struct QuitMsg {};
struct BatchMsg {
    std::vector<Cmd> cmds;
};
struct windowSizeRequest {};

// Runs the commands together; each delivers its own message.
Cmd Batch(std::vector<Cmd> cmds);
Cmd Quit();
// Asks the runtime for the window size (answered with a WindowSizeMsg).
Cmd WindowSize();
// After `d`, delivers fn(time of firing). The runtime's timer keeps the time; no thread waits.
Cmd Tick(std::chrono::milliseconds d, std::function<Msg(std::chrono::steady_clock::time_point)> fn);
// What a Tick command gives the runtime: when, and the message to make then.
struct TickRequest {
    std::chrono::milliseconds delay{0};
    std::function<Msg(std::chrono::steady_clock::time_point)> fire;
};

class Model {
public:
    virtual ~Model() = default;
    virtual Cmd Init() = 0;
    virtual Cmd Update(const Msg& msg) = 0;
    [[nodiscard]] virtual std::string View() const = 0;
    // Called once when the program ends, before it waits for the commands still running: a
    // model cancels its long work here.
    virtual void Stop() {}
};

struct ProgramOptions {
    bool altScreen = true;
    int inputFd = 0;
    int outputFd = 1;
    std::chrono::milliseconds frameInterval{16};  // at most ~60 repaints a second
    std::chrono::milliseconds escTimeout{50};    // how long a lone Esc waits for the rest of a sequence
    std::chrono::milliseconds stopWait{1000};    // how long the end waits for running commands
};

class Program {
public:
    Program(Model& model, ProgramOptions options = {});
    // Runs until a quit command, ctrl+c handling by the model, SIGTERM or SIGHUP. The terminal
    // is restored on every way out. Gives the error text, empty on success. Commands run on
    // threads the program owns; at the end the model is stopped and the commands still running
    // get `stopWait` to finish. Standard input and output must be a terminal.
    std::string Run();
    // After Run: false when a command was still running when the program gave up waiting (its
    // message is dropped; the caller should end the process without running static destructors).
    [[nodiscard]] bool CommandsEnded() const { return commandsEnded_; }

private:
    Model& model_;
    ProgramOptions options_;
    bool commandsEnded_ = true;
};

// Whether the descriptor (0, 1 or 2) is a terminal a full-screen program can run on.
[[nodiscard]] bool isTerminal(int fd);

// Draws a view onto a screen of the given size, repainting only the lines that differ from the
// previous frame. Used by Program; public for tests.
class Renderer {
public:
    // The bytes that turn the previous frame into this one.
    std::string frame(const std::string& view, int width, int height);
    void invalidate() { previous_.clear(); }

private:
    std::vector<std::string> previous_;
};

}  // namespace termui
