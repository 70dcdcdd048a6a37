// What the layers below tell while the interface owns the screen (scan warnings, a worker's
// star-measurement warning, "Preferences saved"): kept as messages instead of being drawn behind
// the interface's back, handed to the model and printed once the interface has closed.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/events.h"
#include "termui/program.h"

namespace fh::tui {

// New message lines; `closed` when no more will come.
struct reportLinesMsg {
    std::vector<std::string> lines;
    bool closed = false;
};

// The interface's line for an event worth showing; nothing for progress and other facts the
// screens show themselves.
std::optional<std::string> messageFor(const events::Event& event);

class ReportCollector : public EventSink {
public:
    void on(const events::Event& event) override;
    // Keeps one message line.
    void add(std::string line);
    // Ends the listening command; later lines are still kept for printing.
    void close();
    // Waits for new lines (or the close) and delivers them.
    [[nodiscard]] static termui::Cmd listen(std::shared_ptr<ReportCollector> collector);
    // Every line kept so far.
    [[nodiscard]] std::vector<std::string> all() const;

private:
    mutable std::mutex mu_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    size_t delivered_ = 0;
    bool closed_ = false;
};

}  // namespace fh::tui
