// Just enough URL parsing to tell a server address from other text: scheme, host (with its
// port) and the rest.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace fh {

struct Url {
    std::string scheme;  // lower-cased; empty when the text has none
    std::string host;    // host and port as written ("localhost:8080"); empty without "//"
    std::string rest;    // path, query and fragment as written
};

// Fails on control characters, a text starting with ":", or a port that is not numeric.
[[nodiscard]] Result<Url> parseUrl(std::string_view text);

// The host part of a URL (as `Url::host` holds it) names this computer: localhost, an address
// 127.x.x.x or [::1].
[[nodiscard]] bool isLoopbackHost(std::string_view host);

// Escapes a query value: letters, digits and -_.~ stay, a blank becomes "+", the rest %XX.
std::string queryEscape(std::string_view text);

}  // namespace fh
