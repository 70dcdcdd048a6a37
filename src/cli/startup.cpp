/*
 * Runs start-up in a fixed order: parse flags, copy them into a Config, pick the server, check the
 * star-detect mode and frame types, run the setup wizard when no config exists, fill gaps from
 * stored settings, log in, check for updates, then do one listing, the interactive mode or the
 * batch upload. useServerState runs before any settings file is touched, so every later load and
 * save lands in the chosen server's folder. Failures return a status instead of exiting: 2 for bad
 * flags, 1 for other errors, 0 otherwise. endAtOnce is the only state shared with mustEndAtOnce.
 */
#include "cli/startup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "api/auth.h"
#include "api/records.h"
#include "cli/batch_printer.h"
#include "cli/options.h"
#include "cli/stored_defaults.h"
#include "cli/wizard.h"
#include "config/settings.h"
#include "core/build_info.h"
#include "core/config.h"
#include "core/text.h"
#include "core/time.h"
#include "termui/program.h"
#include "tui/model.h"
#include "update/check.h"
#include "upload/batch.h"
#include "upload/star_detect.h"

namespace fh {

namespace {

// Set only after the interactive mode returns, and read by main once runMain is done.
bool endAtOnce = false;

// A fatal start-up error: one log line on standard error, status 1.
int fatal(const std::string& message) {
    // The message is made terminal-safe before printing, after a timestamp.
    std::fprintf(stderr, "%s %s\n", logTimestamp().c_str(), terminalSafe(message, true).c_str());
    return 1;
}

int fatal(std::string_view prefix, const Error& e) { return fatal(std::string(prefix) + e.message()); }

}  // namespace

int runMain(const std::string& programPath, const std::vector<std::string>& args) {
    // The batch words for whatever the layers below tell; the interactive mode puts its own
    // collector in front while it owns the screen.
    static BatchPrinter printer;
    ScopedEventSink printing(printer);
    Options o;
    FlagSet flags;
    defineOptions(flags, o);
    // Help prints usage to stderr and returns 0; a parse error prints the error and usage and
    // returns 2.
    switch (flags.parse(args)) {
        case FlagSet::Outcome::Ok: break;
        case FlagSet::Outcome::Help:
            std::fprintf(stderr, "Usage of %s:\n%s", programPath.c_str(), flags.defaults().c_str());
            return 0;
        case FlagSet::Outcome::Error:
            std::fprintf(stderr, "%s\nUsage of %s:\n%s", flags.error().c_str(), programPath.c_str(),
                         flags.defaults().c_str());
            return 2;
    }

    Config c;
    // hardware_concurrency may report 0 when unknown, so the max keeps at least one worker.
    c.WorkerThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    c.LocationID = o.locationID;
    c.LocationName = o.locationName;
    c.EquipmentID = o.equipmentID;
    c.EquipmentName = o.equipmentName;
    c.InsecureSkipVerify = o.insecureSkipVerify;
    c.MetadataDir = o.metadataDir;
    c.StarDetectMode = o.starDetect;
    c.NormalizeNames = o.normalizeNames;
    c.AllowEquipmentMismatch = o.allowEquipmentMismatch;
    c.TUIMode = o.tui;
    c.LocationRadiusKm = o.locationRadiusKm;

    // Checked before any server, file or network access, so -version works on a machine with no
    // settings.
    if (o.version) {
        std::printf("framehaul v%s\n", build::appVersion);
        return 0;
    }

    const std::string production = build::productionURL;
    auto base = resolveBaseURL(std::getenv(kServerEnv), production, build::betaURL);
    if (!base) return fatal(base.error().message());
    c.BaseURL = *base;
    // Must precede configExists, loadBatchConfig and the auth lookup, so each server keeps its own
    // settings folder.
    useServerState(c.BaseURL, production);
    if (c.BaseURL != production) std::printf("Server:     %s (%s is set)\n\n", c.BaseURL.c_str(), kServerEnv);

    c.Directory = joinFolders(o.dir, flags.positional());

    // FRAMEHAUL_SIMD is checked even when star detection is off; a bad value stops the run.
    if (auto level = useStarMeasurementLevel(std::getenv("FRAMEHAUL_SIMD")); !level) return fatal(level.error().message());
    // An empty mode means no measuring and skips the check.
    if (!c.StarDetectMode.empty() && std::ranges::find(kStarDetectModes, c.StarDetectMode) == kStarDetectModes.end()) {
        std::printf("Error: invalid -star-detect mode %s (must be 'overwrite' or 'fallback')\n",
                    quote(c.StarDetectMode).c_str());
        return 1;
    }
    // Parsed before the wizard and login so a bad value stops the run early; stored frame types
    // may still replace it below.
    auto filter = parseFrameTypes(o.frameTypes);
    if (!filter) {
        std::printf("Error: invalid -frame-types: %s\n", filter.error().message().c_str());
        return 1;
    }
    c.FrameTypes = *filter;
    // Without a terminal on both ends the screens could neither be drawn nor answered.
    if (c.TUIMode && (!termui::isTerminal(0) || !termui::isTerminal(1)))
        return fatal("the interactive mode (-tui) needs a terminal: standard input and output must both be one");

    // Deleting config.json makes configExists false, which sends the run back through the wizard.
    if (o.reset) deleteConfig();
    if (!configExists()) {
        // After the wizard, the run goes on only if a folder, a listing or -update was also asked
        // for.
        if (auto ok = runWizard(c.BaseURL, c.InsecureSkipVerify, std::cin, std::cout); !ok)
            return fatal("Setup wizard failed: ", ok.error());
        // Done unless the command line asks for more: a folder, a listing or an update.
        if (c.Directory.empty() && !o.listLocations && !o.listEquipment && !o.update) return 0;
    }

    // A missing file yields an empty optional, not an error; only a read or parse failure stops
    // here.
    auto stored = loadBatchConfig();
    if (!stored) return fatal("Failed to load config: ", stored.error());
    // Stored values fill only what the command line left open.
    if (*stored) applyStoredDefaults(c, **stored);
    // wasSet lets an explicit -frame-types=light win over a stored preference even though it
    // equals the default.
    if (!flags.wasSet("frame-types")) applyStoredFrameTypes(c);

    // resolveBaseURL returns the built-in production and beta addresses untouched, so a trailing
    // slash is dropped here; useServerState has already run with the untrimmed value.
    if (c.BaseURL.ends_with('/')) c.BaseURL.pop_back();

    // Saved auth for this server is reused; otherwise a browser login runs, and the username stays
    // empty unless the stored auth can be read afterwards.
    if (auto saved = loadSavedAuthFull(c.BaseURL)) {
        c.Token = saved->APIToken;
        c.Username = saved->Username;
        std::printf("Authenticated as: %s\n", terminalSafe(c.Username).c_str());
    } else {
        std::printf("Authentication required. Opening browser...\n");
        std::fflush(stdout);
        auto token = browserLogin(c.BaseURL, c.InsecureSkipVerify);
        if (!token) return fatal("Login failed: ", token.error());
        c.Token = *token;
        if (auto again = loadSavedAuthFull(c.BaseURL)) c.Username = again->Username;
    }

    // -update always ends the run; the automatic check, done only against production and skipped
    // by -no-update-check, ends it only when a new version was installed.
    if (o.update || (!o.noUpdateCheck && c.BaseURL == production)) {
        UpdateSession session{std::cin, std::cout, "", termui::isTerminal(0)};
        bool installed = checkForUpdate(o.update, c, session) == UpdateOutcome::Installed;
        if (o.update || installed) return 0;
    }

    // Listings come after login because they query the server; when both are asked for, only
    // locations is listed.
    if (o.listLocations) {
        if (auto ok = listAvailableLocations(c); !ok) return fatal("Failed to list locations: ", ok.error());
        return 0;
    }
    if (o.listEquipment) {
        if (auto ok = listAvailableEquipment(c); !ok) return fatal("Failed to list equipment: ", ok.error());
        return 0;
    }
    // A name is resolved only when no ID was given, so an ID wins over a name.
    if (!c.LocationName.empty() && c.LocationID == 0) {
        auto id = resolveLocationID(c.LocationName, c);
        if (!id) return fatal("Failed to resolve location: ", id.error());
        c.LocationID = *id;
    }
    if (!c.EquipmentName.empty() && c.EquipmentID == 0) {
        auto id = resolveEquipmentID(c.EquipmentName, c);
        if (!id) return fatal("Failed to resolve equipment: ", id.error());
        c.EquipmentID = *id;
    }
    // The folder is checked this late so listings and -update work without one.
    if (c.Directory.empty()) {
        std::printf("Error: specify a directory with -dir or as positional argument\n\n"
                    "Usage: framehaul [options] [directory ...]\n\n");
        std::fflush(stdout);
        std::fputs(flags.defaults().c_str(), stderr);
        return 1;
    }
    if (c.TUIMode) {
        bool workLeftRunning = false;
        auto ok = tui::runTUI(c, workLeftRunning);
        // Recorded before the failure check, so main ends at once even when the interactive mode
        // fails.
        endAtOnce = workLeftRunning;
        if (!ok) return fatal("TUI failed: ", ok.error());
        return 0;
    }
    if (auto ok = runBatch(c); !ok) return fatal("Upload failed: ", ok.error());
    return 0;
}

bool mustEndAtOnce() { return endAtOnce; }

}  // namespace fh
