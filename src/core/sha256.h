// SHA-256, streamed: the frame checksums and the verification of a downloaded build share it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace fh {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // False when the digest could not be set up (every later step then fails).
    [[nodiscard]] bool ready() const;
    [[nodiscard]] Status update(std::string_view data);
    // The digest of everything given, in lower-case hexadecimal; ends the hashing.
    [[nodiscard]] Result<std::string> hex();

private:
    struct Context;
    std::unique_ptr<Context> ctx_;
};

// The digest of `data` in lower-case hexadecimal.
[[nodiscard]] Result<std::string> sha256Hex(std::string_view data);

}  // namespace fh
