// The command-line options and the server choice.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/flags.h"
#include "core/error.h"

namespace fh {

struct Options {
    std::string dir;
    bool tui = false;
    std::string metadataDir;
    int64_t locationID = 0;
    std::string locationName;
    int64_t equipmentID = 0;
    std::string equipmentName;
    bool listLocations = false;
    bool listEquipment = false;
    std::string starDetect;
    std::string frameTypes;
    bool allowEquipmentMismatch = false;
    bool normalizeNames = true;
    bool insecureSkipVerify = false;
    double locationRadiusKm = 50;
    bool reset = false;
    bool version = false;
    bool update = false;
    bool noUpdateCheck = false;
};

// The values -star-detect accepts (an empty value turns measuring off).
inline constexpr std::array<std::string_view, 2> kStarDetectModes{"overwrite", "fallback"};

// Registers every option, with its default, help text and completion hint, bound to `options`.
void defineOptions(FlagSet& flags, Options& options);

inline constexpr const char* kServerEnv = "CORVANE_SERVER";

// Turns the value of CORVANE_SERVER (null when unset) into a server address: empty → the
// production server, "beta" → the beta server, "live"/"prod" → production, otherwise a full
// http(s) address, one trailing "/" removed.
[[nodiscard]] Result<std::string> resolveBaseURL(const char* envValue, const std::string& productionURL,
                                                 const std::string& betaURL);

// The folder list: -dir first, then the positional arguments, joined by ",".
std::string joinFolders(const std::string& dir, const std::vector<std::string>& positional);

}  // namespace fh
