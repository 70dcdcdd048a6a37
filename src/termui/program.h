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
// After `d`, delivers fn(time of firing).
Cmd Tick(std::chrono::milliseconds d, std::function<Msg(std::chrono::steady_clock::time_point)> fn);

class Model {
public:
    virtual ~Model() = default;
    virtual Cmd Init() = 0;
    virtual Cmd Update(const Msg& msg) = 0;
    [[nodiscard]] virtual std::string View() const = 0;
};

struct ProgramOptions {
    bool altScreen = true;
    int inputFd = 0;
    int outputFd = 1;
    std::chrono::milliseconds frameInterval{16};  // at most ~60 repaints a second
    std::chrono::milliseconds escTimeout{50};    // how long a lone Esc waits for the rest of a sequence
};

class Program {
public:
    Program(Model& model, ProgramOptions options = {});
    // Runs until a quit command, ctrl+c handling by the model, SIGTERM or SIGHUP. The terminal
    // is restored on every way out. Gives the error text, empty on success.
    std::string Run();

private:
    Model& model_;
    ProgramOptions options_;
};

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
