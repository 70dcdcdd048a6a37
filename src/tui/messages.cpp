#include "tui/messages.h"

namespace fh::tui {

void ReportCollector::add(std::string_view text) {
    std::lock_guard lock(mu_);
    partial_ += text;
    size_t start = 0;
    for (size_t nl = partial_.find('\n'); nl != std::string::npos; nl = partial_.find('\n', start)) {
        std::string_view line(partial_.data() + start, nl - start);
        // Kept without the indentation of the batch layout; blank lines are dropped.
        if (size_t first = line.find_first_not_of(" \t\r"); first != std::string_view::npos)
            lines_.emplace_back(line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
        start = nl + 1;
    }
    partial_.erase(0, start);
    changed_.notify_all();
}

void ReportCollector::close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    changed_.notify_all();
}

termui::Cmd ReportCollector::listen(std::shared_ptr<ReportCollector> collector) {
    return [collector]() -> termui::Msg {
        std::unique_lock lock(collector->mu_);
        collector->changed_.wait(lock, [&] { return collector->closed_ || collector->delivered_ < collector->lines_.size(); });
        reportLinesMsg msg;
        msg.lines.assign(collector->lines_.begin() + static_cast<std::ptrdiff_t>(collector->delivered_), collector->lines_.end());
        collector->delivered_ = collector->lines_.size();
        msg.closed = collector->closed_;
        return msg;
    };
}

std::vector<std::string> ReportCollector::all() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out = lines_;
    if (partial_.find_first_not_of(" \t\r") != std::string::npos) out.push_back(partial_);
    return out;
}

}  // namespace fh::tui
