// The HTTP client on libcurl (TLS, proxies and certificate checks through it).
#include <curl/curl.h>

#include "api/http.h"
#include "api/http_transport.h"

namespace fh {

namespace {

// Where collect appends, and whether the cap stopped it; sendRequest checks the flag to tell a
// too-large answer from other curl failures.
struct AnswerBody {
    std::string* body;
    bool overflowed = false;
};

size_t collect(char* data, size_t size, size_t count, void* out) {
    auto* target = static_cast<AnswerBody*>(out);
    // Written as a subtraction so the piece size is never added to the body size; the body never
    // grows past kMaxAnswerBytes, so the difference cannot wrap.
    if (size * count > kMaxAnswerBytes - target->body->size()) {
        target->overflowed = true;
        // Returning this makes curl abort the transfer.
        return CURL_WRITEFUNC_ERROR;
    }
    target->body->append(data, size * count);
    return size * count;
}

struct CurlHandle {
    // Both request functions check for a null handle before using it.
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle() {
        curl_slist_free_all(headers);
        if (h) curl_easy_cleanup(h);
    }
};

}  // namespace

void initHttp() { curl_global_init(CURL_GLOBAL_DEFAULT); }

namespace {

// The options every request shares: address, time-out, certificate checks, method, body and
// headers. `errbuf` receives curl's own description of a failure.
void configure(CurlHandle& c, const HttpRequest& request, const HttpClient& client, char* errbuf) {
    curl_easy_setopt(c.h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c.h, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps curl from using signals for its time-outs, which matters when requests run on several
    // threads.
    curl_easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.h, CURLOPT_TIMEOUT_MS, static_cast<long>(client.timeout.count()));
    // Only http and https addresses are fetched; any other scheme fails.
    curl_easy_setopt(c.h, CURLOPT_PROTOCOLS_STR, "http,https");
    if (client.followRedirects) {
        curl_easy_setopt(c.h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c.h, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(c.h, CURLOPT_REDIR_PROTOCOLS_STR, client.redirectsHttpsOnly ? "https" : "http,https");
    }
    if (client.insecureSkipVerify) {
        curl_easy_setopt(c.h, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(c.h, CURLOPT_SSL_VERIFYHOST, 0L);
        // Insecure mode also bypasses any proxy, for every host.
        curl_easy_setopt(c.h, CURLOPT_NOPROXY, "*");
    }
    if (request.method == "POST") {
        curl_easy_setopt(c.h, CURLOPT_POST, 1L);
        // curl reads the body from the request's own buffer, so the request must stay alive until
        // perform returns, as it does in both callers.
        curl_easy_setopt(c.h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c.h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else if (request.method != "GET") {
        // GET is curl's default, so only other methods set a custom verb.
        curl_easy_setopt(c.h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    bool hasUserAgent = false;
    for (const auto& [name, value] : request.headers) {
        // Only this exact spelling counts; a header spelled with different case does not stop the
        // default agent below from being set.
        if (name == "User-Agent") hasUserAgent = true;
        c.headers = curl_slist_append(c.headers, (name + ": " + value).c_str());
    }
    // No "Expect: 100-continue" round trip before a body.
    c.headers = curl_slist_append(c.headers, "Expect:");
    // Without a User-Agent header, the agent is "curl/" plus the linked library's version.
    if (!hasUserAgent) curl_easy_setopt(c.h, CURLOPT_USERAGENT, (std::string("curl/") + curl_version_info(CURLVERSION_NOW)->version).c_str());
    curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, c.headers);
}

std::string transportError(const HttpRequest& request, CURLcode rc, const char* errbuf) {
    // curl's detailed message is preferred, and the generic text for the code is the fallback when
    // errbuf stayed empty.
    std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    return requestWords(request) + ": " + why;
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
    // The status is read for every piece, so the bodies of non-200 answers are consumed and
    // dropped without ever reaching the sink.
    if (status != 200) return size * count;
    if (auto ok = (*target->sink)(std::string_view(data, size * count)); !ok) {
        target->sinkError = ok.error();
        // Aborts the transfer, and streamRequest then reports the sink's own error instead of
        // curl's.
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
    // Checked before rc because the abort for size also makes perform fail.
    if (target.overflowed)
        return fail(answerTooLarge(request));
    if (rc != CURLE_OK) return fail(transportError(request, rc, errbuf));
    // An answer with any HTTP status, error statuses included, is a successful result; callers
    // check the status themselves.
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
    // The sink's error comes first. Otherwise a failure with no status is a transport error in
    // sendRequest's form, and a failure after the status arrived carries only curl's reason.
    if (target.sinkError) out.error = target.sinkError;
    else if (rc != CURLE_OK && out.status == 0) out.error = Error(transportError(request, rc, errbuf));
    else if (rc != CURLE_OK) out.error = Error(errbuf[0] ? errbuf : curl_easy_strerror(rc));
    return out;
}

}  // namespace fh
