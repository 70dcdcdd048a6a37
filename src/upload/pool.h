// Work items and the paced worker pool that turns each frame into one upload.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/config.h"
#include "core/records.h"
#include "core/error.h"
#include "core/nina.h"

namespace fh {

struct UploadWorkItem {
    std::string FilePath;
    int GroupIndex = 0;  // 1-based
    int TotalGroups = 0;
    std::string GroupName;
    int64_t LocationID = 0;
    int64_t EquipmentID = 0;
    Config config;
    std::string RenamedObject;  // replaces the record's target name when not empty
};

// One group to upload and the records its frames go to.
struct GroupUpload {
    const FitsGroup* group = nullptr;
    int64_t locationID = 0, equipmentID = 0;
};

// The work items of the groups, in their order: every frame of a group under the group's
// number among them (from 1), its key, the records and its target name.
std::vector<UploadWorkItem> workItemsFor(const std::vector<GroupUpload>& groups, const Config& config);

struct UploadResult {
    UploadWorkItem WorkItem;
    bool Success = false;
    std::optional<Error> Err;
    int64_t BytesSent = 0;
};

// Star-measurement counters of the whole process, updated by the workers.
struct StarDetectCounters {
    std::atomic<int64_t> analysed{0}, detected{0}, kept{0};
};
StarDetectCounters& starDetectCounters();

// One upload start per interval across all workers (at most 8 a second in the program).
inline constexpr std::chrono::milliseconds kUploadPace{125};

UploadResult processUploadWorkItem(int worker, const UploadWorkItem& item, const Config& config);
// The two halves of processUploadWorkItem. The pool's pacing token sits between them: a worker
// reads and measures its frame, then waits for its turn to send, so one frame's measurement
// overlaps the pacing of the others while at most 8 requests still start a second.
[[nodiscard]] Result<NinaUploadRequest> prepareUploadRecord(int worker, const UploadWorkItem& item, const Config& config);
UploadResult postUploadRecord(const UploadWorkItem& item, const NinaUploadRequest& record, const Config& config);

// Runs the pool to the end with Config.WorkerThreads workers, printing progress and the summary.
Status batchUploadWithProgress(const std::vector<UploadWorkItem>& items, const Config& config,
                               std::chrono::milliseconds pace = kUploadPace);

// Runs the pool, sending each result on `results` as it exists and closing `results` when every
// worker has finished. Closing `cancel` stops items from being started.
void uploadWorkItemsWithProgress(const std::vector<UploadWorkItem>& items, int workers, Channel<UploadResult>& results,
                                 Channel<int>& cancel, const Config& config,
                                 std::chrono::milliseconds pace = kUploadPace);

}  // namespace fh
