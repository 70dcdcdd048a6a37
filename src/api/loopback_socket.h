// A TCP socket on 127.0.0.1, the one piece of networking the login's callback listener needs
// from the platform (BSD sockets or Winsock behind the same few calls).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/error.h"

namespace fh {

class LoopbackSocket {
public:
    LoopbackSocket() = default;
    ~LoopbackSocket();
    LoopbackSocket(LoopbackSocket&& other) noexcept;
    LoopbackSocket& operator=(LoopbackSocket&& other) noexcept;
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    // A listening socket on 127.0.0.1 at a port the system picks.
    [[nodiscard]] static Result<LoopbackSocket> listen();
    [[nodiscard]] int port() const;

    // The next connection, or none when none arrived within `wait`.
    [[nodiscard]] Result<std::optional<LoopbackSocket>> accept(std::chrono::milliseconds wait);
    // Up to `size` bytes that have arrived: 0 when the peer has closed, none when nothing came
    // within `wait`.
    [[nodiscard]] Result<std::optional<size_t>> receive(char* into, size_t size, std::chrono::milliseconds wait);
    [[nodiscard]] Status sendAll(std::string_view data);

private:
    explicit LoopbackSocket(intptr_t handle) : handle_(handle) {}
    void close();
    intptr_t handle_ = -1;
};

}  // namespace fh
