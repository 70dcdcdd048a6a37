#include "api/loopback_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "core/os_error.h"
#include "core/windows_text.h"

namespace fh {

namespace {

SOCKET sock(intptr_t handle) { return static_cast<SOCKET>(handle); }
constexpr intptr_t kNone = -1;

std::string socketError(const char* op) { return std::string(op) + ": " + windowsErrorText(WSAGetLastError()); }

// call_once runs WSAStartup only the first time. The static `rc` keeps that first result, so every
// later listen reports the same failure without trying again.
Status startWinsock() {
    static std::once_flag once;
    static int rc = 0;
    std::call_once(once, [] {
        WSADATA data;
        rc = WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (rc != 0) return fail("WSAStartup: " + windowsErrorText(rc));
    return {};
}

Result<bool> readable(SOCKET socket, std::chrono::milliseconds wait) {
    // POLLRDNORM reports both a pending connection on a listening socket and data or a close on a
    // connected one.
    WSAPOLLFD p{socket, POLLRDNORM, 0};
    int n = WSAPoll(&p, 1, static_cast<INT>(wait.count()));
    if (n == SOCKET_ERROR) return fail(socketError("poll"));
    return n > 0;
}

}  // namespace

LoopbackSocket::~LoopbackSocket() { close(); }
LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
LoopbackSocket& LoopbackSocket::operator=(LoopbackSocket&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = kNone;
    }
    return *this;
}

void LoopbackSocket::close() {
    if (handle_ != kNone) ::closesocket(sock(handle_));
    handle_ = kNone;
}

Result<LoopbackSocket> LoopbackSocket::listen() {
    if (auto ok = startWinsock(); !ok) return fail(ok.error());
    // WSA_FLAG_NO_HANDLE_INHERIT keeps child processes from inheriting the socket.
    SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return fail(socketError("socket"));
    // From here `out` owns the socket, so the early return after a failed bind or listen closes
    // it.
    LoopbackSocket out(static_cast<intptr_t>(s));
    // No other program may bind the same port while the login listens on it.
    BOOL exclusive = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    // Port 0 lets the system choose, and the backlog is 16, as in the POSIX version.
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 16) != 0)
        return fail("listen tcp 127.0.0.1:0: " + windowsErrorText(WSAGetLastError()));
    return out;
}

int LoopbackSocket::port() const {
    sockaddr_in address{};
    int length = sizeof address;
    if (::getsockname(sock(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    return ntohs(address.sin_port);
}

Result<std::optional<LoopbackSocket>> LoopbackSocket::accept(std::chrono::milliseconds wait) {
    auto ready = readable(sock(handle_), wait);
    if (!ready) return fail(ready.error());
    if (!*ready) return std::optional<LoopbackSocket>{};
    SOCKET client = ::accept(sock(handle_), nullptr, nullptr);
    if (client == INVALID_SOCKET) {
        int err = WSAGetLastError();
        // A connection reset before it could be accepted counts as no connection, like
        // ECONNABORTED on POSIX.
        if (err == WSAEWOULDBLOCK || err == WSAECONNRESET || err == WSAEINTR) return std::optional<LoopbackSocket>{};
        return fail("accept: " + windowsErrorText(err));
    }
    return std::optional<LoopbackSocket>(LoopbackSocket(static_cast<intptr_t>(client)));
}

Result<std::optional<size_t>> LoopbackSocket::receive(char* into, size_t size, std::chrono::milliseconds wait) {
    auto ready = readable(sock(handle_), wait);
    if (!ready) return fail(ready.error());
    if (!*ready) return std::optional<size_t>{};
    // The buffer size is narrowed to int because Winsock's recv takes an int length.
    int n = ::recv(sock(handle_), into, static_cast<int>(size), 0);
    if (n == SOCKET_ERROR) {
        int err = WSAGetLastError();
        if (err == WSAEWOULDBLOCK || err == WSAEINTR) return std::optional<size_t>{};
        return fail("recv: " + windowsErrorText(err));
    }
    return std::optional<size_t>(static_cast<size_t>(n));
}

Status LoopbackSocket::sendAll(std::string_view data) {
    while (!data.empty()) {
        int n = ::send(sock(handle_), data.data(), static_cast<int>(data.size()), 0);
        if (n == SOCKET_ERROR) return fail(socketError("send"));
        // Partial sends are looped over. Unlike the POSIX version, an interrupted send is not
        // retried and ends with an error.
        data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

}  // namespace fh
