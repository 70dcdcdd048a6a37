#include <new>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "core/guard.h"

namespace fh {
namespace {

TEST(RunGuarded, ExceptionsBecomeTextsOnAnyThread) {
    EXPECT_EQ(runGuarded([] {}), std::nullopt);
    EXPECT_EQ(runGuarded([] { throw std::runtime_error("library failed"); }), "library failed");
    EXPECT_EQ(runGuarded([] { throw std::bad_alloc(); }), "std::bad_alloc");
    EXPECT_EQ(runGuarded([] { throw 42; }), "unknown exception");
    // On a worker thread an escaping exception would end the process; guarded, it is a value.
    std::optional<std::string> fromWorker;
    std::thread([&] { fromWorker = runGuarded([] { throw std::length_error("too long"); }); }).join();
    EXPECT_EQ(fromWorker, "too long");
}

}  // namespace
}  // namespace fh
