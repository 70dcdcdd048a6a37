// A small web server on 127.0.0.1 for the browser login's callback: GET requests only, read up to
// the end of their headers, one answer each and the connection closed. Nothing is read past the
// headers, so a request that announces a body is answered without waiting for it.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/loopback_socket.h"
#include "core/error.h"

namespace fh {

struct CallbackRequest {
    std::string method;
    std::string path;                                       // "/callback"
    std::multimap<std::string, std::string> query;          // decoded names and values
    std::multimap<std::string, std::string> headers;        // names in lower case
    [[nodiscard]] std::string header(const std::string& lowerName) const;
};

struct CallbackAnswer {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // more, such as a redirect's Location
};

// Parses a request's head (the request line and the headers, without the blank line). Fails on
// anything that is not a well-formed HTTP/1.x request line with "Name: value" headers.
[[nodiscard]] Result<CallbackRequest> parseRequestHead(std::string_view head);

class CallbackListener {
public:
    using Handler = std::function<CallbackAnswer(const CallbackRequest&)>;

    explicit CallbackListener(Handler handler) : handler_(std::move(handler)) {}
    ~CallbackListener();
    CallbackListener(const CallbackListener&) = delete;
    CallbackListener& operator=(const CallbackListener&) = delete;

    // Listens on 127.0.0.1 at a port the system picks and returns it; nothing is answered yet.
    [[nodiscard]] Result<int> listen();
    // Starts answering. `failed` is called once if the listener stops on an error of its own.
    void run(std::function<void(const std::string&)> failed);

private:
    void acceptLoop();
    void serve(LoopbackSocket connection);

    Handler handler_;
    std::function<void(const std::string&)> failed_;
    LoopbackSocket socket_;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Connection> connections_;
    std::atomic<int> open_{0};
};

}  // namespace fh
