/*
 * Downloads and installs a newer build. selfUpdate locates and resolves the executable, repeats
 * the installableFrom check, and prepares a BuildInstaller beside the target. It then streams the
 * download into the installer through download and installs only when the SHA-256 matches the
 * manifest. download hands each piece to the destination before hashing it and caps the running
 * total at kMaxBuildBytes. On every early return the installer is destroyed without install being
 * called.
 */
#include "update/self_update.h"

#include <ostream>

#include "api/http.h"
#include "core/build_info.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/url.h"
#include "update/build_installer.h"

namespace fh {

namespace {

constexpr std::chrono::seconds kDownloadTimeout{900};

}  // namespace

Result<std::string> download(const std::string& url, const std::function<Status(std::string_view)>& destination,
                             const Config& config) {
    Sha256 digest;
    // Checked before any request, so a missing digest never downloads a byte.
    if (!digest.ready()) return fail("download failed: sha256: digest unavailable");
    HttpRequest request{"GET", url, {{"User-Agent", userAgent()}}, ""};
    HttpClient client{kDownloadTimeout, config.InsecureSkipVerify, true, true};
    size_t received = 0;
    auto answer = streamRequest(request, client, [&](std::string_view piece) -> Status {
        received += piece.size();
        // The total is checked before the piece is written, so no more than kMaxBuildBytes reach
        // the destination; a single byte past 256 MiB stops the stream.
        if (received > kMaxBuildBytes)
            return fail("answer larger than " + std::to_string(kMaxBuildBytes >> 20) + " MiB, far more than any build");
        if (auto ok = destination(piece); !ok) return ok;
        return digest.update(piece);
    });
    // Status 0 means no HTTP answer arrived at all.
    if (answer.status == 0) return failWrap("download failed: ", answer.error.value_or(Error("no answer")));
    if (answer.status >= 300 && answer.status < 400)  // a redirect that was not followed
        return fail("download failed (HTTP " + std::to_string(answer.status) +
                    ", a redirect to an address other than https, which is not followed) for " + url);
    if (answer.status != 200)
        return fail("download failed (HTTP " + std::to_string(answer.status) + ") for " + url);
    // An error reported alongside a 200 fails the download, so the hash of a partial body is never
    // returned.
    if (answer.error) return failWrap("download interrupted: ", *answer.error);
    auto hex = digest.hex();
    if (!hex) return failWrap("download interrupted: ", hex.error());
    return hex;
}

Status installableFrom(const std::string& url, const Config& config) {
    // With certificate verification off, no URL is installable.
    if (config.InsecureSkipVerify)
        return fail("-insecure-skip-verify is on, so neither the manifest nor the build can be told from a forgery, "
                    "and the checksum proves nothing");
    auto parsed = parseUrl(url);
    if (!parsed || parsed->host.empty()) return fail("the build's address " + quote(url) + " is not a web address");
    // Plain http is accepted only for a loopback host; any other scheme fails with its name, for
    // example "ftp", and a string with no scheme fails as "an unknown protocol".
    if (parsed->scheme == "https" || (parsed->scheme == "http" && isLoopbackHost(parsed->host))) return {};
    return fail("the build would come over " + (parsed->scheme.empty() ? std::string("an unknown protocol") : parsed->scheme) +
                ", where anyone on the way could replace it and its checksum");
}

Status selfUpdate(const ReleaseInfo& manifest, const std::string& url, const std::string& expectedSHA256,
                  const Config& config, std::ostream& out, const std::string& executable) {
    std::string located = executable;
    if (located.empty()) {
        auto running = runningExecutable();
        if (!running) return failWrap("cannot locate the running binary: ", running.error());
        located = *running;
    }
    // Links are resolved so that the installer works beside the real file and renames over it,
    // leaving the link in place.
    auto target = resolveLinks(located);
    if (!target) return failWrap("cannot resolve the running binary: ", target.error());
    // Checked again here because selfUpdate can be called without going through offerNewerVersion.
    if (auto ok = installableFrom(url, config); !ok) return failWrap("refusing to install: ", ok.error());

    // Prepared before downloading, so a folder that cannot be written fails before any network
    // traffic.
    auto installer = BuildInstaller::prepare(*target);
    if (!installer) return fail(installer.error());
    BuildInstaller& file = **installer;

    out << "  Downloading v" << terminalSafe(manifest.Latest) << " for " << build::platformKey << "...\n";
    out.flush();
    auto received = download(url, [&file](std::string_view piece) { return file.write(piece); }, config);
    if (!received) return fail(received.error());
    // An empty expected checksum is a mismatch, never a pass; letter case is ignored, so the
    // lower-case hex from download matches an upper-case manifest value.
    if (expectedSHA256.empty() || !equalFoldAscii(*received, expectedSHA256))
        return fail("checksum mismatch \u2014 refusing to install (expected " + expectedSHA256 + ", got " +
                    *received + ")");
    return file.install();
}

}  // namespace fh
