// The first two screens: the scan and server fetch in progress, then the question about NINA
// sidecar files and the folder entry.
#include "core/text.h"
#include "scan/rename.h"
#include "tui/model.h"
#include "tui/styles.h"

namespace fh::tui {

namespace {

// Reads the folder's sidecar files into indexes of their own: nothing shared is written while
// the interface runs.
termui::Cmd loadSidecarsCmd(const std::string& folder) {
    // The lambda owns its copy of the folder and answers with one metadataLoadedMsg that holds
    // either the new indexes or the read error.
    return [folder]() -> termui::Msg {
        metadataLoadedMsg msg;
        auto loaded = readMetadataIndexes(folder);
        if (loaded) msg.indexes = std::make_shared<const NinaIndexes>(std::move(*loaded));
        else msg.err = loaded.error();
        return msg;
    };
}

}  // namespace

termui::Cmd tuiModel::updateScanning(const termui::Msg& msg) {
    // The scan's answer and the server's answer can arrive in either order. Each sets its own flag
    // and moves on only when the other has already arrived, so transitionAfterScan runs once.
    // Example: the server data comes first and only sets apiDataReady; the later scan result then
    // makes the transition.
    if (const auto* scan = std::any_cast<scanCompleteMsg>(&msg)) {
        // A failed scan goes straight to the summary screen, even if the server data is still on
        // its way.
        if (scan->err) {
            uploadErr = scan->err;
            state = stateSummary;
            return {};
        }
        scanned = scan->groups;
        // Names are normalized before the frame filter, so the filter works on the merged groups
        // and renamedTargets records each merge.
        if (config.NormalizeNames) {
            auto [merged, renames] = normalizeGroupNames(scanned);
            scanned = std::move(merged);
            renamedTargets = std::move(renames);
        }
        applyFrameFilter();
        scanComplete = true;
        return apiDataReady ? transitionAfterScan() : termui::Cmd{};
    }
    if (const auto* api = std::any_cast<apiDataMsg>(&msg)) {
        if (api->err) {
            uploadErr = api->err;
            state = stateSummary;
            return {};
        }
        locations = api->locations;
        equipment = api->equipment;
        savedPrefs = api->prefs;
        apiDataReady = true;
        return scanComplete ? transitionAfterScan() : termui::Cmd{};
    }
    // Every other message, such as the spinner's ticks, goes to the spinner.
    return spinner.Update(msg);
}

std::string tuiModel::viewScanning() const {
    std::string out = "\n" + renderTitle("Corvane Uploader", config.Username) + "\n\n";
    out += spinner.View() + " Scanning directory: " + highlightStyle().Render(config.Directory) + "\n\n";
    if (scanComplete) {
        // The count shown is of the groups left after the frame filter, not of every group the
        // scan found.
        out += successStyle().Render("  Found " + std::to_string(groups.size()) + " groups") + "\n";
        if (!apiDataReady) out += spinner.View() + " Fetching locations and equipment...\n";
    } else if (apiDataReady) {
        out += successStyle().Render("  API data loaded") + "\n\n";
    } else {
        out += "\n";
    }
    return out + dimStyle().Render("  Press Ctrl+C to quit");
}

termui::Cmd tuiModel::updateMetadataPrompt(const termui::Msg& msg) {
    // The load's answer is handled before any key check, whatever the phase.
    if (const auto* loaded = std::any_cast<metadataLoadedMsg>(&msg)) {
        sidecarPrompt.loading = false;
        if (loaded->indexes) nina = loaded->indexes;
        // Shown on the table rather than printed under the full-screen drawing.
        if (loaded->err) {
            uploadNotice = "Warning: " + loaded->err->message();
            // A failed load clears the folder, so a folder that did not load is not saved with the
            // preferences; the run goes on without indexes.
            sidecarPrompt.folder.clear();
        }
        // The prompt counts as answered even after a failure, so transitionAfterScan will not ask
        // again.
        sidecarPrompt.answered = true;
        return transitionToGroupsTable();
    }
    const auto* key = std::any_cast<termui::KeyMsg>(&msg);
    // Keys are ignored while a load runs; messages other than keys still reach the input.
    if (key && sidecarPrompt.loading) return {};  // one load at a time; its answer moves on
    if (sidecarPrompt.phase == 0) {
        if (!key) return {};
        // Only y or Y opens the folder input. n, N or enter skips, and every other key is ignored.
        if (key->key == "y" || key->key == "Y") {
            sidecarPrompt.phase = 1;
            sidecarPrompt.input.Focus();
            return sidecarPrompt.input.Blink();
        }
        if (key->key == "n" || key->key == "N" || key->key == "enter") return transitionToGroupsTable();
        return {};
    }
    // The folder keys are tried first, and any key they do not handle goes to the text input.
    if (auto cmd = sidecarFolderKeys().handle(*this, msg)) return *cmd;
    return sidecarPrompt.input.Update(msg);
}

// The sidecar folder's input; every other key goes to the text input.
const keyMap& sidecarFolderKeys() {
    static const keyMap keys{
        {.keys = {"enter"}, .label = "enter", .hint = "load",
         .action = [](tuiModel& m) {
             // Surrounding spaces are trimmed, so a blank or space-only entry skips loading and
             // goes straight to the table.
             std::string folder(trimSpace(m.sidecarPrompt.input.Value()));
             if (folder.empty()) return m.transitionToGroupsTable();
             // loading is set before the command is returned, so a second enter pressed before the
             // answer arrives is ignored.
             m.sidecarPrompt.loading = true;
             m.sidecarPrompt.folder = folder;
             return loadSidecarsCmd(folder);
         }},
        {.keys = {"esc"}, .label = "esc", .hint = "skip", .action = [](tuiModel& m) { return m.transitionToGroupsTable(); }},
    };
    return keys;
}

std::string tuiModel::viewMetadataPrompt() const {
    std::string out = "\n" + renderTitle("NINA Session Metadata", config.Username) + "\n\n";
    if (sidecarPrompt.phase == 0) {
        return out + "  Do you have NINA session metadata files?\n" + "  (ImageMetaData*.json / WeatherData*.json)\n\n" +
               "  " + highlightStyle().Render("y") + " = yes, enter folder path    " + highlightStyle().Render("n") +
               "/enter = skip\n";
    }
    out += "  Enter the path to the folder containing metadata files:\n";
    // The note appears whenever the saved preferences hold a folder, even if the user has since
    // edited the input.
    if (savedPrefs && !savedPrefs->MetadataDir.empty())
        out += dimStyle().Render("  (pre-filled from last session)") + "\n";
    out += "\n  " + sidecarPrompt.input.View() + "\n\n";
    // While a load runs, the hint line is replaced by a loading line.
    if (sidecarPrompt.loading) return out + dimStyle().Render("  Loading sidecar files...");
    return out + helpStyle().Render(sidecarFolderKeys().hintLine(*this));
}

}  // namespace fh::tui
