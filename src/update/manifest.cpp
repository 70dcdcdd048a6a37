/*
 * Turns the server's version manifest into a ReleaseInfo. fetchReleaseInfo builds the GET from the
 * configured base URL, sends it with a ten-second timeout, and hands a 200 body to
 * decodeReleaseInfo. decodeReleaseInfo reads the top-level members and passes the artifacts map
 * and the notice to their own decoders. The decoders prefix their error messages with the member
 * path, so a failure reads like "artifacts.linux-amd64: ...".
 */
#include "update/manifest.h"

#include <nlohmann/json.hpp>

#include "api/http.h"
#include "core/json.h"

namespace fh {

namespace {

constexpr std::chrono::seconds kManifestTimeout{10};

Status decodeArtifacts(const Json& doc, std::map<std::string, Artifact>& out) {
    auto it = doc.find("artifacts");
    // A missing or null artifacts member leaves the map empty; any other value that is not an
    // object is an error.
    if (it == doc.end() || it->is_null()) return {};
    if (auto ok = requireObject(*it); !ok) return fail("artifacts: " + ok.error().message());
    for (auto item = it->begin(); item != it->end(); ++item) {
        const std::string platform = item.key();
        const Json& entry = item.value();
        Artifact a;
        // A null entry still records the platform, with an empty URL and checksum.
        if (entry.is_null()) {
            out[platform] = a;
            continue;
        }
        if (auto ok = readMembers(entry, [&] { return readMember(entry, "url", a.URL); },
                                  [&] { return readMember(entry, "sha256", a.SHA256); });
            !ok)
            return fail("artifacts." + platform + ": " + ok.error().message());
        out[platform] = a;
    }
    return {};
}

Status decodeNotice(const Json& doc, std::optional<Notice>& out) {
    auto it = doc.find("notice");
    // A missing or null notice leaves `out` empty, which showNotice treats as no notice.
    if (it == doc.end() || it->is_null()) return {};
    Notice n;
    const Json& entry = *it;
    if (auto ok = readMembers(entry, [&] { return readMember(entry, "id", n.ID); },
                              [&] { return readMember(entry, "severity", n.Severity); },
                              [&] { return readMember(entry, "text", n.Text); },
                              [&] { return readMember(entry, "url", n.URL); });
        !ok)
        return fail("notice: " + ok.error().message());
    // Assigned only after every member was read, so a notice that fails to decode leaves `out`
    // untouched.
    out = n;
    return {};
}

}  // namespace

Result<ReleaseInfo> decodeReleaseInfo(std::string_view body) {
    auto doc = parseJson(body);
    if (!doc) return fail(doc.error());
    ReleaseInfo r;
    auto ok = readMembers(*doc, [&] { return readMember(*doc, "latest", r.Latest); },
                          [&] { return readMember(*doc, "minimum", r.Minimum); },
                          [&] { return readMember(*doc, "releaseNotesUrl", r.ReleaseNotesURL); },
                          [&] { return readMember(*doc, "updateVia", r.UpdateVia); },
                          [&] { return decodeArtifacts(*doc, r.Artifacts); },
                          [&] { return decodeNotice(*doc, r.Notice); });
    // Errors from here are returned without a prefix; fetchReleaseInfo adds one.
    if (!ok) return fail(ok.error());
    return r;
}

Result<ReleaseInfo> fetchReleaseInfo(const Config& config) {
    std::string base = config.BaseURL;
    if (base.ends_with('/')) base.pop_back();
    auto request = newRequest("GET", base + "/api/public/client-versions/" + kProgramName, "", config);
    if (!request) return fail(request.error());
    HttpClient client{kManifestTimeout, config.InsecureSkipVerify};
    auto answer = sendRequest(*request, client);
    if (!answer) return fail(answer.error());
    // Any status other than 200, redirects included, is reported with its code, and the body is
    // not decoded.
    if (answer->status != 200)
        return fail("version manifest unavailable (HTTP " + std::to_string(answer->status) + ")");
    auto info = decodeReleaseInfo(answer->body);
    // Only decoding errors get this prefix; request and transport errors above pass through
    // unchanged.
    if (!info) return failWrap("could not parse version manifest: ", info.error());
    return info;
}

}  // namespace fh
