/*
 * Drives the uploads. A feeder passes pointers to work items over a jobs channel to worker
 * threads, while a Ticker thread offers pacing tokens at a fixed interval. Each worker first
 * builds the frame's record, star measurement included, then waits for a token and posts it, so
 * measuring runs in parallel while request starts stay paced. Results go to a deliver callback:
 * batchUploadWithProgress tallies them on the calling thread and emits progress and a summary, and
 * uploadWorkItemsWithProgress forwards them to a caller's channel that can cancel the run. All
 * workers update the same process-wide star counters.
 */
#include "upload/pool.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "api/upload.h"
#include "core/guard.h"
#include "core/events.h"
#include "core/paths.h"
#include "core/text.h"
#include "fits/frame_facts.h"
#include "fits/nina_sidecars.h"
#include "fits/upload_record.h"
#include "upload/star_detect.h"

namespace fh {

namespace {

// Offers one token to the pacing queue every interval until stopped.
class Ticker {
public:
    // The lambda captures this and uses mu_ and cv_; both are declared before thread_, so they are
    // constructed before the thread starts and destroyed after it.
    Ticker(Channel<int>& tokens, std::chrono::milliseconds interval)
        : thread_([&tokens, interval, this](std::stop_token stop) {
              auto next = std::chrono::steady_clock::now() + interval;
              std::unique_lock lock(mu_);
              while (true) {
                  // The predicate never holds, so this wait returns only at the deadline or when
                  // stop is requested. Each deadline is one interval past the last, so ticks do
                  // not drift with the time trySend takes.
                  cv_.wait_until(lock, stop, next, [] { return false; });
                  if (stop.stop_requested()) return;
                  tokens.trySend(1);
                  next += interval;
              }
          }) {}
    ~Ticker() { stop(); }
    // Called explicitly and again from the destructor; after the first join the thread is no
    // longer joinable, so the second call does not join again.
    void stop() {
        thread_.request_stop();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::mutex mu_;
    std::condition_variable_any cv_;
    std::jthread thread_;
};

// The shared pool: feeds the items, paces the requests and delivers every result to `deliver`.
// `cancelled` is asked before each item is started. A worker builds (and measures) the record
// first, then takes its pacing token and sends it.
template <typename Deliver, typename Cancelled>
void runPool(const std::vector<UploadWorkItem>& items, int workers, const Config& config,
             std::chrono::milliseconds pace, Deliver deliver, Cancelled cancelled) {
    // Sized to the item count, with a minimum of one.
    Channel<const UploadWorkItem*> jobs(std::max<size_t>(items.size(), 1));
    Channel<int> tokens(1);
    Ticker ticker(tokens, pace);
    {
        std::vector<std::jthread> pool;
        // At least one worker runs even when workers is zero or negative.
        for (int w = 0; w < std::max(1, workers); ++w) {
            pool.emplace_back([&, w] {
                while (auto item = jobs.receive()) {
                    // Cancelled items are drained from the queue with no result, so a cancelled
                    // run delivers fewer results than items.
                    if (cancelled()) continue;
                    UploadResult result{**item, false, std::nullopt, 0};
                    std::optional<NinaUploadRequest> record;
                    // Exceptions become a message in thrown. If preparing throws, record stays
                    // empty, the post is skipped and the item fails with "upload failed: "
                    // followed by that message.
                    auto thrown = runGuarded([&] {
                        auto prepared = prepareUploadRecord(w, **item, config);
                        if (prepared) record = std::move(*prepared);
                        else result.Err = prepared.error();
                    });
                    // Every item takes its turn after its record is built (and measured), so
                    // one worker's measurement overlaps the others' turns; the request follows
                    // the token at once.
                    if (!tokens.receive()) return;
                    if (record) thrown = runGuarded([&] { result = postUploadRecord(**item, *record, config); });
                    if (thrown) result = UploadResult{**item, false, Error("upload failed: " + *thrown), 0};
                    deliver(std::move(result));
                }
            });
        }
        // The feeder stops early when cancelled or when the jobs channel refuses an item.
        for (const auto& item : items) {
            if (cancelled() || !jobs.send(&item)) break;
        }
        // Closing jobs ends each worker's receive loop; the pool's jthreads join at the end of
        // this block and would wait forever without it.
        jobs.close();
    }
    // The ticker stops only after every worker has joined, because a worker still waiting in
    // tokens.receive() needs one more tick.
    ticker.stop();
}

}  // namespace

// Example: two groups of 3 and 2 frames give five items, the first three with GroupIndex 1 and the
// last two with GroupIndex 2, all with TotalGroups 2. Each item holds its own copy of the Config.
std::vector<UploadWorkItem> workItemsFor(const std::vector<GroupUpload>& groups, const Config& config) {
    std::vector<UploadWorkItem> items;
    size_t frames = 0;
    for (const auto& g : groups) frames += g.group->Files.size();
    items.reserve(frames);
    const int total = static_cast<int>(groups.size());
    for (int i = 0; i < total; ++i) {
        const GroupUpload& g = groups[static_cast<size_t>(i)];
        for (const auto& f : g.group->Files)
            items.push_back(UploadWorkItem{f.FilePath, i + 1, total, g.group->Key, g.locationID, g.equipmentID, config,
                                           g.group->Object});
    }
    return items;
}

StarDetectCounters& starDetectCounters() {
    // A function-local static, created once and thread-safely on first use; nothing here resets
    // it, so its counts add up over the whole process.
    static StarDetectCounters c;
    return c;
}

Result<NinaUploadRequest> prepareUploadRecord(int worker, const UploadWorkItem& item, const Config& config) {
    auto record = extractFitsDataWithObjectOverride(item.FilePath, true, kChecksumPrefix, kHeaderByteLimit,
                                                    item.RenamedObject);
    if (!record) return failWrap("failed to extract FITS data: ", record.error());
    applyStarDetectRule(worker, *record, item.FilePath, config.StarDetectMode);
    return record;
}

UploadResult postUploadRecord(const UploadWorkItem& item, const NinaUploadRequest& record, const Config& config) {
    UploadResult result{item, false, std::nullopt, 0};
    // A copy of the config carries the item's own location and equipment IDs, so per-group records
    // replace the run's defaults without touching the shared Config.
    Config target = config;
    target.LocationID = item.LocationID;
    target.EquipmentID = item.EquipmentID;
    auto sent = uploadRequest(record, target);
    if (!sent) {
        result.Err = Error::wrap("upload failed: ", sent.error());
        return result;
    }
    result.Success = true;
    // On success the value uploadRequest returned is recorded as the bytes sent.
    result.BytesSent = *sent;
    return result;
}

// The same two steps, with no pacing token between them.
UploadResult processUploadWorkItem(int worker, const UploadWorkItem& item, const Config& config) {
    auto record = prepareUploadRecord(worker, item, config);
    if (!record) return UploadResult{item, false, record.error(), 0};
    return postUploadRecord(item, *record, config);
}

Status batchUploadWithProgress(const std::vector<UploadWorkItem>& items, const Config& config,
                               std::chrono::milliseconds pace) {
    const size_t n = items.size();
    Channel<UploadResult> results(std::max<size_t>(n, 1));
    // The pool runs on its own thread so this thread can read results as they arrive. results is
    // closed only after runPool returns, when every worker has joined, and that ends the loop
    // below.
    std::jthread producer([&] {
        runPool(items, config.WorkerThreads, config, pace, [&](UploadResult r) { results.send(std::move(r)); },
                [] { return false; });
        results.close();
    });

    int64_t bytes = 0, successes = 0, failures = 0;
    size_t done = 0;
    int lastPercent = -1;
    std::vector<std::string> failed;
    while (auto r = results.receive()) {
        ++done;
        if (r->Success) {
            bytes += r->BytesSent;
            ++successes;
        } else {
            ++failures;
            failed.push_back(baseName(r->WorkItem.FilePath) + ": " + (r->Err ? r->Err->message() : ""));
        }
        // n is at least 1 here, since a result was received. An event is emitted only when the
        // whole percent changes: with 250 items the first result shows 0% and the next event comes
        // at the third result (1%), so at most 101 events are sent.
        int percent = static_cast<int>(done * 100 / n);
        if (percent != lastPercent) {
            emit(events::UploadProgress{done, n});
            lastPercent = percent;
        }
    }
    emit(events::UploadProgressEnded{});

    events::UploadSummary summary{n, successes, failures, bytes, std::move(failed), {}, {}};
    // Star-detect totals are added only when a mode was set, and a sidecar line is added only for
    // each index that was loaded.
    if (!config.StarDetectMode.empty()) {
        const auto& s = starDetectCounters();
        summary.starDetect = events::StarDetectSummary{config.StarDetectMode, s.analysed.load(), s.detected.load(), s.kept.load()};
    }
    const NinaIndexes& idx = ninaIndexes();
    const NinaMatchCounters& c = ninaCounters();
    // The entry marked false counts image-file matches and the one marked true counts weather
    // matches.
    if (idx.byFileName) summary.sidecars.push_back({false, c.imageMatched.load(), c.imageUnmatched.load()});
    if (idx.weather) summary.sidecars.push_back({true, c.weatherMatched.load(), c.weatherUnmatched.load()});
    emit(summary);
    return {};
}

void uploadWorkItemsWithProgress(const std::vector<UploadWorkItem>& items, int workers, Channel<UploadResult>& results,
                                 Channel<int>& cancel, const Config& config, std::chrono::milliseconds pace) {
    runPool(items, workers, config, pace, [&](UploadResult r) { results.send(std::move(r)); },
            [&] { return cancel.closed(); });
    // Closed after runPool returns, so every delivered result comes before the close.
    results.close();
}

}  // namespace fh
