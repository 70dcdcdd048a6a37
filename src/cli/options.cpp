/*
 * Binds each command-line option to a field of an Options record, with its default, help text and
 * completion hint, and turns the server environment value and the folder arguments into the run's
 * server address and folder list. defineOptions must run before the FlagSet parses, because
 * parsing writes straight into the fields it was given. resolveBaseURL accepts a keyword or a full
 * address and refuses plain http to any host but this computer. joinFolders merges -dir and the
 * positional folders into one comma-separated string.
 */
#include "cli/options.h"

#include "core/frame_types.h"
#include "core/text.h"
#include "core/url.h"

namespace fh {

void defineOptions(FlagSet& f, Options& o) {
    f.addString("dir", &o.dir, "", "Directory to scan for FITS files (supports glob patterns, comma-separated)");
    f.addBool("tui", &o.tui, false, "Enable interactive TUI mode");
    f.addString("metadata-dir", &o.metadataDir, "",
                "Path to NINA metadata folder (ImageMetaData*.json, WeatherData*.json)");
    f.addInt("location-id", &o.locationID, 0, "Override default location ID");
    f.addString("location-name", &o.locationName, "", "Override default location by name");
    f.addInt("equipment-id", &o.equipmentID, 0, "Override default equipment ID");
    f.addString("equipment-name", &o.equipmentName, "", "Override default equipment by name");
    f.addBool("list-locations", &o.listLocations, false, "List available locations and exit");
    f.addBool("list-equipment", &o.listEquipment, false, "List available equipment and exit");
    f.addString("star-detect", &o.starDetect, "", "Star detection: 'overwrite' or 'fallback'");
    // The default "light" means a run without this flag uploads light frames only.
    f.addString("frame-types", &o.frameTypes, "light",
                "Frame types to upload, comma-separated: light, flat, darkflat, dark, bias \u2014 or 'all'");
    f.addBool("allow-equipment-mismatch", &o.allowEquipmentMismatch, false,
              "Upload even when the frames' focal length or pixel size contradicts the chosen equipment");
    f.addBool("normalize-names", &o.normalizeNames, true,
              "Rewrite catalogue designations into the site's form (ngc7688 -> NGC 7688); "
              "-normalize-names=false to keep names as captured");
    f.addBool("insecure-skip-verify", &o.insecureSkipVerify, false, "Skip TLS certificate verification");
    // The 50 km default matches the Options field's own initial value.
    f.addFloat("location-radius-km", &o.locationRadiusKm, 50,
               "How close (km) FITS coordinates must be to an existing location to reuse it before offering to "
               "create a new one");
    f.addBool("reset", &o.reset, false, "Re-run the setup wizard");
    f.addBool("version", &o.version, false, "Show version and exit");
    f.addBool("update", &o.update, false, "Check for a newer version and install it");
    f.addBool("no-update-check", &o.noUpdateCheck, false, "Do not check whether a newer version exists");

    f.setHint("dir", {ValueHint::Kind::Folder, {}});
    f.setHint("metadata-dir", {ValueHint::Kind::Folder, {}});
    f.setHint("star-detect", {ValueHint::Kind::OneOf, {kStarDetectModes.begin(), kStarDetectModes.end()}});
    // "all" is appended after the real frame types, so completion offers it as one more word
    // although it is not a frame type.
    std::vector<std::string> types(kFrameTypes.begin(), kFrameTypes.end());
    types.emplace_back("all");
    f.setHint("frame-types", {ValueHint::Kind::ListOf, std::move(types)});
}

Result<std::string> resolveBaseURL(const char* envValue, const std::string& productionURL, const std::string& betaURL) {
    // An unset variable arrives as null and becomes empty, which selects production like an empty
    // or all-space value.
    std::string raw = envValue ? envValue : "";
    std::string_view value = trimSpace(raw);
    if (value.empty()) return productionURL;
    // Keywords are compared after trimming and without regard to ASCII case, so " Beta " picks the
    // beta server.
    if (equalFoldAscii(value, "beta")) return betaURL;
    if (equalFoldAscii(value, "live") || equalFoldAscii(value, "prod")) return productionURL;
    std::string address(value);
    if (address.ends_with('/')) address.pop_back();
    auto url = parseUrl(address);
    // This refusal comes before the general acceptance below, so http reaches only loopback hosts;
    // the message quotes the raw, untrimmed value and rebuilds an https form from host and rest.
    if (url && !url->host.empty() && url->scheme == "http" && !isLoopbackHost(url->host))
        return fail(std::string(kServerEnv) + " is " + quote(raw) +
                    ", a plain http address: the login token would cross the network unencrypted.\n  \u2192 use "
                    "https://" + url->host + url->rest + "; plain http is only for a server on this computer "
                    "(localhost, 127.0.0.1)");
    // Any other scheme, a missing host or an unparsable value falls through to the not-a-server
    // error.
    if (url && !url->host.empty() && (url->scheme == "http" || url->scheme == "https")) return address;
    return fail(std::string(kServerEnv) + " is " + quote(raw) +
                ", which is not a server address.\n  \u2192 use \"beta\", or a full address such as " + betaURL);
}

// Examples: dir "a" with {"b","c"} gives "a,b,c"; dir "" with {"b","c"} gives "b,c"; dir "" with
// none gives "".
std::string joinFolders(const std::string& dir, const std::vector<std::string>& positional) {
    std::string out = dir;
    size_t first = 0;
    // An empty -dir is replaced by the first positional, so the result never starts with a comma.
    if (out.empty() && !positional.empty()) {
        out = positional[0];
        first = 1;
    }
    if (first < positional.size()) {
        std::string rest;
        for (size_t i = first; i < positional.size(); ++i) {
            if (!rest.empty()) rest += ",";
            rest += positional[i];
        }
        out += "," + rest;
    }
    return out;
}

}  // namespace fh
