/*
 * Serves the login callback over loopback: listen binds a port the system picks, run starts
 * acceptLoop on its own thread, and each accepted connection gets a thread running serve. serve
 * reads until the blank line after the headers, parses the head with parseRequestHead, writes the
 * handler's answer through answerText and then closes. open_ caps concurrent connections at
 * kMaxConnections. Finished threads are joined in acceptLoop and the rest in the destructor.
 */
#include "api/callback_listener.h"

#include "core/text.h"

namespace fh {

namespace {

using namespace std::chrono_literals;

// A head that has no blank line within this many bytes is answered 431.
constexpr size_t kMaxHeadBytes = 16 * 1024;
constexpr int kMaxConnections = 16;
// Both accept and receive wait at most this long, so stopping_ is noticed within about 50 ms.
constexpr auto kPollSlice = 50ms;
// A connection that has not sent its whole head by then is closed without an answer.
constexpr auto kHeadDeadline = 10s;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Query-string decoding: %XX escapes and "+" for a space.
std::string decodeQueryPart(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') out += ' ';
        else if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else out += text[i];
    }
    return out;
}

void parseQuery(std::string_view query, std::multimap<std::string, std::string>& into) {
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        // Empty pairs, as in "a&&b" or a trailing "&", are skipped.
        if (pair.empty()) continue;
        size_t eq = pair.find('=');
        // A name without "=" gets an empty value, and repeated names all stay in the multimap.
        into.emplace(decodeQueryPart(pair.substr(0, eq)),
                     eq == std::string_view::npos ? std::string() : decodeQueryPart(pair.substr(eq + 1)));
    }
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 431: return "Request Header Fields Too Large";
        default: return "Error";
    }
}

std::string answerText(const CallbackAnswer& answer) {
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
    if (!answer.contentType.empty()) out += "Content-Type: " + answer.contentType + "\r\n";
    for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
    // Connection: close and an exact Content-Length tell the browser the answer ends here.
    out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    return out + answer.body;
}

CallbackAnswer plain(int status, std::string text) { return {status, "text/plain; charset=utf-8", std::move(text), {}}; }

}  // namespace

std::string CallbackRequest::header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

Result<CallbackRequest> parseRequestHead(std::string_view head) {
    CallbackRequest request;
    size_t lineEnd = head.find("\r\n");
    std::string_view line = head.substr(0, lineEnd);
    size_t sp1 = line.find(' ');
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    // The request line needs exactly two spaces, separating the method, the target and the
    // version.
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
        return fail("malformed request line");
    request.method = std::string(line.substr(0, sp1));
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = line.substr(sp2 + 1);
    if (request.method.empty() || target.empty() || target[0] != '/' || !version.starts_with("HTTP/1."))
        return fail("malformed request line");
    size_t question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) parseQuery(target.substr(question + 1), request.query);

    // A head with no line break has no headers.
    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view{} : head.substr(lineEnd + 2);
    while (!rest.empty()) {
        size_t end = rest.find("\r\n");
        std::string_view field = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
        size_t colon = field.find(':');
        if (colon == 0 || colon == std::string_view::npos || field.find_first_of(" \t") < colon)
            return fail("malformed header");
        request.headers.emplace(toLowerAscii(field.substr(0, colon)), std::string(trimSpace(field.substr(colon + 1))));
    }
    return request;
}

CallbackListener::~CallbackListener() {
    // The flag stops acceptLoop and every serve loop within one poll slice; the acceptor is joined
    // before the list, so no connection is added while the list is being emptied.
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& c : connections_) c.thread.join();
}

Result<int> CallbackListener::listen() {
    auto socket = LoopbackSocket::listen();
    if (!socket) return fail(socket.error());
    socket_ = std::move(*socket);
    int port = socket_.port();
    if (port <= 0) return fail("listen tcp 127.0.0.1:0: no port");
    return port;
}

void CallbackListener::run(std::function<void(const std::string&)> failed) {
    // failed_ is set before the thread starts, so acceptLoop never reads it while it is being
    // assigned.
    failed_ = std::move(failed);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

void CallbackListener::acceptLoop() {
    while (!stopping_) {
        auto connection = socket_.accept(kPollSlice);
        if (!connection) {
            // An accept error is reported once and ends the loop, while connections already
            // accepted keep running.
            if (failed_) failed_("callback server error: " + connection.error().message());
            return;
        }
        // An empty result means the slice passed with no connection.
        if (!*connection) continue;
        if (open_ >= kMaxConnections) continue;  // dropped: closing it refuses the surplus
        // open_ goes up here and down at the end of serve, so it counts connections whose serve
        // has not finished.
        ++open_;
        std::lock_guard lock(mutex_);
        // Finished connections are joined as new ones arrive, so a flood leaves no threads behind.
        connections_.remove_if([](Connection& c) {
            if (!c.done->load()) return false;
            c.thread.join();
            return true;
        });
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The done flag is shared, so the loop can tell that a thread has finished without joining
        // one that is still running.
        connections_.push_back({std::thread([this, done, c = std::move(**connection)]() mutable {
                                    serve(std::move(c));
                                    *done = true;
                                }),
                                done});
    }
}

// Reads the head within the deadline, answers once and closes. The body, if any, is never read.
void CallbackListener::serve(LoopbackSocket connection) {
    std::string received;
    auto deadline = std::chrono::steady_clock::now() + kHeadDeadline;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    while (!stopping_ && std::chrono::steady_clock::now() < deadline) {
        auto n = connection.receive(buffer, sizeof buffer, kPollSlice);
        // A receive error or zero bytes (the peer closed) stops reading, and an empty result is a
        // slice that brought no data.
        if (!n || (*n && **n == 0)) break;
        if (!*n) continue;
        received.append(buffer, **n);
        headEnd = received.find("\r\n\r\n");
        // Reading stops at the first blank line or once more than kMaxHeadBytes are held; any
        // bytes after the blank line are ignored.
        if (headEnd != std::string::npos || received.size() > kMaxHeadBytes) break;
    }
    // A connection that closed, timed out or was stopped before a full head arrived, while still
    // within the size limit, gets no answer.
    if (headEnd != std::string::npos) {
        auto request = parseRequestHead(std::string_view(received).substr(0, headEnd));
        // The head passed on excludes the blank line, and an unparsable head gets a 400 without
        // reaching the handler.
        CallbackAnswer answer = request ? handler_(*request) : plain(400, "Malformed request");
        (void)connection.sendAll(answerText(answer));
    } else if (received.size() > kMaxHeadBytes) {
        (void)connection.sendAll(answerText(plain(431, "Request header too large")));
    }
    --open_;
}

}  // namespace fh
