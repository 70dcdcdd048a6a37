#include "api/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "core/os_error.h"

namespace fh {

namespace {

int fd(intptr_t handle) { return static_cast<int>(handle); }

// True when the socket became readable within `wait`.
Result<bool> readable(int socket, std::chrono::milliseconds wait) {
    pollfd p{socket, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(wait.count()));
    // A poll interrupted by a signal counts as "nothing yet", so the caller simply waits again.
    if (n < 0 && errno == EINTR) return false;
    if (n < 0) return fail("poll: " + errnoText(errno));
    return n > 0;
}

}  // namespace

LoopbackSocket::~LoopbackSocket() { close(); }
LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
LoopbackSocket& LoopbackSocket::operator=(LoopbackSocket&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

void LoopbackSocket::close() {
    if (handle_ >= 0) ::close(fd(handle_));
    handle_ = -1;
}

Result<LoopbackSocket> LoopbackSocket::listen() {
    // SOCK_CLOEXEC keeps the descriptor from passing to programs started with exec. If a later
    // step fails, `s` closes the socket as it goes out of scope.
    LoopbackSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.handle_ < 0) return fail("socket: " + errnoText(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    // Binding to port 0 lets the kernel choose. Up to 16 connections can queue before accept.
    if (::bind(fd(s.handle_), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd(s.handle_), 16) != 0)
        return fail("listen tcp 127.0.0.1:0: " + errnoText(errno));
    return s;
}

int LoopbackSocket::port() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // Returns -1 when the socket has no address, for instance after a move has left it at -1.
    if (::getsockname(fd(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    return ntohs(address.sin_port);
}

Result<std::optional<LoopbackSocket>> LoopbackSocket::accept(std::chrono::milliseconds wait) {
    auto ready = readable(fd(handle_), wait);
    if (!ready) return fail(ready.error());
    if (!*ready) return std::optional<LoopbackSocket>{};
    int client = ::accept4(fd(handle_), nullptr, nullptr, SOCK_CLOEXEC);
    // A connection the peer dropped between poll and accept (ECONNABORTED) is treated like no
    // connection at all.
    if (client < 0 && (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED))
        return std::optional<LoopbackSocket>{};
    if (client < 0) return fail("accept: " + errnoText(errno));
    return std::optional<LoopbackSocket>(LoopbackSocket(client));
}

Result<std::optional<size_t>> LoopbackSocket::receive(char* into, size_t size, std::chrono::milliseconds wait) {
    auto ready = readable(fd(handle_), wait);
    if (!ready) return fail(ready.error());
    if (!*ready) return std::optional<size_t>{};
    ssize_t n = ::recv(fd(handle_), into, size, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return std::optional<size_t>{};
    if (n < 0) return fail("recv: " + errnoText(errno));
    return std::optional<size_t>(static_cast<size_t>(n));
}

Status LoopbackSocket::sendAll(std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE.
        ssize_t n = ::send(fd(handle_), data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("send: " + errnoText(errno));
        // send may take only part of the data, so the loop keeps sending what is left.
        data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

}  // namespace fh
