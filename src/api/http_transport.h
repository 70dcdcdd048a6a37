// What the HTTP client's transports (libcurl, WinHTTP) share: the words their errors start with.
#pragma once

#include <string>

#include "api/http.h"

namespace fh {

// `Get "https://…/x"`: the method, capitalised, and the quoted address.
std::string requestWords(const HttpRequest& request);
// `Get "…": answer larger than 32 MiB`
std::string answerTooLarge(const HttpRequest& request);
// `Get "…": cannot start the HTTP client`
std::string cannotStart(const HttpRequest& request);

}  // namespace fh
