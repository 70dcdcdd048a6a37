/*
 * Fills the buffer in one BCryptGenRandom call on the system-preferred generator and returns
 * lower-case hex. A negative status becomes an error carrying its number.
 */
#include "core/secret.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

#include "core/text.h"

namespace fh {

Result<std::string> randomHex(size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    NTSTATUS rc = BCryptGenRandom(nullptr, raw.data(), static_cast<ULONG>(raw.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (rc < 0) return fail("BCryptGenRandom: status " + std::to_string(static_cast<unsigned long>(rc)));
    return hexLower(raw.data(), raw.size());
}

}  // namespace fh
