/*
 * Compares two strings by OR-ing every byte difference together, never stopping at the first
 * mismatch.
 */
#include "core/secret.h"

namespace fh {

bool sameSecret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    for (size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

}  // namespace fh
