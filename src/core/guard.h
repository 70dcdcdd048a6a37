// Work on a worker thread must never end the process: an exception escaping a thread calls
// std::terminate. Workers run each item through runGuarded and turn what it catches into that
// item's error.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace fh {

// Runs `work`; gives the message of an exception it threw ("unknown exception" for one that is
// not a std::exception), or nothing when it returned normally.
std::optional<std::string> runGuarded(const std::function<void()>& work);

}  // namespace fh
