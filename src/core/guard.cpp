/*
 * Runs a callback and turns any exception it throws into message text, so no exception reaches the
 * caller.
 */
#include "core/guard.h"

#include <exception>

namespace fh {

std::optional<std::string> runGuarded(const std::function<void()>& work) {
    try {
        work();
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string("unknown exception");
    }
}

}  // namespace fh
