#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/events.h"

namespace fh {
namespace {

struct Recorder : EventSink {
    std::vector<events::Event> seen;
    std::mutex mu;
    void on(const events::Event& e) override {
        std::lock_guard lock(mu);
        seen.push_back(e);
    }
};

// Every event of every thread reaches the installed sink whole; the sink before it is back
// afterwards, and without any sink events are dropped.
TEST(Events, ReachTheInstalledSinkFromEveryThreadThenThePreviousOne) {
    emit(events::FileFound{"/nowhere"});  // no sink: dropped, nothing printed
    Recorder outer;
    ScopedEventSink first(outer);
    {
        Recorder inner;
        ScopedEventSink collect(inner);
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w)
            workers.emplace_back([w] {
                for (int i = 0; i < 500; ++i) emit(events::StarDetectWarning{w, "frame too small"});
            });
        for (auto& t : workers) t.join();
        ASSERT_EQ(inner.seen.size(), 2000u);
        for (const auto& e : inner.seen) EXPECT_EQ(std::get<events::StarDetectWarning>(e).error, "frame too small");
    }
    emit(events::Authenticated{"ada"});
    ASSERT_EQ(outer.seen.size(), 1u) << "the previous sink is back";
    EXPECT_EQ(std::get<events::Authenticated>(outer.seen[0]).username, "ada");
}

}  // namespace
}  // namespace fh
