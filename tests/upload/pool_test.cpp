/*
 * Tests the upload worker pools by feeding them paths that do not exist, so every item fails
 * quickly at FITS extraction and no network is involved. The batch path runs through runBatchPool,
 * which captures what it prints so the progress line, the summary and the list of failures can be
 * checked as text. The interactive path is driven directly with a result channel and a cancel
 * channel. The last argument of both pool calls spaces out item starts, and the cancellation test
 * stretches it to 30 ms so that its bound holds.
 */
#include "upload/pool.h"

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "upload/batch.h"

namespace fh {
namespace {

using namespace std::chrono_literals;

// The paths are unique by index, so results can be told apart by FilePath.
std::vector<UploadWorkItem> missingFiles(int n) {
    std::vector<UploadWorkItem> items;
    for (int i = 0; i < n; ++i) items.push_back(UploadWorkItem{"/nonexistent/frame_" + std::to_string(i) + ".fits", 1, 1, "g", 3, 11, {}, ""});
    return items;
}

std::string runBatchPool(int n, int workers) {
    Config c;
    c.WorkerThreads = workers;
    testing::internal::CaptureStdout();
    // The batch call reports true even when every file fails.
    EXPECT_TRUE(batchUploadWithProgress(missingFiles(n), c, 1ms));
    return testing::internal::GetCapturedStdout();
}

TEST(BatchPool, ProgressAndSummaryWhenEverythingFails) {
    std::string ten = runBatchPool(10, 4);
    EXPECT_NE(ten.find("\r  Progress: 100% (10/10 files)\n"), std::string::npos) << ten;
    EXPECT_NE(ten.find("\n=== Upload Summary ===\nTotal:      10 files\nSuccessful: 0\nFailed:     10\nData sent:  0 B\n"),
              std::string::npos);
    EXPECT_EQ(ten.find("Avg/file"), std::string::npos);
    EXPECT_NE(ten.find("=== Failed Uploads ===\n  - frame_"), std::string::npos);
    EXPECT_NE(ten.find(": failed to extract FITS data: failed to open file: open /nonexistent/frame_"), std::string::npos);
    size_t listed = 0;
    // Each failed file is listed on its own "  - " line, so ten failures give ten lines.
    for (size_t p = ten.find("\n  - "); p != std::string::npos; p = ten.find("\n  - ", p + 1)) ++listed;
    EXPECT_EQ(listed, 10u);

    std::string three = runBatchPool(3, 2);
    // Percentages are truncated, so 1/3 shows 33 and 2/3 shows 66. Each update starts with \r so
    // it overwrites the previous one.
    EXPECT_TRUE(three.starts_with("\r  Progress: 33% (1/3 files)\r  Progress: 66% (2/3 files)\r  Progress: 100% (3/3 files)\n"))
        << three;
}

TEST(InteractivePool, CancelStopsNewItemsAndClosesTheResults) {
    auto items = missingFiles(200);
    Config c;
    {
        // Cancelled before anything started: no item passes the check, the queue just closes.
        Channel<UploadResult> results(items.size());
        Channel<int> cancel(1);
        // Closing the cancel channel is the cancel signal; nothing is ever sent on it.
        cancel.close();
        uploadWorkItemsWithProgress(items, 3, results, cancel, c, 1ms);
        EXPECT_FALSE(results.receive());
        EXPECT_TRUE(results.closed());
    }
    // Cancelled while items wait: with one start every 30 ms, only the items the three workers
    // already hold (and at most one more result already queued) arrive after the cancel.
    Channel<UploadResult> results(items.size());
    Channel<int> cancel(1);
    std::jthread pool([&] { uploadWorkItemsWithProgress(items, 3, results, cancel, c, 30ms); });
    int received = 0;
    while (received < 2 && results.receive()) ++received;
    cancel.close();
    while (results.receive()) ++received;  // ends when the pool closes the queue
    EXPECT_TRUE(results.closed());
    EXPECT_LE(received, 2 + 3 + 1);
}

TEST(InteractivePool, EveryItemGivesOneResult) {
    auto items = missingFiles(25);
    // The result channel can hold every result, so workers never wait on it and the call returns
    // once all results are queued.
    Channel<UploadResult> results(items.size());
    Channel<int> cancel(1);
    uploadWorkItemsWithProgress(items, 4, results, cancel, Config{}, 1ms);
    std::set<std::string> seen;
    while (auto r = results.receive()) {
        EXPECT_FALSE(r->Success);
        seen.insert(r->WorkItem.FilePath);
    }
    // Every distinct path shows up among the failed results.
    EXPECT_EQ(seen.size(), items.size());
}

TEST(FormatDuration, CompactForm) {
    EXPECT_EQ(formatDuration(0s), "0s");
    EXPECT_EQ(formatDuration(45s), "45s");
    EXPECT_EQ(formatDuration(125s), "2m5s");
    // Fractions of a second are rounded: 75.4 s gives 1m15s and 1.5 s gives 2s. Zero minutes are
    // still shown when hours are present.
    EXPECT_EQ(formatDuration(75s + 400ms), "1m15s");
    EXPECT_EQ(formatDuration(3723s), "1h2m3s");
    EXPECT_EQ(formatDuration(3605s), "1h0m5s");
    EXPECT_EQ(formatDuration(1500ms), "2s");
}

}  // namespace
}  // namespace fh
