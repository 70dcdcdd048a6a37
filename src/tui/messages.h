// What the layers below report while the interface owns the screen (scan warnings, a worker's
// star-measurement warning, "Preferences saved"): kept instead of lost, handed to the model as
// messages and printed once the interface has closed.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "termui/program.h"

namespace fh::tui {

// New report lines; `closed` when no more will come.
struct reportLinesMsg {
    std::vector<std::string> lines;
    bool closed = false;
};

class ReportCollector {
public:
    // Takes report text as printed (pieces of lines included); keeps the non-empty lines.
    void add(std::string_view text);
    // Ends the listening command; later text is still kept for printing.
    void close();
    // Waits for new lines (or the close) and delivers them.
    [[nodiscard]] static termui::Cmd listen(std::shared_ptr<ReportCollector> collector);
    // Every line kept so far.
    [[nodiscard]] std::vector<std::string> all() const;

private:
    mutable std::mutex mu_;
    std::condition_variable changed_;
    std::string partial_;
    std::vector<std::string> lines_;
    size_t delivered_ = 0;
    bool closed_ = false;
};

}  // namespace fh::tui
