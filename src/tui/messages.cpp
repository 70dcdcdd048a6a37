/*
 * Turns scan and worker events into the interface's warning lines and keeps them behind a mutex. A
 * listening command waits for new lines and hands each batch to the model, and all lines stay
 * available for printing later.
 */
#include "core/paths.h"
#include "tui/messages.h"

namespace fh::tui {

namespace {

using namespace events;

// Has one overload for each event worth a line; the template catches every other event type and
// gives nothing.
struct Words {
    std::optional<std::string> operator()(const PathUnreadable& e) const {
        return "Warning: Error accessing " + e.path + ": " + e.error;
    }
    std::optional<std::string> operator()(const FilePatternInvalid& e) const {
        return "Warning: Invalid pattern " + e.pattern + ": " + e.error;
    }
    std::optional<std::string> operator()(const FolderPatternInvalid& e) const {
        return "Warning: Invalid glob pattern '" + e.pattern + "': " + e.error;
    }
    std::optional<std::string> operator()(const NoFolderMatches& e) const {
        return "Warning: No directories found matching pattern: " + e.pattern;
    }
    std::optional<std::string> operator()(const FoldersToScan& e) const {
        // A scan list gives a warning only when it holds no folders.
        if (!e.folders.empty()) return std::nullopt;
        return "Warning: No directories found to scan";
    }
    std::optional<std::string> operator()(const FileUnreadable& e) const {
        return "Warning: Failed to read " + e.path + ": " + e.error;
    }
    std::optional<std::string> operator()(const SidecarFileFailed& e) const {
        return "Warning: failed to load " + baseName(e.file) + ": " + e.error;
    }
    std::optional<std::string> operator()(const StarDetectWarning& e) const {
        return "[worker " + std::to_string(e.worker) + "] star-detect warning: " + e.error;
    }
    std::optional<std::string> operator()(const GroupRenamed& e) const {
        return "Renamed: '" + e.from + "' -> '" + e.to + "'";
    }
    std::optional<std::string> operator()(const PreferencesSaved& e) const { return "Preferences saved to: " + e.path; }
    template <typename Other>
    std::optional<std::string> operator()(const Other&) const {
        return std::nullopt;
    }
};

}  // namespace

std::optional<std::string> messageFor(const events::Event& event) { return std::visit(Words{}, event); }

void ReportCollector::on(const events::Event& event) {
    if (auto line = messageFor(event)) add(std::move(*line));
}

void ReportCollector::add(std::string line) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(line));
    // Wakes a listen command that may be waiting for lines.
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
        // delivered_ counts lines already sent. For example, with 5 lines and 3 sent, this sends 2
        // and sets delivered_ to 5. Once closed, each later run returns at once.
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
    // Returns a copy taken under the lock, including lines already delivered.
    return lines_;
}

}  // namespace fh::tui
