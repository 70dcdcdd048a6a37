// How every request to the server is made: the client headers, the HTTP client and its
// time-outs, and the texts that turn answers into messages.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/error.h"

namespace fh {

struct HttpRequest {
    std::string method;  // "GET", "POST"
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    std::string contentType;
};

// The most of an answer body sendRequest keeps: far above any list or upload answer, far below
// what would hurt a small machine if a broken server never stopped sending.
inline constexpr size_t kMaxAnswerBytes = size_t{32} << 20;

struct HttpClient {
    std::chrono::milliseconds timeout{300000};  // connection, request and the whole answer
    bool insecureSkipVerify = false;            // no certificate checks and no proxy
    bool followRedirects = false;               // up to 10, http and https only
    bool redirectsHttpsOnly = false;            // a redirect to plain http fails the request
};

inline constexpr const char* kProgramName = "framehaul";

// "framehaul/1.1.0 (linux/amd64)"
std::string userAgent();

// A request with the client headers (User-Agent, X-Client-Id, X-Client-Version and, with a
// token, Authorization). Fails only when the URL does not parse.
[[nodiscard]] Result<HttpRequest> newRequest(std::string method, std::string url, std::string body,
                                             const Config& config);

// The client for a run: 300-second time-out, certificate checks as configured.
HttpClient clientFor(const Config& config);

// Sends the request and reads the whole answer. The error is the transport's, in the form
// `Post "https://…/x": Couldn't connect to server`; it never holds header values. A body
// longer than kMaxAnswerBytes fails with `Get "…": answer larger than 32 MiB`.
[[nodiscard]] Result<HttpResponse> sendRequest(const HttpRequest& request, const HttpClient& client);

// How a streamed request ended. `status` is 0 when no answer arrived; `error` is set when the
// transfer stopped early: before the answer (the transport's error, in the form of
// sendRequest's) or while its body arrived (the transport's bare reason, or the sink's error).
struct StreamedResponse {
    long status = 0;
    std::optional<Error> error;
};

// Sends the request and hands the body of a 200 answer to `sink` piece by piece as it arrives,
// so a large answer never sits in memory; the bodies of other answers are dropped. An error
// from the sink stops the transfer.
[[nodiscard]] StreamedResponse streamRequest(const HttpRequest& request, const HttpClient& client,
                                             const std::function<Status(std::string_view)>& sink);

// The generic reply envelope.
struct APIResponse {
    bool Success = false;
    std::string Error;
    std::string Message;
    int64_t Timestamp = 0;
};
[[nodiscard]] Result<APIResponse> decodeAPIResponse(const std::string& body);

// The best short message in an answer body: the JSON envelope's "message", else the trimmed
// body cut at 300 bytes with "... (truncated)".
std::string serverMessage(const std::string& body);

// "authentication failed (HTTP 401): your token may have expired. …"
std::string authenticationMessage(long status);

// Must run once in main before any thread starts.
void initHttp();

}  // namespace fh
