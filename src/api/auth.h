// Browser login through a loopback callback, and the stored login.
#pragma once

#include <chrono>
#include <string>

#include "config/settings.h"
#include "core/error.h"

namespace fh {

// Logs in through the system browser: a one-route web server on 127.0.0.1 receives the
// one-time token, which is exchanged for an API token and stored. `address` has no trailing "/".
[[nodiscard]] Result<std::string> browserLogin(const std::string& address, bool insecureSkipVerify,
                                               std::chrono::seconds wait = std::chrono::seconds(120));

// The token exchange's answer: the API token, user name and expiry (the address and the time
// of saving are the caller's). An empty token is an error.
[[nodiscard]] Result<SavedAuth> decodeExchangeAnswer(const std::string& body);

// The stored login when it belongs to `address` and has not expired.
[[nodiscard]] Result<SavedAuth> loadSavedAuthFull(const std::string& address);
[[nodiscard]] Status saveAuth(const SavedAuth& auth);

// Starts the system's URL opener without waiting for it ("open" on macOS, "xdg-open" elsewhere,
// the shell's default browser on Windows).
[[nodiscard]] Status openBrowser(const std::string& url);

}  // namespace fh
