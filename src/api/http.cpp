#include "api/http.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "core/build_info.h"
#include "core/json.h"
#include "core/text.h"
#include "core/url.h"

namespace fh {

namespace {

size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// "GET" → "Get", the way transport errors name the method.
std::string methodWord(const std::string& method) {
    std::string out = toLowerAscii(method);
    if (!out.empty()) out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

struct CurlHandle {
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle() {
        curl_slist_free_all(headers);
        if (h) curl_easy_cleanup(h);
    }
};

}  // namespace

void initHttp() { curl_global_init(CURL_GLOBAL_DEFAULT); }

std::string userAgent() {
    return std::string(kProgramName) + "/" + build::appVersion + " (" + build::osName + "/" + build::archName + ")";
}

Result<HttpRequest> newRequest(std::string method, std::string url, std::string body, const Config& config) {
    auto parsed = parseUrl(url);
    if (!parsed) return fail("parse " + quote(url) + ": " + parsed.error().message());
    HttpRequest r{std::move(method), std::move(url), {}, std::move(body)};
    r.headers = {{"User-Agent", userAgent()}, {"X-Client-Id", kProgramName}, {"X-Client-Version", build::appVersion}};
    if (!config.Token.empty()) r.headers.emplace_back("Authorization", "Bearer " + config.Token);
    return r;
}

HttpClient clientFor(const Config& config) { return HttpClient{std::chrono::milliseconds(300000), config.InsecureSkipVerify}; }

Result<HttpResponse> sendRequest(const HttpRequest& request, const HttpClient& client) {
    CurlHandle c;
    if (!c.h) return fail(methodWord(request.method) + " " + quote(request.url) + ": cannot start the HTTP client");
    char errbuf[CURL_ERROR_SIZE] = {0};
    HttpResponse response;
    curl_easy_setopt(c.h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c.h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.h, CURLOPT_TIMEOUT_MS, static_cast<long>(client.timeout.count()));
    curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(c.h, CURLOPT_PROTOCOLS_STR, "http,https");
    if (client.insecureSkipVerify) {
        curl_easy_setopt(c.h, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(c.h, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(c.h, CURLOPT_NOPROXY, "*");
    }
    if (request.method == "POST") {
        curl_easy_setopt(c.h, CURLOPT_POST, 1L);
        curl_easy_setopt(c.h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c.h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else if (request.method != "GET") {
        curl_easy_setopt(c.h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    bool hasUserAgent = false;
    for (const auto& [name, value] : request.headers) {
        if (name == "User-Agent") hasUserAgent = true;
        c.headers = curl_slist_append(c.headers, (name + ": " + value).c_str());
    }
    // No "Expect: 100-continue" round trip before a body.
    c.headers = curl_slist_append(c.headers, "Expect:");
    if (!hasUserAgent) curl_easy_setopt(c.h, CURLOPT_USERAGENT, (std::string("curl/") + curl_version_info(CURLVERSION_NOW)->version).c_str());
    curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, c.headers);

    CURLcode rc = curl_easy_perform(c.h);
    if (rc != CURLE_OK) {
        std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
        return fail(methodWord(request.method) + " " + quote(request.url) + ": " + why);
    }
    curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &response.status);
    char* type = nullptr;
    curl_easy_getinfo(c.h, CURLINFO_CONTENT_TYPE, &type);
    if (type) response.contentType = type;
    return response;
}

Result<APIResponse> decodeAPIResponse(const std::string& body) {
    auto doc = parseJson(body);
    if (!doc) return fail(doc.error());
    APIResponse r;
    for (auto ok : {requireObject(*doc), readMember(*doc, "success", r.Success), readMember(*doc, "error", r.Error),
                    readMember(*doc, "message", r.Message), readMember(*doc, "timestamp", r.Timestamp)})
        if (!ok) return fail(ok.error());
    return r;
}

std::string serverMessage(const std::string& body) {
    if (auto r = decodeAPIResponse(body); r && !r->Message.empty()) return r->Message;
    std::string_view text = trimSpace(body);
    if (text.size() <= 300) return std::string(text);
    return std::string(text.substr(0, 300)) + "... (truncated)";
}

std::string authenticationMessage(long status) {
    return "authentication failed (HTTP " + std::to_string(status) +
           "): your token may have expired.\n  \u2192 Re-run with -reset flag or delete ~/.framehaul/auth.json to "
           "re-authenticate";
}

}  // namespace fh
