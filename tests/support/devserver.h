// Starts the local test server on a port the system picks and stops it again.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace fh::test {

class DevServer {
public:
    // Extra arguments such as {"--seed", path, "--fault", "upload=status:500"}.
    explicit DevServer(const std::vector<std::string>& args = {});
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    [[nodiscard]] const std::string& url() const { return url_; }

private:
    pid_t pid_ = -1;
    std::string url_;
};

// The text with "linux-amd64" and "linux/amd64" (in manifests and expected lines) turned into
// the platform this build is for, so the same tests run on every platform.
std::string onThisPlatform(std::string text);

// A seed file with one user ("ada"), an API token, two locations and three rigs.
std::string writeSeed(const std::string& dir, const std::string& extraJsonMembers = "");
inline constexpr const char* kSeedToken = "fh_seeded_token";

// auth.json for `server` holding the seeded token, in the settings folder of HOME `home`.
void writeStoredLogin(const std::string& home, const std::string& server, const std::string& expiresAt = "");
// config.json with zero IDs (the tutorial switched off) for `server` ("" for production) under
// HOME `home`, unless one is there already: runs that are not about the first run skip the
// setup wizard.
void ensureStoredDefaults(const std::string& home, const std::string& server);
// The settings folder of a non-production server under HOME `home`.
std::string settingsFolder(const std::string& home, const std::string& server);

// A folder holding a fake "xdg-open" that does what FH_OPENER_MODE says: "follow" (default)
// fetches the URL and follows the redirect to the callback, "notoken" calls the callback
// without a token, "none" does nothing.
std::string fakeOpenerDir(const std::string& dir);

}  // namespace fh::test
