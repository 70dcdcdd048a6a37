/*
 * Fills a buffer from getrandom and returns it as lower-case hex. A short read loops for the rest,
 * and an interrupted call simply retries.
 */
#include "core/secret.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

#include "core/os_error.h"
#include "core/text.h"

namespace fh {

Result<std::string> randomHex(size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    size_t got = 0;
    while (got < bytes) {
        ssize_t n = ::getrandom(raw.data() + got, bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("getrandom: " + errnoText(errno));
        got += static_cast<size_t>(n);
    }
    return hexLower(raw.data(), raw.size());
}

}  // namespace fh
