/*
 * Hashes a whole buffer at once through a fresh streaming digest.
 */
#include "core/sha256.h"

namespace fh {

Result<std::string> sha256Hex(std::string_view data) {
    Sha256 digest;
    if (auto ok = digest.update(data); !ok) return fail(ok.error());
    return digest.hex();
}

}  // namespace fh
