// Finding frames below the user's folders, reading their headers in parallel, and grouping
// them by site and target (and rig) in a stable order.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/frame_types.h"
#include "core/records.h"

namespace fh {

inline constexpr int kMinGroupSize = 5;
inline constexpr const char* kFramePattern = "*.fit*";

// Scans the comma-separated folder list, telling what it finds and skips as events. Problems
// never stop the scan; the error is always empty.
[[nodiscard]] Result<GroupList> scanAndGroupFitsFilesWithConfig(const std::string& folders,
                                                                const std::string& filePattern, int workers,
                                                                size_t headerLimit);

// The folders an entry list names, in order.
std::vector<std::string> expandFolderList(const std::string& folders);

// The matching files below each folder in lexical order; links inside are not followed.
std::vector<std::string> walkFolders(const std::vector<std::string>& folders, const std::string& filePattern);

// Reads the frames' facts with at most max(1, workers) files at once; results keep file order,
// failures are empty slots. A file reached through two paths is read and kept once.
std::vector<std::shared_ptr<FitsFileInfo>> readFramesInParallel(const std::vector<std::string>& files, int workers,
                                                              size_t headerLimit);

// Groups the frames (empty slots skipped) by "site|target" in first-seen order. Only AllFiles
// is filled; the caller sets Files and splits per rig.
GroupList groupFrames(std::vector<std::shared_ptr<FitsFileInfo>> frames);

// Drops groups of fewer than five frames unless the name is a panel; returns the dropped names sorted.
std::pair<GroupList, std::vector<std::string>> filterSmallGroups(const GroupList& groups);

// Stable order: by lower-cased name (bytes), then the earlier timestamp.
void sortGroups(GroupList& groups);

// Keeps the frames the filter allows in each group (rebuilt from AllFiles) and counts the rest
// per type; groups left without frames are dropped from the result. The rigs of a kept
// group are recomputed from the frames it keeps.
std::pair<GroupList, std::map<std::string, int64_t>> applyFrameTypeFilter(const GroupList& groups,
                                                                         const FrameTypeFilter& filter);

}  // namespace fh
