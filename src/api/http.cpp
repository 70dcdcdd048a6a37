#include "api/http.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "core/build_info.h"
#include "core/json.h"
#include "core/text.h"
#include "core/url.h"

namespace fh {

namespace {

struct AnswerBody {
    std::string* body;
    bool overflowed = false;
};

size_t collect(char* data, size_t size, size_t count, void* out) {
    auto* target = static_cast<AnswerBody*>(out);
    if (size * count > kMaxAnswerBytes - target->body->size()) {
        target->overflowed = true;
        return CURL_WRITEFUNC_ERROR;
    }
    target->body->append(data, size * count);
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

namespace {

// The options every request shares: address, time-out, certificate checks, method, body and
// headers. `errbuf` receives curl's own description of a failure.
void configure(CurlHandle& c, const HttpRequest& request, const HttpClient& client, char* errbuf) {
    curl_easy_setopt(c.h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c.h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.h, CURLOPT_TIMEOUT_MS, static_cast<long>(client.timeout.count()));
    curl_easy_setopt(c.h, CURLOPT_PROTOCOLS_STR, "http,https");
    if (client.followRedirects) {
        curl_easy_setopt(c.h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c.h, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(c.h, CURLOPT_REDIR_PROTOCOLS_STR, client.redirectsHttpsOnly ? "https" : "http,https");
    }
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
}

std::string transportError(const HttpRequest& request, CURLcode rc, const char* errbuf) {
    std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    return methodWord(request.method) + " " + quote(request.url) + ": " + why;
}

std::string cannotStart(const HttpRequest& request) {
    return methodWord(request.method) + " " + quote(request.url) + ": cannot start the HTTP client";
}

struct StreamTarget {
    CURL* handle;
    const std::function<Status(std::string_view)>* sink;
    std::optional<Error> sinkError;
};

size_t toSink(char* data, size_t size, size_t count, void* out) {
    auto* target = static_cast<StreamTarget*>(out);
    long status = 0;
    curl_easy_getinfo(target->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return size * count;
    if (auto ok = (*target->sink)(std::string_view(data, size * count)); !ok) {
        target->sinkError = ok.error();
        return CURL_WRITEFUNC_ERROR;
    }
    return size * count;
}

}  // namespace

Result<HttpResponse> sendRequest(const HttpRequest& request, const HttpClient& client) {
    CurlHandle c;
    if (!c.h) return fail(cannotStart(request));
    char errbuf[CURL_ERROR_SIZE] = {0};
    HttpResponse response;
    configure(c, request, client, errbuf);
    AnswerBody target{&response.body};
    curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &target);

    CURLcode rc = curl_easy_perform(c.h);
    if (target.overflowed)
        return fail(methodWord(request.method) + " " + quote(request.url) + ": answer larger than " +
                    std::to_string(kMaxAnswerBytes >> 20) + " MiB");
    if (rc != CURLE_OK) return fail(transportError(request, rc, errbuf));
    curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &response.status);
    char* type = nullptr;
    curl_easy_getinfo(c.h, CURLINFO_CONTENT_TYPE, &type);
    if (type) response.contentType = type;
    return response;
}

StreamedResponse streamRequest(const HttpRequest& request, const HttpClient& client,
                               const std::function<Status(std::string_view)>& sink) {
    StreamedResponse out;
    CurlHandle c;
    if (!c.h) {
        out.error = Error(cannotStart(request));
        return out;
    }
    char errbuf[CURL_ERROR_SIZE] = {0};
    configure(c, request, client, errbuf);
    StreamTarget target{c.h, &sink, std::nullopt};
    curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, toSink);
    curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &target);

    CURLcode rc = curl_easy_perform(c.h);
    curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &out.status);
    if (target.sinkError) out.error = target.sinkError;
    else if (rc != CURLE_OK && out.status == 0) out.error = Error(transportError(request, rc, errbuf));
    else if (rc != CURLE_OK) out.error = Error(errbuf[0] ? errbuf : curl_easy_strerror(rc));
    return out;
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
