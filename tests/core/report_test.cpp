/*
 * Checks reportf and ScopedReportSink. Each formatted report reaches the innermost installed sink
 * as one whole string, from any thread. Leaving a scope puts back the sink it replaced.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/report.h"

namespace fh {
namespace {

TEST(Report, SinksGetWholeReportsFromEveryThreadAndAreRestored) {
    std::vector<std::string> outer;
    ScopedReportSink first([&](std::string_view t) { outer.emplace_back(t); });
    {
        std::vector<std::string> seen;
        ScopedReportSink collect([&](std::string_view t) { seen.emplace_back(t); });
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w)
            workers.emplace_back([w] {
                for (int i = 0; i < 500; ++i) reportf("  [worker %d] star-detect warning: %s\n", w, "frame too small");
            });
        for (auto& t : workers) t.join();
        // 2000 calls from four threads must give 2000 entries, none split or merged.
        ASSERT_EQ(seen.size(), 2000u);
        for (const auto& line : seen) {
            EXPECT_TRUE(line.starts_with("  [worker ")) << line;
            EXPECT_TRUE(line.ends_with(": frame too small\n")) << line;
        }
    }
    // A 10000-character argument checks that long output reaches the sink in full.
    std::string longer(10000, 'x');
    reportf("%s|%d\n", longer.c_str(), 7);
    ASSERT_EQ(outer.size(), 1u) << "the previous sink is back";
    EXPECT_EQ(outer[0], longer + "|7\n");
}

}  // namespace
}  // namespace fh
