#include "termui/program.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "termui/console.h"
#include "termui/text.h"

namespace termui {

namespace {

// The message queue of the update loop.
class Inbox {
public:
    void push(Msg m) {
        std::lock_guard lock(mu_);
        items_.push_back(std::move(m));
        cv_.notify_one();
    }
    bool popFor(Msg& out, std::chrono::milliseconds wait) {
        std::unique_lock lock(mu_);
        if (!cv_.wait_for(lock, wait, [&] { return !items_.empty(); })) return false;
        out = std::move(items_.front());
        items_.pop_front();
        return true;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Msg> items_;
};

// The timer of the Tick commands: one thread keeps every pending tick in deadline order and
// delivers each when it is due.
class Timer {
public:
    explicit Timer(Inbox& inbox)
        : thread_([this, &inbox](std::stop_token stop) {
              std::unique_lock lock(mu_);
              while (!stop.stop_requested()) {
                  if (due_.empty()) {
                      cv_.wait(lock, stop, [&] { return !due_.empty(); });
                      continue;
                  }
                  auto first = due_.begin();
                  if (const auto when = first->first; std::chrono::steady_clock::now() < when) {
                      // Woken early only by a tick due sooner.
                      cv_.wait_until(lock, stop, when, [&] { return !due_.empty() && due_.begin()->first < when; });
                      continue;
                  }
                  auto fire = std::move(first->second);
                  due_.erase(first);
                  lock.unlock();
                  inbox.push(fire(std::chrono::steady_clock::now()));
                  lock.lock();
              }
          }) {}
    void add(const TickRequest& t) {
        std::lock_guard lock(mu_);
        due_.emplace(std::chrono::steady_clock::now() + t.delay, t.fire);
        cv_.notify_all();
    }
    void stop() {
        thread_.request_stop();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::mutex mu_;
    std::condition_variable_any cv_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<Msg(std::chrono::steady_clock::time_point)>> due_;
    std::jthread thread_;
};

// A command whose background task threw: the program ends with this text, terminal restored.
struct commandFailedMsg {
    std::string what;
};

// The threads commands run on. A command may block for long (a scan, an upload), so a new
// thread is started whenever none is idle; finished threads wait for the next command. The
// state is shared with the threads, so one still running after the program gave up on it
// touches nothing that is gone.
class CommandPool {
public:
    explicit CommandPool(std::function<void(Msg)> deliver) : state_(std::make_shared<State>()) {
        state_->deliver = std::move(deliver);
    }
    ~CommandPool() { stop(std::chrono::milliseconds(0)); }

    void submit(Cmd cmd) {
        std::lock_guard lock(state_->mu);
        if (state_->stopping) return;
        state_->queue.push_back(std::move(cmd));
        // Every waiting command needs a thread of its own: an idle thread takes one each.
        if (state_->queue.size() > static_cast<size_t>(state_->idle)) threads_.emplace_back(work, state_);
        else state_->wake.notify_one();
    }
    // Drops the commands not started, drops the messages of those still running, and waits up
    // to `wait` for them. True when none was left running.
    bool stop(std::chrono::milliseconds wait) {
        bool ended;
        {
            std::unique_lock lock(state_->mu);
            state_->stopping = true;
            state_->queue.clear();
            state_->wake.notify_all();
            ended = state_->finished.wait_for(lock, wait, [&] { return state_->busy == 0; });
        }
        for (auto& t : threads_) {
            if (ended) t.join();
            else t.detach();
        }
        threads_.clear();
        return ended;
    }

private:
    struct State {
        std::mutex mu;
        std::condition_variable wake, finished;
        std::deque<Cmd> queue;
        int idle = 0, busy = 0;
        bool stopping = false;
        std::function<void(Msg)> deliver;
    };
    static void work(std::shared_ptr<State> st) {
        std::unique_lock lock(st->mu);
        while (true) {
            ++st->idle;
            st->wake.wait(lock, [&] { return st->stopping || !st->queue.empty(); });
            --st->idle;
            if (st->stopping) return;
            Cmd cmd = std::move(st->queue.front());
            st->queue.pop_front();
            ++st->busy;
            lock.unlock();
            Msg m;
            try {
                m = cmd();
            } catch (const std::exception& e) {
                m = commandFailedMsg{e.what()};
            } catch (...) {
                m = commandFailedMsg{"unknown exception"};
            }
            lock.lock();
            if (!st->stopping) st->deliver(std::move(m));
            --st->busy;
            st->finished.notify_all();
        }
    }
    std::shared_ptr<State> state_;
    std::vector<std::thread> threads_;
};

// A signal as the loop sees it: its own type, so no message of the model is taken for one.
struct signalMsg {
    ConsoleSignal sig;
};

}  // namespace

Cmd Batch(std::vector<Cmd> cmds) {
    return [cmds = std::move(cmds)]() -> Msg { return BatchMsg{cmds}; };
}

Cmd Quit() {
    return []() -> Msg { return QuitMsg{}; };
}

Cmd WindowSize() {
    return []() -> Msg { return windowSizeRequest{}; };
}

Cmd Tick(std::chrono::milliseconds d, std::function<Msg(std::chrono::steady_clock::time_point)> fn) {
    return [d, fn = std::move(fn)]() -> Msg { return TickRequest{d, fn}; };
}

std::string Renderer::frame(const std::string& view, int width, int height) {
    std::vector<std::string> lines = splitLines(view);
    if (static_cast<int>(lines.size()) > height) lines.resize(static_cast<size_t>(height));
    for (auto& l : lines)
        if (displayWidth(l) > width) l = truncateWidth(l, width);
    std::string out;
    const size_t rows = std::max(lines.size(), previous_.size());
    for (size_t i = 0; i < rows; ++i) {
        const std::string now = i < lines.size() ? lines[i] : "";
        if (i < previous_.size() && previous_[i] == now) continue;
        out += "\x1b[" + std::to_string(i + 1) + ";1H" + now + "\x1b[0m\x1b[K";
    }
    previous_ = lines;
    return out;
}

Program::Program(Model& model, ProgramOptions options) : model_(model), options_(options) {}

std::string Program::Run() {
    // Raw mode needs a terminal to read keys from and one to draw on.
    std::string openError;
    auto console = Console::open(options_.inputFd, options_.outputFd, options_.altScreen, openError);
    if (!console) return openError;
    Console& terminal = *console;
    terminal.enter();
    // Shared with command threads, which may outlive this call (one the end gave up on).
    auto inboxOwner = std::make_shared<Inbox>();
    Inbox& inbox = *inboxOwner;
    Timer timer(inbox);
    CommandPool commands([inboxOwner](Msg m) { inboxOwner->push(std::move(m)); });
    auto runCmd = [&](const Cmd& cmd) {
        if (cmd) commands.submit(cmd);
    };

    // Input and signals.
    std::jthread reader([&](std::stop_token stop) {
        std::string pending, bytes;
        std::vector<ConsoleSignal> signals;
        while (!stop.stop_requested()) {
            bytes.clear();
            signals.clear();
            terminal.wait(pending.empty() ? std::chrono::milliseconds(50) : options_.escTimeout, bytes, signals);
            for (ConsoleSignal sig : signals) inbox.push(signalMsg{sig});
            if (!bytes.empty()) {
                for (auto& k : decodeKeys(bytes, pending)) inbox.push(k);
            } else if (signals.empty() && !pending.empty()) {
                for (auto& k : flushPending(pending)) inbox.push(k);
            }
        }
    });

    Renderer renderer;
    WindowSizeMsg size = terminal.size();
    std::string error;
    try {
        runCmd(model_.Init());
        inbox.push(size);
        bool dirty = true;
        auto lastPaint = std::chrono::steady_clock::now() - options_.frameInterval;
        while (true) {
            Msg msg;
            bool got = inbox.popFor(msg, options_.frameInterval);
            if (got) {
                if (msg.type() == typeid(QuitMsg)) break;
                if (auto* failed = std::any_cast<commandFailedMsg>(&msg)) {
                    error = "command failed: " + failed->what;
                    break;
                }
                if (auto* b = std::any_cast<BatchMsg>(&msg)) {
                    for (auto& c : b->cmds) runCmd(c);
                    continue;
                }
                if (auto* t = std::any_cast<TickRequest>(&msg)) {
                    timer.add(*t);
                    continue;
                }
                // Raw mode turns ctrl+z into a key: suspend as the shell expects, and come back
                // redrawn on SIGCONT.
                if (auto* k = std::any_cast<KeyMsg>(&msg); k && k->key == "ctrl+z") {
                    terminal.suspend();
                    continue;
                }
                if (msg.type() == typeid(windowSizeRequest)) {
                    inbox.push(terminal.size());
                    continue;
                }
                if (auto* caught = std::any_cast<signalMsg>(&msg)) {
                    const ConsoleSignal sig = caught->sig;
                    // Raw mode delivers ctrl+c as a key; a real interrupt quits, as an end does.
                    if (sig == ConsoleSignal::terminate || sig == ConsoleSignal::interrupt) break;
                    if (sig == ConsoleSignal::suspend) {
                        terminal.suspend();
                        continue;
                    }
                    if (sig == ConsoleSignal::resume) {
                        terminal.enter();
                        renderer.invalidate();
                        dirty = true;
                        continue;
                    }
                    size = terminal.size();
                    renderer.invalidate();
                    terminal.write("\x1b[2J");
                    msg = size;
                }
                if (auto* ws = std::any_cast<WindowSizeMsg>(&msg)) size = *ws;
                runCmd(model_.Update(msg));
                dirty = true;
            }
            auto now = std::chrono::steady_clock::now();
            if (dirty && now - lastPaint >= options_.frameInterval) {
                terminal.write(renderer.frame(model_.View(), size.Width, size.Height));
                lastPaint = now;
                dirty = false;
            }
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    timer.stop();
    reader.request_stop();
    reader.join();
    terminal.leave();
    // The model cancels its long work, then the commands get a moment to end.
    try {
        model_.Stop();
    } catch (const std::exception& e) {
        if (error.empty()) error = e.what();
    }
    commandsEnded_ = commands.stop(options_.stopWait);
    console.reset();
    return error;
}

}  // namespace termui
