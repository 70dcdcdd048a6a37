/*
 * Drives the first-run dialogue as a chain of steps (tutorial, browser login, location pick,
 * equipment pick), each reading one answer line from the given input and writing prompts to the
 * given output. The token from the login goes into a throwaway Config so the location and
 * equipment fetches can reach the server, which is why the steps run in this order. Numbered
 * answers go through parseSelection, and select turns the number into a pointer into the fetched
 * list. config.json is written only after both picks succeed, carrying over the stored
 * TutorialShown flag.
 */
#include "cli/wizard.h"

#include <charconv>
#include <cstdio>
#include <ostream>

#include "api/auth.h"
#include "api/records.h"
#include "config/settings.h"
#include "core/build_info.h"
#include "core/config.h"
#include "core/line_input.h"
#include "core/text.h"
#include "core/time.h"

namespace fh {

namespace {

constexpr size_t kBoxWidth = 64;

// Centres text in the 62 inner columns; 20 characters give 21 spaces each side, 21 characters give
// 20 left and 21 right.
std::string boxLine(std::string_view text) {
    size_t inner = kBoxWidth - 2;
    size_t left = (inner - text.size()) / 2;
    return "|" + std::string(left, ' ') + std::string(text) + std::string(inner - left - text.size(), ' ') + "|\n";
}

// Built from the same width as boxLine, so the box edges line up.
std::string boxRule() { return "+" + std::string(kBoxWidth - 2, '-') + "+\n"; }

// An answer line; end of input reads as an empty answer.
std::string readAnswer(std::istream& in) { return readInputLine(in).text; }

template <typename Record>
Result<const Record*> select(const std::vector<Record>& records, const char* what, std::istream& in,
                             std::ostream& out) {
    out << "\nSelect " << what << " number: ";
    out.flush();
    // The trimmed answer is kept for the error message.
    std::string answer(trimSpace(readAnswer(in)));
    // Choices are 1-based, hence the minus one below; with an empty list every answer is rejected.
    auto choice = parseSelection(answer, records.size());
    if (!choice) return fail(std::string("invalid ") + what + " selection: " + answer);
    // Points into the caller's vector, so the steps copy the record out before that vector goes
    // away.
    return &records[*choice - 1];
}

std::string locationLine(size_t number, const Location& l) {
    std::string detail = l.Description;
    // Without a description the coordinates are shown to four decimals, e.g. "Lat: 51.4779, Lon:
    // -0.0015".
    if (detail.empty()) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "Lat: %.4f, Lon: %.4f", l.Latitude, l.Longitude);
        detail = buf;
    }
    // Server-supplied text passes through terminalSafe before reaching the terminal.
    return "  " + std::to_string(number) + ". " + terminalSafe(l.Name) + " - " + terminalSafe(detail) + "\n";
}

// Step 1: the tutorial unless the stored defaults say it was switched off.
void tutorialStep(std::istream& in, std::ostream& out) {
    // A missing or unreadable config shows the tutorial.
    auto stored = loadBatchConfig();
    if (stored && *stored && (*stored)->TutorialShown) return;
    printTutorial(out);
    out << "Press Enter to continue (or type 'skip' to skip tutorial permanently): ";
    out.flush();
    // Any other answer, including an empty one or end of input, just continues, and the tutorial
    // shows again on the next run.
    if (toLowerAscii(trimSpace(readAnswer(in))) == "skip") {
        // Written at once, so the opt-out survives even if a later step fails.
        markTutorialShown();
        out << "Tutorial will not be shown on future runs.\n";
    }
}

Result<std::string> loginStep(const std::string& address, bool insecure, std::istream& in, std::ostream& out) {
    out << "\n=== Step 1: Authentication ===\n"
           "You need to log in to Corvane to use this tool.\n"
           "A browser window will open for you to authenticate.\n\n"
           "Press Enter to open browser... ";
    out.flush();
    // The answer is ignored; this only waits for Enter.
    readAnswer(in);
    auto token = browserLogin(address, insecure);
    // Flushes C stdio so anything written there comes out before the next message on `out`.
    std::fflush(stdout);
    if (!token) return failWrap("authentication failed: ", token.error());
    out << "Authentication successful!\n";
    return token;
}

Result<Location> locationStep(const Config& session, std::istream& in, std::ostream& out) {
    out << "\n=== Step 2: Default Location ===\n"
           "Select your default observing location.\n"
           "(You can override this per-upload with -location-id or -location-name)\n\n";
    auto locations = fetchLocations(session);
    if (!locations) return failWrap("failed to fetch locations: ", locations.error());
    // An empty list fails here, because no number could then be picked.
    if (locations->empty())
        return fail("no locations found on the server. Please create a location in the web app first");
    for (size_t i = 0; i < locations->size(); ++i) out << locationLine(i + 1, (*locations)[i]);
    auto chosen = select(*locations, "location", in, out);
    if (!chosen) return fail(chosen.error());
    out << "Selected: " << terminalSafe((*chosen)->Name) << "\n\n";
    // Copies the record out of the fetched list before it is destroyed.
    return **chosen;
}

Result<Equipment> equipmentStep(const Config& session, std::istream& in, std::ostream& out) {
    out << "=== Step 3: Default Equipment ===\n"
           "Select your default equipment setup.\n"
           "(You can override this per-upload with -equipment-id or -equipment-name)\n\n";
    auto equipment = fetchEquipment(session);
    if (!equipment) return failWrap("failed to fetch equipment: ", equipment.error());
    if (equipment->empty())
        return fail("no equipment found on the server. Please create equipment in the web app first");
    for (size_t i = 0; i < equipment->size(); ++i) {
        const Equipment& e = (*equipment)[i];
        out << "  " << i + 1 << ". " << terminalSafe(e.Name) << " (" << terminalSafe(e.Telescope) << " / "
            << terminalSafe(e.Camera) << ")\n";
    }
    auto chosen = select(*equipment, "equipment", in, out);
    if (!chosen) return fail(chosen.error());
    out << "Selected: " << terminalSafe((*chosen)->Name) << "\n";
    return **chosen;
}

}  // namespace

// Examples with count 5: " 3 " and "+3" give 3; "++3", "-1", "0", "6" and "3x" give nothing.
std::optional<size_t> parseSelection(std::string_view answer, size_t count) {
    answer = trimSpace(answer);
    // One leading plus is allowed; a second one is caught by the next check.
    if (!answer.empty() && answer.front() == '+') answer.remove_prefix(1);
    if (answer.empty() || answer.front() == '+' || answer.front() == '-') return std::nullopt;
    size_t value = 0;
    // A number too large for size_t sets ec and is rejected.
    auto [end, ec] = std::from_chars(answer.data(), answer.data() + answer.size(), value);
    // Trailing characters after the digits make the whole answer invalid.
    if (ec != std::errc() || end != answer.data() + answer.size()) return std::nullopt;
    if (value < 1 || value > count) return std::nullopt;
    return value;
}

void printTutorial(std::ostream& out) {
    out << "\n"
        << boxRule() << boxLine(std::string("framehaul v") + build::appVersion)
        << boxLine("Corvane Batch FITS Upload Tool") << boxRule()
        << "\n"
           "Welcome! This tool uploads FITS astrophotography frame metadata\n"
           "to your Corvane account.\n"
           "\n"
           "How it works:\n"
           "  1. Point it at a directory containing FITS files\n"
           "  2. It scans and groups files by target object\n"
           "  3. Uploads metadata (not the actual images) to the server\n"
           "  4. Optionally enriches data with NINA session metadata\n"
           "\n"
           "Features:\n"
           "  - Automatic FITS header parsing\n"
           "  - NINA ImageMetaData.json enrichment\n"
           "  - Native star detection (HFR, FWHM, eccentricity)\n"
           "  - Multi-threaded uploads\n"
           "  - Interactive TUI mode (with -tui flag)\n"
           "\n"
           "Quick start after setup:\n"
           "  framehaul /path/to/your/fits/files\n"
           "  framehaul -dir \"/data/2024-*\" -metadata-dir /data/nina/\n"
           "  framehaul -tui /path/to/fits\n";
}

void markTutorialShown() {
    // Reads the stored record first so every other field survives this write.
    BatchUploadConfig record;
    if (auto stored = loadBatchConfig(); stored && *stored) record = **stored;
    record.TutorialShown = true;
    (void)saveBatchConfig(record);
}

Status runWizard(const std::string& address, bool insecureSkipVerify, std::istream& in, std::ostream& out) {
    std::string base = address;
    if (base.ends_with('/')) base.pop_back();

    tutorialStep(in, out);
    auto token = loginStep(base, insecureSkipVerify, in, out);
    if (!token) return fail(token.error());

    // The session carries only address, token and TLS setting, which is all the fetches use.
    Config session;
    session.BaseURL = base;
    session.Token = *token;
    session.InsecureSkipVerify = insecureSkipVerify;
    auto location = locationStep(session, in, out);
    if (!location) return fail(location.error());
    auto equipment = equipmentStep(session, in, out);
    if (!equipment) return fail(equipment.error());

    BatchUploadConfig record;
    // The new record starts empty, keeping just the stored TutorialShown so an earlier "skip" is
    // not lost; fields such as the NINA folder are not carried over.
    if (auto stored = loadBatchConfig(); stored && *stored) record.TutorialShown = (*stored)->TutorialShown;
    record.LocationID = location->ID;
    record.LocationName = location->Name;
    record.EquipmentID = equipment->ID;
    record.EquipmentName = equipment->Name;
    record.LastUsed = nowRFC3339();
    if (auto ok = saveBatchConfig(record); !ok) return failWrap("failed to save config: ", ok.error());

    // If the path lookup fails, the message shows an empty path.
    auto path = getConfigFilePath();
    out << "\n=== Setup Complete! ===\n"
        << "Config saved to: " << (path ? *path : std::string()) << "\n"
        << "\n"
           "You can now run:\n"
           "  framehaul /path/to/fits/directory\n"
           "  framehaul -dir /path/to/fits -metadata-dir /path/to/nina\n"
           "  framehaul -tui /path/to/fits\n";
    out.flush();
    return {};
}

}  // namespace fh
