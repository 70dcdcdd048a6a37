// Errors as values: an Error carries the message shown to the user and, when the message
// wraps another error, that cause, so callers can still inspect what went wrong below.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace fh {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) : message_(std::move(message)) {}
    Error(std::string message, Error cause)
        : message_(std::move(message)), cause_(std::make_shared<Error>(std::move(cause))) {}

    // The full text, wrapped causes included (what %v and %w print).
    [[nodiscard]] const std::string& message() const { return message_; }
    // The wrapped error, or nullptr when this error wraps nothing.
    [[nodiscard]] const Error* cause() const { return cause_.get(); }
    // The innermost error of the chain.
    [[nodiscard]] const Error& root() const { return cause_ ? cause_->root() : *this; }

    // Wraps `cause` with a prefix: wrap("failed to read config file: ", e) gives
    // "failed to read config file: <e>" with e kept as the cause.
    [[nodiscard]] static Error wrap(std::string_view prefix, Error cause) {
        std::string text(prefix);
        text += cause.message();
        return Error(std::move(text), std::move(cause));
    }

private:
    std::string message_;
    std::shared_ptr<const Error> cause_;
};

template <typename T>
using Result = tl::expected<T, Error>;
using Status = tl::expected<void, Error>;

inline tl::unexpected<Error> fail(std::string message) { return tl::unexpected(Error(std::move(message))); }
inline tl::unexpected<Error> fail(Error e) { return tl::unexpected(std::move(e)); }
inline tl::unexpected<Error> failWrap(std::string_view prefix, Error cause) {
    return tl::unexpected(Error::wrap(prefix, std::move(cause)));
}

}  // namespace fh
