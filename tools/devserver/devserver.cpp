// A local stand-in for the Corvane web service: login page and token exchange, location and
// equipment lists, frame uploads (deduplicated by checksum), the release manifest and build
// downloads. Records live in memory; faults can be injected per endpoint.
//
//   devserver [--port N] [--seed FILE] [--record FILE] [--tls-cert PEM --tls-key PEM]
//             [--builds DIR] [--fault SPEC]...
//
// The first line printed is the address it listens on. A seeded release may name its builds by
// "file" (a file in the --builds folder): the manifest then carries that file's address on this
// server and, unless the seed gives one, its SHA-256. A fault SPEC is
//   ENDPOINT[@TEXT]=KIND[:ARG][#COUNT]
// ENDPOINT: desktop-auth, exchange, locations, equipments, upload, manifest, builds
// TEXT:     only requests whose body or query contains TEXT
// KIND:     status:CODE (JSON error body), body:CODE (ARG after the second colon is the raw body),
//           delay:MS, drop (connection closed mid-answer), garbage (200 with an HTML page),
//           truncate (the real answer's first half, then the connection is closed),
//           endless (200 with a JSON body that never ends), moved:URL (302 to URL)
// COUNT:    how many matching requests get the fault (default: all)
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

using Json = nlohmann::ordered_json;

namespace {

// Holds one injected fault parsed from a --fault spec. remaining is -1 for unlimited; otherwise it
// counts down per matching request, and 0 turns the fault off. Depending on kind, status and body
// carry the code, the raw body or the redirect target.
struct Fault {
    std::string endpoint;
    std::string match;
    std::string kind;
    int status = 0;
    std::string body;
    int delayMs = 0;
    int remaining = -1;
};

// Port 0 asks for any free port, and an empty string leaves the matching feature off.
struct Options {
    int port = 0;
    std::string seed, record, cert, key, builds;
    std::vector<Fault> faults;
};

// Splits the spec at its first '=', the target at its first '@' and the action at its last '#'.
// For "upload@abc=body:500:oops#2" this gives endpoint upload, match abc, remaining 2, kind body,
// status 500 and body "oops". A non-numeric code, delay or count makes std::stoi throw, and main
// reports that as an error.
Fault parseFault(const std::string& spec) {
    Fault f;
    size_t eq = spec.find('=');
    if (eq == std::string::npos) throw std::runtime_error("bad fault spec: " + spec);
    std::string target = spec.substr(0, eq), action = spec.substr(eq + 1);
    if (size_t at = target.find('@'); at != std::string::npos) {
        f.match = target.substr(at + 1);
        target.resize(at);
    }
    f.endpoint = target;
    if (size_t hash = action.rfind('#'); hash != std::string::npos) {
        f.remaining = std::stoi(action.substr(hash + 1));
        action.resize(hash);
    }
    size_t colon = action.find(':');
    f.kind = action.substr(0, colon);
    // Everything after the first colon is the argument, so a moved URL keeps its own colons.
    std::string arg = colon == std::string::npos ? "" : action.substr(colon + 1);
    if (f.kind == "status") {
        f.status = std::stoi(arg);
    } else if (f.kind == "body") {
        size_t c2 = arg.find(':');
        f.status = std::stoi(arg.substr(0, c2));
        // Only the first colon after the code splits, so a raw body may contain colons itself.
        f.body = c2 == std::string::npos ? "" : arg.substr(c2 + 1);
    } else if (f.kind == "delay") {
        f.delayMs = std::stoi(arg);
    } else if (f.kind == "moved") {
        f.body = arg;
    } else if (f.kind != "drop" && f.kind != "garbage" && f.kind != "truncate" &&
               f.kind != "endless") {
        throw std::runtime_error("unknown fault kind: " + f.kind);
    }
    return f;
}

// Produces 2 * bytes lowercase hex characters from one shared generator. The mutex is needed
// because handlers run on several server threads.
std::string randomToken(size_t bytes) {
    static std::mutex mu;
    static std::random_device rd;
    static std::mt19937_64 rng(rd());
    std::lock_guard lock(mu);
    std::string out;
    const char* hex = "0123456789abcdef";
    for (size_t i = 0; i < bytes; ++i) {
        auto b = static_cast<unsigned>(rng() & 0xff);
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Hashes the whole buffer and returns 64 lowercase hex characters. A digest failure throws.
std::string sha256Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("sha256 failed");
    std::string out;
    const char* hex = "0123456789abcdef";
    for (unsigned i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Names that start with a dot or contain a slash are refused, so only plain files directly inside
// the folder can be read. An unset folder, a missing file or a read error all give nullopt.
std::optional<std::string> readBuild(const std::string& folder, const std::string& name) {
    if (folder.empty() || name.empty() || name.front() == '.' || name.find('/') != std::string::npos) return std::nullopt;
    std::ifstream in(folder + "/" + name, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream data;
    data << in.rdbuf();
    if (!in.good() && !in.eof()) return std::nullopt;
    return data.str();
}

// Holds the in-memory service records shared by all handler threads. Each public method except
// options takes mu_ first. Every change to uploads, lists or the request log is written through to
// the record file.
class State {
public:
    // The built-in user is used unless the seed supplies one. A seed that cannot be parsed throws
    // out of the constructor.
    explicit State(Options o) : opts_(std::move(o)) {
        user_ = Json{{"id", 1}, {"username", "demo"}, {"email", "demo@corvane.example"}};
        if (!opts_.seed.empty()) loadSeed();
    }

    // The fault for this request, if any (counted down under the lock).
    std::optional<Fault> faultFor(const std::string& endpoint, const httplib::Request& req) {
        std::lock_guard lock(mu_);
        // Faults are tried in command-line order, and the first live one whose endpoint and
        // optional text match wins. The text is searched in the body and in the request target,
        // which includes the query string. The returned copy is taken after the countdown.
        for (auto& f : opts_.faults) {
            if (f.endpoint != endpoint || f.remaining == 0) continue;
            if (!f.match.empty() && req.body.find(f.match) == std::string::npos &&
                req.target.find(f.match) == std::string::npos)
                continue;
            if (f.remaining > 0) --f.remaining;
            return f;
        }
        return std::nullopt;
    }

    std::string issueOneTimeToken() {
        std::lock_guard lock(mu_);
        std::string t = randomToken(16);
        oneTime_.insert(t);
        return t;
    }

    // Exchanges a one-time token (accepted once) for an API token.
    std::optional<Json> exchange(const std::string& oneTime) {
        std::lock_guard lock(mu_);
        // erase returns 0 for an unknown or already used token, so each one-time token allows
        // exactly one exchange. API tokens are "fh_" plus 48 hex characters. expiresAt stays empty
        // unless the seed sets tokenExpiresAt.
        if (!oneTime_.erase(oneTime)) return std::nullopt;
        std::string api = "fh_" + randomToken(24);
        apiTokens_.insert(api);
        return Json{{"apiToken", api}, {"userId", user_["id"]}, {"username", user_["username"]},
                    {"email", user_["email"]}, {"expiresAt", expiresAt_}};
    }

    bool authorized(const httplib::Request& req) {
        std::string h = req.get_header_value("Authorization");
        if (!h.starts_with("Bearer ")) return false;
        std::lock_guard lock(mu_);
        // Strips the seven-character "Bearer " prefix, then accepts only tokens issued by exchange
        // or listed in the seed.
        return apiTokens_.contains(h.substr(7));
    }

    Json list(const char* key) {
        std::lock_guard lock(mu_);
        // Any key other than "locations" selects the equipment list.
        const Json& items = key == std::string("locations") ? locations_ : equipments_;
        return Json{{"success", true}, {key, items}, {"count", items.size()}, {"timestamp", now()}};
    }

    Json create(const char* kind, Json body) {
        std::lock_guard lock(mu_);
        Json& items = kind == std::string("location") ? locations_ : equipments_;
        Json record = Json::object();
        // The id counter is shared by both lists, so locations and equipments never receive the
        // same new id.
        record["id"] = nextID_++;
        // For equipment, the client's telescopeFocalLength is stored as focalLength.
        if (kind == std::string("equipment") && body.contains("telescopeFocalLength")) {
            body["focalLength"] = body["telescopeFocalLength"];
            body.erase("telescopeFocalLength");
        }
        for (auto& [k, v] : body.items()) record[k] = v;
        items.push_back(record);
        writeRecord();
        return Json{{"success", true}, {kind, record}, {"message", "created"}};
    }

    // Stores an upload once per checksum; duplicates are acknowledged like new frames.
    std::pair<int, Json> upload(const httplib::Request& req) {
        // The body is parsed before the lock is taken, so a malformed body gets a 400 without
        // holding up other requests.
        Json body;
        try {
            body = Json::parse(req.body);
        } catch (const std::exception& e) {
            return {400, Json{{"success", false}, {"error", "bad_request"}, {"message", e.what()}}};
        }
        // A missing or non-numeric location or equipment parameter reads as 0, and passes only if
        // some record has id 0.
        int64_t location = std::atoll(req.get_param_value("location").c_str());
        int64_t equipment = std::atoll(req.get_param_value("equipment").c_str());
        std::lock_guard lock(mu_);
        if (!hasID(locations_, location))
            return {404, Json{{"success", false}, {"error", "not_found"}, {"message", "location " + std::to_string(location) + " not found"}}};
        if (!hasID(equipments_, equipment))
            return {404, Json{{"success", false}, {"error", "not_found"}, {"message", "equipment " + std::to_string(equipment) + " not found"}}};
        std::string checksum = body.value("Checksum", "");
        // An empty checksum is never treated as a duplicate, so every such upload is stored.
        bool duplicate = !checksum.empty() && !checksums_.insert(checksum).second;
        if (!duplicate) {
            uploads_.push_back(Json{{"location", location}, {"equipment", equipment},
                                    {"source", req.get_param_value("source")}, {"userAgent", req.get_header_value("User-Agent")},
                                    {"body", body}});
            writeRecord();
        }
        return {200, Json{{"success", true}, {"message", duplicate ? "already stored" : "stored"}, {"timestamp", now()}}};
    }

    std::optional<Json> release() {
        std::lock_guard lock(mu_);
        // The value is null when the seed had no release, and the manifest route answers that with
        // 404.
        return release_.is_null() ? std::nullopt : std::optional<Json>(release_);
    }

    const Options& options() const { return opts_; }

    // Remembers who asked for the manifest or a build, so tests can see which requests carried
    // the token.
    void noteRequest(const char* endpoint, const httplib::Request& req) {
        std::lock_guard lock(mu_);
        requests_.push_back(Json{{"endpoint", endpoint}, {"path", req.path},
                                 {"authorization", req.get_header_value("Authorization")},
                                 {"userAgent", req.get_header_value("User-Agent")}});
        writeRecord();
    }

    // Fills in the address and checksum of builds the seed names by file.
    void resolveRelease(const std::string& address) {
        // Runs after the port is bound, because each URL embeds this server's address. A url or
        // sha256 that the seed already gives is kept, and "file" is removed so clients never see
        // it. A named file missing from --builds throws, which ends the program before the address
        // is printed.
        std::lock_guard lock(mu_);
        if (!release_.is_object() || !release_.contains("artifacts") || !release_["artifacts"].is_object()) return;
        for (auto& [platform, artifact] : release_["artifacts"].items()) {
            if (!artifact.is_object() || !artifact.contains("file")) continue;
            std::string file = artifact["file"].get<std::string>();
            if (!artifact.contains("url")) artifact["url"] = address + "/builds/" + file;
            if (!artifact.contains("sha256")) {
                auto data = readBuild(opts_.builds, file);
                if (!data) throw std::runtime_error("release artifact " + platform + ": no build file " + file);
                artifact["sha256"] = sha256Hex(*data);
            }
            artifact.erase("file");
        }
    }

private:
    static int64_t now() {
        // Seconds since the Unix epoch, used as the timestamp field.
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    }

    static bool hasID(const Json& items, int64_t id) {
        // A record without an id counts as id 0.
        for (const auto& i : items)
            if (i.value("id", int64_t{0}) == id) return true;
        return false;
    }

    void loadSeed() {
        std::ifstream in(opts_.seed);
        Json seed = Json::parse(in);
        if (seed.contains("user")) user_ = seed["user"];
        if (seed.contains("locations")) locations_ = seed["locations"];
        if (seed.contains("equipments")) equipments_ = seed["equipments"];
        if (seed.contains("apiTokens"))
            for (const auto& t : seed["apiTokens"]) apiTokens_.insert(t.get<std::string>());
        if (seed.contains("release")) release_ = seed["release"];
        expiresAt_ = seed.value("tokenExpiresAt", "");
        // Sets the counter one past the highest seeded id, so seeded ids 3 and 7 make the next
        // created record get 8.
        for (const auto* items : {&locations_, &equipments_})
            for (const auto& i : *items) nextID_ = std::max(nextID_, i.value("id", int64_t{0}) + 1);
    }

    void writeRecord() {
        // Does nothing without --record. Writing to a .tmp file and then renaming it lets a reader
        // see either the old document or the new one in full. Callers hold mu_, so two writes
        // never interleave.
        if (opts_.record.empty()) return;
        Json doc{{"uploads", uploads_}, {"locations", locations_}, {"equipments", equipments_}, {"requests", requests_}};
        std::string tmp = opts_.record + ".tmp";
        {
            std::ofstream out(tmp, std::ios::trunc);
            out << doc.dump(2);
        }
        std::rename(tmp.c_str(), opts_.record.c_str());
    }

    Options opts_;
    std::mutex mu_;
    Json user_;
    Json locations_ = Json::array();
    Json equipments_ = Json::array();
    Json uploads_ = Json::array();
    Json requests_ = Json::array();
    Json release_;
    std::string expiresAt_;
    // oneTime_ holds issued tokens that have not been exchanged yet; checksums_ holds every
    // nonempty checksum stored so far.
    std::set<std::string> oneTime_, apiTokens_, checksums_;
    int64_t nextID_ = 1;
};

void sendJson(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// Applies a fault; true when the answer is complete and the handler must stop.
bool applyFault(const std::optional<Fault>& f, httplib::Response& res) {
    // truncate is left to the caller because it needs the handler's real answer. delay only
    // sleeps, and the normal answer follows.
    if (!f || f->kind == "truncate") return false;
    if (f->kind == "delay") {
        std::this_thread::sleep_for(std::chrono::milliseconds(f->delayMs));
        return false;
    }
    if (f->kind == "status") {
        sendJson(res, f->status, Json{{"success", false}, {"error", "injected"}, {"message", "injected fault"}});
    } else if (f->kind == "body") {
        res.status = f->status;
        res.set_content(f->body, f->body.starts_with("{") ? "application/json" : "text/plain");
    } else if (f->kind == "moved") {
        // set_redirect answers with 302 unless a status is given.
        res.set_redirect(f->body);
    } else if (f->kind == "garbage") {
        res.status = 200;
        res.set_content("<html><body><h1>502 Bad Gateway</h1>nginx</body></html>", "text/html");
    } else if (f->kind == "drop") {
        res.status = 200;
        // Announces 1000 bytes, but the provider fails on its first call, so the headers go out
        // and the connection closes without a body.
        res.set_content_provider(1000, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
    } else if (f->kind == "endless") {
        // "[" and then white space until the client hangs up.
        res.status = 200;
        // Every call after the first writes another 64 KiB of spaces and reports success, so the
        // chunked body never ends.
        res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
            static const std::string blanks(64 * 1024, ' ');
            if (offset == 0) return sink.write("[", 1);
            return sink.write(blanks.data(), blanks.size());
        });
    }
    return true;
}

// Announces the whole answer but sends only its first half, then closes the connection.
void truncateAnswer(httplib::Response& res) {
    // Moves the handler's body into a shared buffer that the provider keeps alive, while the
    // declared length stays the full size. For a 10-byte answer, Content-Length says 10, bytes 0
    // to 4 are written, and the next call returns false, which closes the connection.
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    std::string type = res.get_header_value("Content-Type");
    res.set_content_provider(body->size(), type.empty() ? "application/octet-stream" : type,
                             [body](size_t offset, size_t, httplib::DataSink& sink) {
                                 size_t half = body->size() / 2;
                                 if (offset < half) sink.write(body->data() + offset, half - offset);
                                 return offset < half;
                             });
}

// Set just before listening so the signal handler has a server to stop. stop makes
// listen_after_bind return, and run then exits with 0.
httplib::Server* running = nullptr;

void onSignal(int) {
    if (running) running->stop();
}

int run(const Options& options) {
    State state(options);
    std::unique_ptr<httplib::Server> server;
    bool tls = !options.cert.empty();
    if (tls) server = std::make_unique<httplib::SSLServer>(options.cert.c_str(), options.key.c_str());
    else server = std::make_unique<httplib::Server>();
    httplib::Server& srv = *server;
    srv.set_tcp_nodelay(true);
    // Nagle is off and each connection serves one request, so a dropped or truncated answer cannot
    // leave behind a connection that the next request would reuse.
    srv.set_keep_alive_max_count(1);

    // The wrapper checks faults first, then the bearer token, then runs the handler. Faults
    // therefore hit unauthorized requests too, and truncate is applied only to answers the handler
    // produced. The lambdas hold state by reference, which stays valid because listening blocks
    // until run returns.
    auto guarded = [&state](const char* endpoint, bool needsAuth, auto handler) {
        return [&state, endpoint, needsAuth, handler](const httplib::Request& req, httplib::Response& res) {
            auto fault = state.faultFor(endpoint, req);
            if (applyFault(fault, res)) return;
            if (needsAuth && !state.authorized(req)) {
                sendJson(res, 401, Json{{"success", false}, {"error", "unauthorized"}, {"message", "invalid or expired token"}});
                return;
            }
            handler(req, res);
            if (fault && fault->kind == "truncate") truncateAnswer(res);
        };
    };

    srv.Get("/desktop-auth", guarded("desktop-auth", false, [&state](const httplib::Request& req, httplib::Response& res) {
        std::string callback = req.get_param_value("callback");
        // Only loopback callbacks get a token. The token is appended with '?' or '&', depending on
        // whether the callback already has a query.
        if (!callback.starts_with("http://127.0.0.1:")) {
            res.status = 400;
            res.set_content("callback must be a loopback address", "text/plain");
            return;
        }
        res.set_redirect(callback + (callback.find('?') == std::string::npos ? "?" : "&") +
                         "token=" + state.issueOneTimeToken());
    }));
    srv.Post("/api/auth/exchange", guarded("exchange", false, [&state](const httplib::Request& req, httplib::Response& res) {
        Json body;
        try {
            body = Json::parse(req.body);
        } catch (...) {
            sendJson(res, 400, Json{{"error", "bad request"}});
            return;
        }
        // A missing token field becomes an empty string, which was never issued, so it gets a 401.
        auto answer = state.exchange(body.value("token", ""));
        if (!answer) sendJson(res, 401, Json{{"error", "invalid or used token"}});
        else sendJson(res, 200, *answer);
    }));
    // Fault endpoint names equal the route kinds, so one "locations" fault covers both listing and
    // creating.
    for (const char* kind : {"locations", "equipments"}) {
        std::string path = std::string("/api/v1/list/") + kind;
        srv.Get(path, guarded(kind, true, [&state, kind](const httplib::Request&, httplib::Response& res) {
            sendJson(res, 200, state.list(kind));
        }));
        srv.Post(path, guarded(kind, true, [&state, kind](const httplib::Request& req, httplib::Response& res) {
            try {
                // A body that is not JSON throws inside parse, and that becomes a 400.
                sendJson(res, 200, state.create(kind == std::string("locations") ? "location" : "equipment", Json::parse(req.body)));
            } catch (const std::exception& e) {
                sendJson(res, 400, Json{{"success", false}, {"error", "bad_request"}, {"message", e.what()}});
            }
        }));
    }
    srv.Post("/api/v1/nina/upload", guarded("upload", true, [&state](const httplib::Request& req, httplib::Response& res) {
        auto [status, body] = state.upload(req);
        sendJson(res, status, body);
    }));
    srv.Get("/api/public/client-versions/framehaul", guarded("manifest", false, [&state](const httplib::Request& req, httplib::Response& res) {
        // Only requests that passed the fault check are noted, including those answered with 404.
        state.noteRequest("manifest", req);
        if (auto r = state.release()) sendJson(res, 200, *r);
        else sendJson(res, 404, Json{{"success", false}, {"message", "no release"}});
    }));
    if (!options.builds.empty()) {
        // The pattern admits only letters, digits, dot, underscore and dash, and readBuild still
        // refuses names that start with a dot. The route exists only with --builds; otherwise
        // build requests get the server's default not-found answer.
        srv.Get(R"(/builds/([A-Za-z0-9._-]+))", guarded("builds", false, [&options, &state](const httplib::Request& req, httplib::Response& res) {
            state.noteRequest("builds", req);
            auto data = readBuild(options.builds, req.matches[1].str());
            if (!data) {
                res.status = 404;
                return;
            }
            res.set_content(*data, "application/octet-stream");
        }));
    }

    // bind_to_any_port returns the chosen port or -1. bind_to_port only reports success, so the
    // requested port is used for the address.
    int port = options.port == 0 ? srv.bind_to_any_port("127.0.0.1") : (srv.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port < 0) {
        std::fprintf(stderr, "devserver: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    std::string address = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
    // Resolved before the address is printed, so a client that reads the address finds the
    // manifest complete.
    state.resolveRelease(address);
    std::printf("%s\n", address.c_str());
    // The flush matters when stdout is a pipe, where the address would otherwise stay buffered
    // while the server blocks in listen.
    std::fflush(stdout);
    running = &srv;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    srv.listen_after_bind();
    return 0;
}

}  // namespace

// Options are read in order. --fault accumulates, and the other options keep their last value. A
// parse error or an exception from run, such as a bad seed, exits with 2; a port that cannot be
// bound exits with 1.
int main(int argc, char** argv) {
    Options o;
    try {
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            auto value = [&]() -> std::string {
                // value consumes the next argument by advancing i, so the loop does not read it
                // again as an option.
                if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
                return argv[++i];
            };
            if (a == "--port") o.port = std::stoi(value());
            else if (a == "--seed") o.seed = value();
            else if (a == "--record") o.record = value();
            else if (a == "--tls-cert") o.cert = value();
            else if (a == "--tls-key") o.key = value();
            else if (a == "--builds") o.builds = value();
            else if (a == "--fault") o.faults.push_back(parseFault(value()));
            else throw std::runtime_error("unknown option " + a);
        }
        return run(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "devserver: %s\n", e.what());
        return 2;
    }
}
