// The HTTP client on WinHTTP: TLS, proxies and certificate checks come from the system.
#include <windows.h>
#include <winhttp.h>

#include <memory>

#include "api/http.h"
#include "api/http_transport.h"
#include "core/text.h"
#include "core/windows_text.h"

namespace fh {

namespace {

// Owns one WinHTTP handle and closes it when destroyed. A null handle is left alone, so an
// Exchange that fails partway through open closes only the handles it actually got.
struct InternetHandle {
    HINTERNET h = nullptr;
    ~InternetHandle() {
        if (h) WinHttpCloseHandle(h);
    }
};

// WinHTTP's own codes live in winhttp.dll, not the system table.
auto lastError() { return fail(windowsErrorText(GetLastError(), L"winhttp.dll")); }

// The pieces of an address that WinHttpConnect and WinHttpOpenRequest take separately.
struct Target {
    bool https = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring pathAndQuery;
};

Result<Target> crack(const std::string& url) {
    std::wstring wide = toWide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 asks WinHttpCrackUrl to point into `wide` rather than copy, so each part is
    // copied out with its length below while `wide` is still alive.
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) return lastError();
    // Any other scheme the parser accepts, such as ftp, stops here before a session is opened.
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return fail("unsupported protocol scheme");
    Target t;
    t.https = parts.nScheme == INTERNET_SCHEME_HTTPS;
    t.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    t.port = parts.nPort;
    t.pathAndQuery.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    t.pathAndQuery.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (t.pathAndQuery.empty()) t.pathAndQuery = L"/";
    return t;
}

// One request and its answer's head, on its own session; the caller reads the body.
class Exchange {
public:
    // Fails with the transport's reason alone.
    Status open(const HttpRequest& request, const std::string& url, const HttpClient& client) {
        auto target = crack(url);
        if (!target) return fail(target.error());
        // Without a User-Agent header the agent is "WinHTTP". If several are present, the last one
        // wins because the loop does not stop.
        std::wstring agent = L"WinHTTP";
        for (const auto& [name, value] : request.headers)
            if (name == "User-Agent") agent = toWide(value);
        // Skipping certificate checks also turns off every proxy; otherwise the system's proxy
        // settings are found automatically.
        DWORD access = client.insecureSkipVerify ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY;
        session_.h = WinHttpOpen(agent.c_str(), access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        if (!session_.h && access == WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY)  // before Windows 8.1
            session_.h = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0);
        if (!session_.h) return lastError();
        // The timeout's count is capped at INT32_MAX so it fits WinHTTP's int arguments. The same
        // value covers resolving, connecting, sending and receiving.
        int ms = static_cast<int>(std::min<long long>(client.timeout.count(), INT32_MAX));
        WinHttpSetTimeouts(session_.h, ms, ms, ms, ms);
        connection_.h = WinHttpConnect(session_.h, target->host.c_str(), target->port, 0);
        if (!connection_.h) return lastError();
        request_.h = WinHttpOpenRequest(connection_.h, toWide(request.method).c_str(), target->pathAndQuery.c_str(),
                                        nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        target->https ? WINHTTP_FLAG_SECURE : 0);
        if (!request_.h) return lastError();
        // Redirects are followed by the caller, which checks where each one leads.
        DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        WinHttpSetOption(request_.h, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
        if (client.insecureSkipVerify && target->https) {
            DWORD ignore = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                           SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
            WinHttpSetOption(request_.h, WINHTTP_OPTION_SECURITY_FLAGS, &ignore, sizeof ignore);
        }
        // Every header except User-Agent, which became the session's agent, goes into one block of
        // "Name: value\r\n" lines.
        std::wstring headers;
        for (const auto& [name, value] : request.headers)
            if (name != "User-Agent") headers += toWide(name + ": " + value + "\r\n");
        // WinHttpSendRequest takes a non-const pointer, hence the cast. The body's size is passed
        // as both this call's length and the total, so the whole body goes in one call.
        void* body = request.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data());
        DWORD size = static_cast<DWORD>(request.body.size());
        if (!WinHttpSendRequest(request_.h, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                                static_cast<DWORD>(headers.size()), body, size, size, 0))
            return lastError();
        // Waits for the answer's head. Only after this do status() and header() have anything to
        // read.
        if (!WinHttpReceiveResponse(request_.h, nullptr)) return lastError();
        return {};
    }

    long status() const {
        DWORD code = 0, size = sizeof code;
        // If the query fails, `code` stays 0, and the status reads as 0.
        WinHttpQueryHeaders(request_.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                            &code, &size, WINHTTP_NO_HEADER_INDEX);
        return static_cast<long>(code);
    }

    std::string header(DWORD which) const {
        DWORD size = 0;
        // The first call has no buffer and only learns the size in bytes. Any error other than
        // ERROR_INSUFFICIENT_BUFFER, such as an absent header, yields an empty string.
        WinHttpQueryHeaders(request_.h, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                            WINHTTP_NO_HEADER_INDEX);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
        std::wstring value(size / sizeof(wchar_t), L'\0');
        if (!WinHttpQueryHeaders(request_.h, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                                 WINHTTP_NO_HEADER_INDEX))
            return {};
        // On success `size` holds the bytes without the terminating null, so this trims that null
        // off.
        value.resize(size / sizeof(wchar_t));
        return fromWide(value);
    }

    // The next piece of the body: empty at its end.
    Result<std::string_view> read() {
        DWORD got = 0;
        // A read of 0 bytes marks the end of the body. The view points into buffer_, which the
        // next read overwrites.
        if (!WinHttpReadData(request_.h, buffer_.get(), kBuffer, &got)) return lastError();
        return std::string_view(buffer_.get(), got);
    }

private:
    static constexpr DWORD kBuffer = 64 * 1024;
    // Members are destroyed in reverse order, so the request handle closes before its connection,
    // and the connection before its session.
    InternetHandle session_, connection_, request_;
    std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBuffer);
};

bool isRedirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// The address a redirect leads to, absolute; relative locations are taken against `from`.
std::string resolve(const std::string& from, const std::string& location) {
    if (location.find("://") != std::string::npos) return location;
    size_t scheme = from.find("://");
    size_t pathStart = from.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    std::string origin = from.substr(0, pathStart);
    if (!location.empty() && location[0] == '/') return origin + location;
    size_t lastSlash = from.rfind('/');
    return (lastSlash != std::string::npos && lastSlash >= pathStart ? from.substr(0, lastSlash + 1) : origin + "/") + location;
}

// "https://host:port" of an absolute address.
std::string origin(const std::string& url) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    return toLowerAscii(url.substr(0, url.find('/', scheme + 3)));
}

// Sends the request, following redirects as the client allows (up to 10, to http and https, or
// to https only); the exchange that answered last.
Status perform(const HttpRequest& request, const HttpClient& client, std::unique_ptr<Exchange>& answered) {
    std::string url = request.url;
    HttpRequest current = request;
    for (int hops = 0;; ++hops) {
        // Each hop gets a fresh Exchange. Replacing the previous one closes its handles, so
        // `answered` always holds the latest answer.
        answered = std::make_unique<Exchange>();
        if (auto ok = answered->open(current, url, client); !ok) return ok;
        long status = answered->status();
        // Success here leaves in `answered` the answer the caller reads.
        if (!client.followRedirects || !isRedirect(status)) return {};
        std::string next = resolve(url, answered->header(WINHTTP_QUERY_LOCATION));
        // `hops` counts redirects already followed. If the 11th answer is still a redirect, the
        // request fails, so at most 10 are followed.
        if (hops == 10) return fail("stopped after 10 redirects");
        // A redirect the client does not allow is not followed: its own answer is the answer.
        const bool https = next.rfind("https://", 0) == 0;
        // A next address that is neither https nor allowed http, for instance with https-only
        // redirects or a scheme other than http, ends the loop with the redirect answer itself.
        if (!https && (client.redirectsHttpsOnly || next.rfind("http://", 0) != 0)) return {};
        // As curl does: a login never follows a redirect to another server.
        if (origin(next) != origin(url))
            std::erase_if(current.headers, [](const auto& header) { return equalFoldAscii(header.first, "Authorization"); });
        // A 303 always becomes a GET without a body, and 301 or 302 do so only for a POST. A 307
        // or 308 keeps its method and body.
        if (status == 303 || ((status == 301 || status == 302) && current.method == "POST")) {
            current.method = "GET";
            current.body.clear();
        }
        url = next;
    }
}

}  // namespace

// Nothing needs setting up before the first request on this transport.
void initHttp() {}

Result<HttpResponse> sendRequest(const HttpRequest& request, const HttpClient& client) {
    std::unique_ptr<Exchange> exchange;
    // Transport failures carry the request's words in front, e.g. `Get "…": ` followed by the
    // WinHTTP reason.
    if (auto ok = perform(request, client, exchange); !ok) return fail(requestWords(request) + ": " + ok.error().message());
    HttpResponse response;
    response.status = exchange->status();
    response.contentType = exchange->header(WINHTTP_QUERY_CONTENT_TYPE);
    // The deadline starts once the head has arrived and is checked only after each piece. A read
    // that stalls is bounded by the receive timeout set in open.
    auto deadline = std::chrono::steady_clock::now() + client.timeout;
    while (true) {
        auto piece = exchange->read();
        if (!piece) return fail(requestWords(request) + ": " + piece.error().message());
        if (piece->empty()) break;
        // Written as a subtraction so the sum cannot overflow. Since body.size() never passes
        // kMaxAnswerBytes, the subtraction cannot wrap either.
        if (piece->size() > kMaxAnswerBytes - response.body.size()) return fail(answerTooLarge(request));
        response.body.append(*piece);
        if (std::chrono::steady_clock::now() > deadline) return fail(requestWords(request) + ": operation timed out");
    }
    return response;
}

// Reports every failure in `out.error` instead of returning one. Only a failure in perform gets
// the request's words in front of it.
StreamedResponse streamRequest(const HttpRequest& request, const HttpClient& client,
                               const std::function<Status(std::string_view)>& sink) {
    StreamedResponse out;
    std::unique_ptr<Exchange> exchange;
    if (auto ok = perform(request, client, exchange); !ok) {
        out.error = Error(requestWords(request) + ": " + ok.error().message());
        return out;
    }
    out.status = exchange->status();
    auto deadline = std::chrono::steady_clock::now() + client.timeout;
    while (true) {
        auto piece = exchange->read();
        if (!piece) {
            out.error = piece.error();
            break;
        }
        if (piece->empty()) break;
        // An answer other than 200 has its body read to the end but never handed to the sink.
        if (out.status != 200) continue;
        if (auto ok = sink(*piece); !ok) {
            out.error = ok.error();
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            out.error = Error("operation timed out");
            break;
        }
    }
    return out;
}

}  // namespace fh
