// libFuzzer target: the terminal key decoder must turn any byte stream, split anywhere, into
// keys without crashing, and flushing what is left must always empty the pending bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "termui/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first byte picks where the stream is split into two reads.
    size_t cut = size ? data[0] % (size + 1) : 0;
    std::string pending;
    for (std::string_view part : {bytes.substr(0, cut), bytes.substr(cut)})
        for (const auto& key : termui::decodeKeys(part, pending))
            if (key.key.empty() && !key.paste) std::abort();  // a key always has a name
    (void)termui::flushPending(pending);
    if (!pending.empty()) std::abort();
    return 0;
}
