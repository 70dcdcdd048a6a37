// What the layers below the terminal's owner tell it: typed events carrying facts, never
// sentences. The batch printer turns them into the program's texts, the interactive mode into
// messages of its own. Events reach whichever sink the owner installed; without one they are
// dropped, so nothing below the owner ever writes to the terminal itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/records.h"

namespace fh::events {

// ---- the scan ---------------------------------------------------------------------------------
struct ScanStarted {
    std::string folders, filePattern;
};
struct FoldersToScan {  // what the folder list expanded to; possibly nothing
    std::vector<std::string> folders;
};
struct FolderPatternInvalid {
    std::string pattern, error;
};
struct NoFolderMatches {
    std::string pattern;
};
struct ScanningFolder {
    std::string folder;
};
struct PathUnreadable {  // a folder or an entry the walk could not open or look at
    std::string path, error;
};
struct FilePatternInvalid {
    std::string pattern, error;
};
struct FileFound {
    std::string path;
};
struct FileUnreadable {  // a file whose header could not be read: reported, never dropped
    std::string path, error;
};
struct IntegratedFramesSkipped {
    int64_t count = 0;
};
struct SmallGroupsExcluded {
    std::vector<std::string> names;
    int minimum = 0;
};
struct GroupRenamed {
    std::string from, to;
};

// ---- sidecar files ------------------------------------------------------------------------------
struct SidecarFolderLoading {
    std::string folder;
};
struct SidecarFilesFound {
    bool weather = false;  // WeatherData files, else ImageMetaData files
    size_t count = 0;
};
struct SidecarImageFileLoading {
    std::string file;
};
struct SidecarSample {
    std::string name;
    double hfr = 0;
    int64_t stars = 0;
    std::string filter;
};
struct SidecarImagesLoaded {
    size_t entries = 0;
    int64_t withHFR = 0;  // entries with an HFR; the averages are over these
    double averageHFR = 0, averageStars = 0;
    std::vector<SidecarSample> samples;  // the first few, by file name
};
struct SidecarWeatherFileLoading {
    std::string file;
};
struct SidecarWeatherLoaded {
    size_t entries = 0;
};
struct SidecarFileFailed {
    std::string file, error;
};
struct SidecarTotals {
    size_t images = 0, weather = 0;
};

// ---- login and settings -------------------------------------------------------------------------
struct BrowserLoginStarted {
    std::string loginURL;
};
struct BrowserOpenFailed {
    std::string error;
};
struct WaitingForLogin {};
struct ExchangingToken {};
struct LoginSaveFailed {
    std::string error;
};
struct LoginSaved {
    std::string path;
};
struct Authenticated {
    std::string username;
};
struct LoginFileTightened {
    std::string path;
};
struct PreferencesSaved {
    std::string path;
};

// ---- listings ------------------------------------------------------------------------------------
struct LocationListing {
    std::vector<Location> locations;
};
struct EquipmentListing {
    std::vector<Equipment> equipment;
};

// ---- the batch run ----------------------------------------------------------------------------------
struct BatchStarted {
    std::string directory, locationName, equipmentName, frames, metadataDir, starDetectMode;
    int64_t locationID = 0, equipmentID = 0;
    int workers = 0;
    bool namesAsCaptured = false;
};
struct EquipmentCheckUnavailable {
    std::string error;
};
struct EquipmentResolvedAgain {
    int64_t oldID = 0, newID = 0;
    std::string name, label;
};
struct EquipmentNotLinked {  // frames whose headers neither confirm nor contradict the record
    std::string label, group;
};
struct EquipmentContradicted {
    std::string label, specs;
    std::vector<std::string> groups;
};
struct UploadingDespiteMismatch {};
struct SidecarsLoading {
    std::string path;
};
struct SidecarsFailed {
    std::string error;
};
struct ScanningForFrames {};
struct NoFramesFound {};
struct NamesNormalized {
    std::vector<std::pair<std::string, std::string>> renames;
};
struct FrameTypesSkipped {
    std::map<std::string, int64_t> frames;  // by frame type
};
struct NoFramesOfTheseTypes {
    std::string types;
};
struct GroupListed {
    std::string object, folder;
    size_t files = 0;
};
struct GroupsFound {
    std::vector<GroupListed> groups;
};
struct UploadStarting {
    size_t files = 0, groups = 0;
};
struct BatchFinished {
    std::chrono::nanoseconds took{0};
};

// ---- the upload ---------------------------------------------------------------------------------------
struct StarDetectWarning {
    int worker = 0;
    std::string error;
};
struct UploadProgress {
    size_t done = 0, total = 0;
};
struct UploadProgressEnded {};
struct StarDetectSummary {
    std::string mode;
    int64_t analysed = 0, detected = 0, kept = 0;
};
struct SidecarMatchSummary {
    bool weather = false;
    int64_t matched = 0, unmatched = 0;
};
struct UploadSummary {
    size_t total = 0;
    int64_t succeeded = 0, failed = 0, bytes = 0;
    std::vector<std::string> failures;  // "file: error"
    std::optional<StarDetectSummary> starDetect;  // when star measurement was on
    std::vector<SidecarMatchSummary> sidecars;    // image entries first, then weather
};

using Event = std::variant<
    ScanStarted, FolderPatternInvalid, NoFolderMatches, FoldersToScan, ScanningFolder, PathUnreadable,
    FilePatternInvalid, FileFound, FileUnreadable, IntegratedFramesSkipped, SmallGroupsExcluded, GroupRenamed,
    SidecarFolderLoading, SidecarFilesFound, SidecarImageFileLoading, SidecarImagesLoaded, SidecarWeatherFileLoading,
    SidecarWeatherLoaded, SidecarFileFailed, SidecarTotals, BrowserLoginStarted, BrowserOpenFailed, WaitingForLogin,
    ExchangingToken, LoginSaveFailed, LoginSaved, Authenticated, LoginFileTightened, PreferencesSaved, LocationListing,
    EquipmentListing, BatchStarted, EquipmentCheckUnavailable, EquipmentResolvedAgain, EquipmentNotLinked,
    EquipmentContradicted, UploadingDespiteMismatch, SidecarsLoading, SidecarsFailed, ScanningForFrames, NoFramesFound,
    NamesNormalized, FrameTypesSkipped, NoFramesOfTheseTypes, GroupsFound, UploadStarting, BatchFinished,
    StarDetectWarning, UploadProgress, UploadProgressEnded, UploadSummary>;

}  // namespace fh::events

namespace fh {

// Whoever owns the terminal receives the events. `on` may be called from several threads at
// once (scan readers, upload workers): a sink serialises what it needs to.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void on(const events::Event& event) = 0;
};

// Hands the event to the installed sink; without one it is dropped.
void emit(const events::Event& event);

// Installs a sink for its lifetime and puts the previous one back afterwards.
class ScopedEventSink {
public:
    explicit ScopedEventSink(EventSink& sink);
    ~ScopedEventSink();
    ScopedEventSink(const ScopedEventSink&) = delete;
    ScopedEventSink& operator=(const ScopedEventSink&) = delete;

private:
    EventSink* previous_;
};

}  // namespace fh
