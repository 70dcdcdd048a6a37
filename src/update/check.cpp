/*
 * Runs the version check of start-up: checkForUpdate loads the saved UpdateState, decides whether
 * a check is due, fetches the manifest, records the check time and shows any notice before
 * comparing versions. Only when the manifest's latest version compares newer, and for the
 * automatic check is not the skipped version, does offerNewerVersion take over. It explains why a
 * build cannot be installed, asks the user, or installs it through selfUpdate. The same
 * UpdateState is saved at several points: the check time, the notice ID and a declined version
 * each persist on their own.
 */
#include "update/check.h"

#include <ostream>

#include "api/http.h"
#include "config/settings.h"
#include "core/build_info.h"
#include "core/text.h"
#include "update/manifest.h"
#include "update/notice.h"
#include "update/self_update.h"
#include "update/version.h"

namespace fh {

namespace {

// Offers (or, forced, installs) the newer version; true when it was installed.
bool offerNewerVersion(const ReleaseInfo& manifest, bool forced, const Config& config, UpdateState& state,
                       UpdateSession& session) {
    std::ostream& out = session.out;
    // The manifest's texts come from the server: shown with their control characters made visible.
    out << "\n  A newer version of " << kProgramName << " is available: v" << terminalSafe(manifest.Latest)
        << " (you have v" << build::appVersion << ")\n";
    if (!manifest.ReleaseNotesURL.empty()) out << "  " << terminalSafe(manifest.ReleaseNotesURL) << "\n";

    // Package-managed builds are never replaced here, even with -update; the user is pointed at
    // the package manager instead.
    if (build::packageManaged) {
        out << "  This copy was installed from a package; update it with your package manager\n"
               "  (for example: sudo apt-get install --only-upgrade "
            << kProgramName << ").\n\n";
        out.flush();
        return false;
    }
    // An artifact that was null in the manifest JSON is still found here, with an empty URL and
    // checksum.
    auto artifact = manifest.Artifacts.find(build::platformKey);
    if (artifact == manifest.Artifacts.end()) {
        out << "  No build is published for " << build::platformKey << " \u2014 update manually.\n\n";
        out.flush();
        return false;
    }
    const Artifact& published = artifact->second;
    // Said before asking: a build that could not be installed is not offered.
    Status installable = strictlyNewerRelease(build::appVersion, manifest.Latest)
                             ? installableFrom(published.URL, config)
                             : Status(fail("v" + manifest.Latest + " is not a release after v" + build::appVersion));
    if (!installable) {
        out << "  It cannot be installed from here: " << terminalSafe(installable.error().message()) << ".\n";
        out << "  Download it manually from " << terminalSafe(published.URL) << "\n\n";
        out.flush();
        return false;
    }
    if (!forced && !session.interactive) {  // a scheduled run or a pipe: nobody to ask
        out << "  Run " << kProgramName << " -update to install it.\n\n";
        out.flush();
        return false;
    }
    if (!forced) {
        // A three-way answer, so that an empty line or an unexpected word is not taken as a
        // refusal.
        const YesNo answer = askYesNo("  Download and install it now?", session.in, out);
        if (answer != YesNo::Yes) {
            // Only a clear "no" is remembered; no answer asks again at the next check.
            if (answer == YesNo::No) {
                state.SkipVersion = manifest.Latest;
                (void)saveUpdateState(&state);
            }
            out << "\n";
            out.flush();
            return false;
        }
    }
    // selfUpdate repeats the installableFrom check and verifies the checksum before anything
    // replaces the executable.
    if (auto ok = selfUpdate(manifest, published.URL, published.SHA256, config, out, session.executable); !ok) {
        out << "  Update failed: " << terminalSafe(ok.error().message()) << "\n";
        out << "  Download it manually from " << terminalSafe(published.URL) << "\n\n";
        out.flush();
        return false;
    }
    out << "  Updated to v" << terminalSafe(manifest.Latest) << ". Re-run " << kProgramName << " to use it.\n\n";
    out.flush();
    return true;
}

}  // namespace

UpdateOutcome checkForUpdate(bool forced, const Config& config, UpdateSession& session) {
    UpdateState state = loadUpdateState();
    // The automatic form runs only when shouldCheckForUpdate finds an hour passed since the last
    // recorded check.
    if (!forced && !shouldCheckForUpdate(&state)) return UpdateOutcome::Continue;

    auto manifest = fetchReleaseInfo(config);
    // An automatic check that fails prints nothing, but the stream is flushed either way.
    if (!manifest) {
        if (forced) session.out << "Could not check for updates: " << terminalSafe(manifest.error().message()) << "\n";
        session.out.flush();
        return UpdateOutcome::Continue;
    }
    // The time is recorded only after a manifest arrived, so a failed fetch leaves the next
    // start-up free to try again instead of waiting an hour.
    recordServerCheck(state);
    // The notice is shown whether or not a newer version exists.
    showNotice(manifest->Notice, state, forced, session.out);

    // An empty latest, or one that does not compare newer, counts as up to date: "v1.3" against
    // 1.2 compares equal, because "v1" is not a plain number.
    bool newer = !manifest->Latest.empty() && compareVersions(build::appVersion, manifest->Latest) == -1;
    if (!newer) {
        if (forced) session.out << kProgramName << " v" << build::appVersion << " is up to date.\n";
        session.out.flush();
        return UpdateOutcome::Continue;
    }
    // A version declined with "no" is skipped only by the automatic check; -update offers it
    // again, and any later version differs from it and is offered.
    if (!forced && state.SkipVersion == manifest->Latest) return UpdateOutcome::Continue;
    // Installed tells start-up to end the process.
    return offerNewerVersion(*manifest, forced, config, state, session) ? UpdateOutcome::Installed
                                                                          : UpdateOutcome::Continue;
}

}  // namespace fh
