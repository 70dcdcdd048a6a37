/*
 * Scans folders for frame files and groups them by site and target.
 * scanAndGroupFitsFilesWithConfig runs the steps in order: expandFolderList turns the comma list
 * into folders, walkFolders collects matching file paths, readFramesInParallel reads their
 * headers, integrated frames are dropped, groupFrames groups by Location|Object, splitGroupByGear
 * divides groups by rig, filterSmallGroups drops small groups, and sortGroups orders the rest.
 * Problems are emitted as events and the affected item is skipped rather than failing the scan.
 * applyFrameTypeFilter later narrows each group's Files from AllFiles.
 */
#include "scan/scan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <set>
#include <thread>
#include <unordered_map>

#include "core/files.h"
#include "core/guard.h"
#include "core/os_error.h"
#include "core/text.h"
#include "fits/frame_facts.h"
#include "match/gear.h"
#include "names/date_tokens.h"
#include "core/pattern.h"
#include "core/events.h"

namespace fh {

namespace {

// A path whose type cannot be read counts as not a folder.
bool isDirectory(const std::string& path) { return isFolder(path).value_or(false); }

std::string joinPath(const std::string& dir, const std::string& name) {
    return dir.ends_with('/') ? dir + name : dir + "/" + name;
}

// Depth-first walk. Entries are sorted by name, so the file order is the same on every run.
struct Walker {
    const std::string& pattern;
    std::vector<std::string>& files;
    bool patternWarned = false;

    void walk(const std::string& dir) {
        auto entries = listFolder(dir);
        // An unreadable folder is reported with errno and skipped; the rest of the walk continues.
        if (!entries) {
            emit(events::PathUnreadable{dir, pathErrorText("open", dir, errno)});
            return;
        }
        std::sort(entries->begin(), entries->end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
        for (auto& [name, known] : *entries) {
            std::string path = joinPath(dir, name);
            // The entry type comes from the listing when known; otherwise from a no-follow check,
            // whose failure skips the entry.
            std::optional<bool> folder = known;
            if (!folder) {
                folder = isFolderNoFollow(path);
                if (!folder) {
                    emit(events::PathUnreadable{path, pathErrorText("lstat", path, errno)});
                    continue;
                }
            }
            if (*folder) {
                walk(path);
                continue;
            }
            // The pattern is matched against the entry name only, not the path; an invalid pattern
            // is reported for every file it meets.
            auto m = matchPattern(pattern, name);
            if (!m) {
                emit(events::FilePatternInvalid{pattern, m.error().message()});
                continue;
            }
            if (*m) {
                emit(events::FileFound{path});
                files.push_back(std::move(path));
            }
        }
    }
};

// A kept folder that is a link is walked from the folder it points to.
std::string resolveRoot(const std::string& folder) { return resolveLink(folder); }

struct IdentityHash {
    // Combines inode and device; equal identities always hash equally.
    size_t operator()(const FileIdentity& id) const { return std::hash<uint64_t>()(id.inode * 31 + id.device); }
};

}  // namespace

// Entries are split at commas and trimmed, and empty ones are skipped. Pattern matches are kept
// only if they are folders. An entry with no matches is kept when it is itself a folder, and
// reported otherwise. Duplicates are not removed here.
std::vector<std::string> expandFolderList(const std::string& folders) {
    std::vector<std::string> kept;
    size_t start = 0;
    while (start <= folders.size()) {
        size_t comma = folders.find(',', start);
        if (comma == std::string::npos) comma = folders.size();
        std::string entry(trimSpace(std::string_view(folders).substr(start, comma - start)));
        start = comma + 1;
        if (entry.empty()) continue;
        auto matches = expandPattern(entry);
        if (!matches) {
            emit(events::FolderPatternInvalid{entry, matches.error().message()});
            continue;
        }
        if (!matches->empty()) {
            for (auto& m : *matches)
                if (isDirectory(m)) kept.push_back(m);
        } else if (isDirectory(entry)) {
            kept.push_back(entry);
        } else {
            emit(events::NoFolderMatches{entry});
        }
    }
    return kept;
}

std::vector<std::string> walkFolders(const std::vector<std::string>& folders, const std::string& filePattern) {
    std::vector<std::string> files;
    Walker walker{filePattern, files};
    for (const auto& folder : folders) {
        emit(events::ScanningFolder{folder});
        walker.walk(resolveRoot(folder));
    }
    return files;
}

// Each worker takes the next index from a shared atomic counter, so each slot and identity is
// written by one thread only.
std::vector<std::shared_ptr<FitsFileInfo>> readFramesInParallel(const std::vector<std::string>& files, int workers,
                                                                size_t headerLimit) {
    std::vector<std::shared_ptr<FitsFileInfo>> slots(files.size());
    std::vector<FileIdentity> ids(files.size());
    std::atomic<size_t> nextIndex{0};
    auto work = [&] {
        HeaderScratch scratch;
        // Each thread keeps its own scratch buffer across the files it reads.
        for (size_t i = nextIndex++; i < files.size(); i = nextIndex++) {
            std::string failure;
            auto thrown = runGuarded([&] {
                auto facts = readFrameFacts(files[i], headerLimit, scratch, &ids[i]);
                if (facts) slots[i] = std::make_shared<FitsFileInfo>(std::move(*facts));
                else failure = facts.error().message();
            });
            // An exception inside the read is turned into the same FileUnreadable report as a read
            // error.
            if (thrown) failure = *thrown;
            if (!failure.empty()) emit(events::FileUnreadable{files[i], failure});
        }
    };
    // Threads = max(workers, 1), capped at the file count but at least 1: 8 workers and 3 files
    // give 3 threads, 0 workers gives 1.
    size_t threads = std::min<size_t>(static_cast<size_t>(std::max(1, workers)), std::max<size_t>(files.size(), 1));
    {
        std::vector<std::jthread> pool;
        // The calling thread is one of the workers. Leaving this block joins the jthreads before
        // slots are read.
        for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
    }
    // Overlapping folders or links can name one file twice: keep its first reading only.
    std::unordered_map<FileIdentity, size_t, IdentityHash> seen;
    for (size_t i = 0; i < slots.size(); ++i) {
        // Frames that failed, or whose identity stayed at its default value, are never treated as
        // duplicates.
        if (!slots[i] || ids[i] == FileIdentity{}) continue;
        if (!seen.emplace(ids[i], i).second) slots[i].reset();
    }
    return slots;
}

GroupList groupFrames(std::vector<std::shared_ptr<FitsFileInfo>> frames) {
    GroupList groups;
    std::unordered_map<std::string, size_t> byKey;
    // SIZE_MAX marks frames that failed or were removed, so the second pass skips them.
    std::vector<size_t> groupOf(frames.size(), SIZE_MAX);
    std::vector<size_t> sizes;
    // First pass: keys and sizes, so every group's list is allocated once.
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!frames[i]) continue;
        const FitsFileInfo& f = *frames[i];
        auto [it, fresh] = byKey.emplace(f.Location + "|" + f.Object, groups.size());
        if (fresh) {
            auto g = std::make_shared<FitsGroup>();
            g->Key = it->first;
            g->Location = f.Location;
            g->Object = f.Object;
            // Starts from the first frame's time; the second pass lowers it to the group's
            // earliest.
            g->Timestamp = f.DateTime;
            groups.push_back(g);
            sizes.push_back(0);
        }
        groupOf[i] = it->second;
        ++sizes[it->second];
    }
    for (size_t g = 0; g < groups.size(); ++g) groups[g]->AllFiles.reserve(sizes[g]);
    for (size_t i = 0; i < frames.size(); ++i) {
        if (groupOf[i] == SIZE_MAX) continue;
        FitsGroup& g = *groups[groupOf[i]];
        if (frames[i]->DateTime < g.Timestamp) g.Timestamp = frames[i]->DateTime;
        // Frames are moved out of the by-value input into their group.
        g.AllFiles.push_back(std::move(frames[i]));
    }
    return groups;
}

std::pair<GroupList, std::vector<std::string>> filterSmallGroups(const GroupList& groups) {
    GroupList kept;
    std::vector<std::string> dropped;
    for (const auto& g : groups) {
        // Panel groups are kept whatever their size. The count uses Files, so Files must be filled
        // before this call.
        if (static_cast<int>(g->Files.size()) < kMinGroupSize && !isPanelFolder(g->Object)) dropped.push_back(g->Object);
        else kept.push_back(g);
    }
    std::sort(dropped.begin(), dropped.end());
    return {kept, dropped};
}

void sortGroups(GroupList& groups) {
    std::vector<std::pair<std::string, std::shared_ptr<FitsGroup>>> keyed;
    keyed.reserve(groups.size());
    for (auto& g : groups) keyed.emplace_back(toLowerAscii(g->Object), g);
    // Case-insensitive by target, then earliest first; stable, so full ties keep their order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second->Timestamp < b.second->Timestamp;
    });
    for (size_t i = 0; i < groups.size(); ++i) groups[i] = keyed[i].second;
}

std::pair<GroupList, std::map<std::string, int64_t>> applyFrameTypeFilter(const GroupList& groups,
                                                                         const FrameTypeFilter& filter) {
    GroupList kept;
    std::map<std::string, int64_t> skipped;
    for (const auto& g : groups) {
        // Files is rebuilt from AllFiles on every call, so filters do not stack. Groups left empty
        // are dropped from the result but still have their Files cleared.
        g->Files.clear();
        for (const auto& f : g->AllFiles.refs()) {
            if (filter.allows(f->FrameType)) g->Files.push_back(f);
            else ++skipped[f->FrameType];
        }
        if (g->Files.empty()) continue;
        // Starts from the first kept frame, then takes the minimum over all kept frames.
        g->Timestamp = g->Files.front().DateTime;
        for (const auto& f : g->Files) g->Timestamp = std::min(g->Timestamp, f.DateTime);
        recomputeGear(*g);
        kept.push_back(g);
    }
    return {kept, skipped};
}

Result<GroupList> scanAndGroupFitsFilesWithConfig(const std::string& folders, const std::string& filePattern,
                                                  int workers, size_t headerLimit) {
    emit(events::ScanStarted{folders, filePattern});
    std::vector<std::string> dirs = expandFolderList(folders);
    emit(events::FoldersToScan{dirs});

    std::vector<std::string> files = walkFolders(dirs, filePattern);
    auto slots = readFramesInParallel(files, workers, headerLimit);

    int64_t integrated = 0;
    // Integrated frames are counted and removed before grouping, so they never reach a group.
    for (auto& slot : slots)
        if (slot && slot->Integrated) {
            ++integrated;
            slot.reset();
        }
    GroupList groups;
    for (auto& g : groupFrames(std::move(slots))) {
        g->Files = g->AllFiles;
        recomputeGear(*g);
        auto parts = splitGroupByGear(g);
        // When splitting made new groups, the old group's contents are cleared, since other
        // holders of its pointer could keep its lists alive.
        if (parts.front() != g) *g = FitsGroup{};  // split into new groups: free the old lists now
        for (auto& part : parts) groups.push_back(std::move(part));
    }
    auto [kept, dropped] = filterSmallGroups(groups);
    sortGroups(kept);

    // The summaries are emitted once, after all groups are built.
    if (integrated > 0) emit(events::IntegratedFramesSkipped{integrated});
    if (!dropped.empty()) emit(events::SmallGroupsExcluded{dropped, kMinGroupSize});
    return kept;
}

}  // namespace fh
