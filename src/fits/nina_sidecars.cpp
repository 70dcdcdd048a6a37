/*
 * Loads NINA sidecar JSON into indexes and answers lookups against them. Image and weather arrays
 * are decoded through field tables that match member names ignoring case. Image entries go into
 * two maps, keyed by the file's base name and by the exposure start normalized to UTC seconds.
 * Weather records are keyed by their raw ExposureStart text. The load functions either fill the
 * single process-wide NinaIndexes or a local one that installNinaIndexes can later make
 * process-wide, and they report progress as events. findNinaMetadata, getFocuserPositionFromNina
 * and preMatchMetadata read the indexes and follow the same name-then-time order as the uploader.
 */
#include "fits/nina_sidecars.h"

#include <cstdio>
#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "core/events.h"
#include "core/files.h"
#include "core/json.h"
#include "core/os_error.h"
#include "core/paths.h"
#include "core/pattern.h"
#include "core/text.h"
#include "core/time.h"
#include "fits/card.h"

namespace fh {

namespace {

// A function-local static, so the one process-wide instance is constructed on first use and shared
// by every caller.
NinaIndexes& indexes() {
    static NinaIndexes i;
    return i;
}

// JSON null resets the field to its default; numbers and strings keep their kind, and any other
// JSON type fails with a message naming the member.
Status readNumberOrText(const Json& v, std::string_view key, NumberOrText& out) {
    if (v.is_null()) out = {};
    else if (v.is_number()) out = {NumberOrText::Kind::Number, v.get<double>(), ""};
    else if (v.is_string()) out = {NumberOrText::Kind::Text, 0, v.get<std::string>()};
    else return fail("cannot unmarshal " + std::string(v.type_name()) + " into member \"" + std::string(key) + "\" of type number or string");
    return {};
}

// Reads one member into a field through the common typed readers; `v` is wrapped in a
// one-member object so the reader's messages name the member.
template <typename T>
Status readField(const Json& v, const std::string& key, T& out) {
    // The value is copied into a throwaway object only so readMember can look it up by name and
    // report errors under the member's name.
    Json holder = Json::object();
    holder[key] = v;
    return readMember(holder, key, out);
}

using Setter = std::function<Status(const Json&, const std::string&, void*)>;

// Maps lower-cased member names to decoders that write one field of Entry through a member
// pointer.
template <typename Entry>
struct FieldTable {
    std::map<std::string, std::function<Status(const Json&, const std::string&, Entry&)>> byLowerName;

    template <typename T>
    void add(const char* name, T Entry::*field) {
        // Registering the same lower-cased name twice keeps only the last decoder.
        byLowerName[toLowerAscii(name)] = [field](const Json& v, const std::string& key, Entry& e) {
            // NumberOrText fields take both numbers and strings; every other field type goes
            // through the shared typed reader.
            if constexpr (std::is_same_v<T, NumberOrText>) return readNumberOrText(v, key, e.*field);
            else return readField(v, key, e.*field);
        };
    }

    // Members not in the table are ignored, and decoding stops at the first member that fails,
    // leaving earlier fields already set.
    Status decode(const Json& object, Entry& e) const {
        if (auto ok = requireObject(object); !ok) return ok;
        for (const auto& [key, value] : object.items()) {
            auto it = byLowerName.find(toLowerAscii(key));
            if (it == byLowerName.end()) continue;
            if (auto ok = it->second(value, key, e); !ok) return ok;
        }
        return {};
    }
};

// Built once on first call; only the members listed here are ever read from an image entry.
const FieldTable<NinaImageMetaDataEntry>& imageFields() {
    static const FieldTable<NinaImageMetaDataEntry> t = [] {
        using E = NinaImageMetaDataEntry;
        FieldTable<E> f;
        f.add("ExposureNumber", &E::ExposureNumber);
        f.add("FilePath", &E::FilePath);
        f.add("FilterName", &E::FilterName);
        f.add("ExposureStart", &E::ExposureStart);
        f.add("Duration", &E::Duration);
        f.add("Binning", &E::Binning);
        f.add("CameraTemp", &E::CameraTemp);
        f.add("CameraTargetTemp", &E::CameraTargetTemp);
        f.add("Gain", &E::Gain);
        f.add("Offset", &E::Offset);
        f.add("ADUStDev", &E::ADUStDev);
        f.add("ADUMean", &E::ADUMean);
        f.add("ADUMedian", &E::ADUMedian);
        f.add("ADUMin", &E::ADUMin);
        f.add("ADUMax", &E::ADUMax);
        f.add("DetectedStars", &E::DetectedStars);
        f.add("HFR", &E::HFR);
        f.add("HFRStDev", &E::HFRStDev);
        f.add("FWHM", &E::FWHM);
        f.add("Eccentricity", &E::Eccentricity);
        f.add("GuidingRMS", &E::GuidingRMS);
        f.add("GuidingRMSArcSec", &E::GuidingRMSArcSec);
        f.add("GuidingRMSRA", &E::GuidingRMSRA);
        f.add("GuidingRMSRAArcSec", &E::GuidingRMSRAArcSec);
        f.add("GuidingRMSDEC", &E::GuidingRMSDEC);
        f.add("GuidingRMSDECArcSec", &E::GuidingRMSDECArcSec);
        f.add("FocuserPosition", &E::FocuserPosition);
        f.add("FocuserTemp", &E::FocuserTemp);
        f.add("RotatorPosition", &E::RotatorPosition);
        f.add("PierSide", &E::PierSide);
        f.add("Airmass", &E::Airmass);
        f.add("ExposureStartUTC", &E::ExposureStartUTC);
        f.add("MountRA", &E::MountRA);
        f.add("MountDec", &E::MountDec);
        return f;
    }();
    return t;
}

// Same as imageFields, for weather entries.
const FieldTable<NinaWeatherDataEntry>& weatherFields() {
    static const FieldTable<NinaWeatherDataEntry> t = [] {
        using E = NinaWeatherDataEntry;
        FieldTable<E> f;
        f.add("ExposureNumber", &E::ExposureNumber);
        f.add("ExposureStart", &E::ExposureStart);
        f.add("Temperature", &E::Temperature);
        f.add("DewPoint", &E::DewPoint);
        f.add("Humidity", &E::Humidity);
        f.add("Pressure", &E::Pressure);
        f.add("WindSpeed", &E::WindSpeed);
        f.add("WindDirection", &E::WindDirection);
        f.add("WindGust", &E::WindGust);
        f.add("CloudCover", &E::CloudCover);
        f.add("SkyTemperature", &E::SkyTemperature);
        f.add("SkyBrightness", &E::SkyBrightness);
        f.add("SkyQuality", &E::SkyQuality);
        f.add("ExposureStartUTC", &E::ExposureStartUTC);
        return f;
    }();
    return t;
}

// Appends to out instead of replacing it; on a failing item, the entries decoded before it stay in
// out.
template <typename Entry>
Status decodeArray(const std::string& json, const FieldTable<Entry>& fields, std::vector<Entry>& out) {
    auto doc = parseJson(json);
    if (!doc) return fail(doc.error());
    // A document that is just null decodes to nothing and is not an error.
    if (doc->is_null()) return {};
    if (!doc->is_array()) return fail("cannot unmarshal " + std::string(doc->type_name()) + " into an array of entries");
    for (const auto& item : *doc) {
        Entry e;
        // A null array item still yields a default-constructed entry, so positions in the array
        // are kept.
        if (item.is_null()) {
            out.push_back(e);
            continue;
        }
        if (auto ok = fields.decode(item, e); !ok) return ok;
        out.push_back(std::move(e));
    }
    return {};
}

// Sky measurements may be numbers or text in the JSON and are always stored as strings.
WeatherRecord toWeatherRecord(const NinaWeatherDataEntry& w) {
    WeatherRecord r;
    r.ExposureNumber = w.ExposureNumber;
    r.ExposureStart = w.ExposureStart;
    r.Temperature = w.Temperature;
    r.DewPoint = w.DewPoint;
    r.Humidity = w.Humidity;
    r.Pressure = w.Pressure;
    r.WindSpeed = w.WindSpeed;
    r.WindDirection = w.WindDirection;
    r.WindGust = w.WindGust;
    r.CloudCover = w.CloudCover;
    r.SkyTemperature = formatAnyAsString(w.SkyTemperature);
    r.SkyBrightness = formatAnyAsString(w.SkyBrightness);
    r.SkyQuality = formatAnyAsString(w.SkyQuality);
    // A numeric UTC start is dropped to an empty string; only text is kept.
    r.ExposureStartUTC = w.ExposureStartUTC.kind == NumberOrText::Kind::Text ? w.ExposureStartUTC.text : "";
    return r;
}

// 0 when the path can be examined, else the system's reason (not only "does not exist": a
// path through a file is "not a directory", a closed folder "permission denied").
int statError(const std::string& path, bool* isDir = nullptr) {
    // errno is read right after the failing isFolder call so the reason comes from that call.
    auto folder = isFolder(path);
    if (!folder) return errno;
    if (isDir) *isDir = *folder;
    return 0;
}

// Sidecar files of one kind directly in the folder; fails on a pattern error.
Result<std::vector<std::string>> sidecarFiles(const std::string& folder, const char* pattern) {
    // Glob metacharacters in the folder name are escaped so a folder such as "M31 [Ha]" is matched
    // literally; only the file pattern itself acts as a wildcard.
    std::string escaped;
    for (char c : folder) {
        if (c == '*' || c == '?' || c == '[' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return expandPattern(escaped + "/" + pattern);
}

}  // namespace

const NinaIndexes& ninaIndexes() { return indexes(); }

// The counters are atomics, so workers can increment them concurrently without a lock.
NinaMatchCounters& ninaCounters() {
    static NinaMatchCounters c;
    return c;
}

// The counters are zeroed one by one because a struct of atomics cannot be assigned as a whole.
void resetNinaMetadata() {
    indexes() = NinaIndexes{};
    auto& c = ninaCounters();
    c.imageMatched = c.imageUnmatched = c.weatherMatched = c.weatherUnmatched = 0;
}

Status decodeImageEntry(const std::string& json, std::vector<NinaImageMetaDataEntry>& out) {
    return decodeArray(json, imageFields(), out);
}

Status decodeWeatherEntries(const std::string& json, std::vector<NinaWeatherDataEntry>& out) {
    return decodeArray(json, weatherFields(), out);
}

// Both the sidecar ExposureStart and a frame's DATE-OBS pass through here, so they share a key
// whenever both parse to the same second; unparsable text is used as its own key.
std::string normalizeTimestamp(const std::string& text) {
    auto t = parseDateTime(text);
    return t ? formatUTCSeconds(*t) : text;
}

namespace {

// Stats the file first so a missing or unreachable path gets its own message before any read is
// tried.
Status loadImageInto(const std::string& file, NinaIndexes& idx) {
    emit(events::SidecarImageFileLoading{file});
    if (int err = statError(file)) return fail("metadata file not found: " + pathErrorText("stat", file, err));
    auto data = readFileIfExists(file);
    // readFileIfExists reports a vanished file as an empty result rather than an error; that case
    // is turned into an ENOENT open message.
    if (!data || !*data) return fail("failed to read metadata file: " + (data ? pathErrorText("open", file, ENOENT) : data.error().message()));
    std::vector<NinaImageMetaDataEntry> entries;
    if (auto ok = decodeImageEntry(**data, entries); !ok) return failWrap("failed to parse metadata JSON: ", ok.error());

    // Both image indexes are created together, even when the file holds no entries, so "loaded but
    // empty" is distinguishable from "never loaded".
    if (!idx.byFileName) idx.byFileName.emplace();
    if (!idx.byTimestamp) idx.byTimestamp.emplace();
    double hfrSum = 0, starSum = 0;
    int64_t withHFR = 0;
    for (const auto& e : entries) {
        (*idx.byFileName)[baseNameAnySeparator(e.FilePath)] = e;
        if (!e.ExposureStart.empty()) (*idx.byTimestamp)[normalizeTimestamp(e.ExposureStart)] = e;
        // Only entries with a positive HFR count toward the averages, and star counts are averaged
        // over those same entries; HFRs 2.0 and 3.0 with 100 and 200 stars give 2.5 and 150.
        if (e.HFR > 0) {
            hfrSum += e.HFR;
            starSum += static_cast<double>(e.DetectedStars);
            ++withHFR;
        }
    }
    // The count is the size of the whole index, which includes entries from files loaded earlier
    // into the same indexes.
    events::SidecarImagesLoaded loaded{idx.byFileName->size(), withHFR, 0, 0, {}};
    if (withHFR > 0) {
        loaded.averageHFR = hfrSum / static_cast<double>(withHFR);
        loaded.averageStars = starSum / static_cast<double>(withHFR);
    }
    // Samples are the first three in unordered_map iteration order, not in file order.
    for (const auto& [name, e] : *idx.byFileName) {
        if (loaded.samples.size() == 3) break;
        loaded.samples.push_back({name, e.HFR, e.DetectedStars, e.FilterName});
    }
    emit(loaded);
    return {};
}

Status loadWeatherInto(const std::string& file, NinaIndexes& idx) {
    emit(events::SidecarWeatherFileLoading{file});
    // Unlike image files, there is no separate stat step; a missing file surfaces as an ENOENT
    // open error.
    auto data = readFileIfExists(file);
    if (!data) return failWrap("failed to read weather file: ", data.error());
    if (!*data) return fail("failed to read weather file: " + pathErrorText("open", file, ENOENT));
    std::vector<NinaWeatherDataEntry> entries;
    if (auto ok = decodeWeatherEntries(**data, entries); !ok) return failWrap("failed to parse weather JSON: ", ok.error());
    if (!idx.weather) idx.weather.emplace();
    // Keyed by the raw ExposureStart text, which is the same raw image ExposureStart used by the
    // uploader and preMatchMetadata, so image and weather must spell the time identically.
    for (const auto& w : entries) (*idx.weather)[w.ExposureStart] = toWeatherRecord(w);
    // Reports decoded entries, which can exceed the distinct keys stored when start times repeat.
    emit(events::SidecarWeatherLoaded{entries.size()});
    return {};
}

Status loadDirectoryInto(const std::string& folder, NinaIndexes& idx) {
    emit(events::SidecarFolderLoading{folder});
    struct Kind {
        const char* pattern;
        const char* scanError;
        bool weather;
        Status (*load)(const std::string&, NinaIndexes&);
    };
    // Image files are loaded before weather files; each kind is globbed directly in the folder,
    // not recursively.
    for (const Kind& k : {Kind{"ImageMetaData*.json", "failed to scan for ImageMetaData files: ", false, loadImageInto},
                          Kind{"WeatherData*.json", "failed to scan for WeatherData files: ", true, loadWeatherInto}}) {
        auto files = sidecarFiles(folder, k.pattern);
        if (!files) return failWrap(k.scanError, files.error());
        emit(events::SidecarFilesFound{k.weather, files->size()});
        for (const auto& f : *files)
            if (auto ok = k.load(f, idx); !ok) emit(events::SidecarFileFailed{f, ok.error().message()});
    }
    emit(events::SidecarTotals{idx.byFileName ? idx.byFileName->size() : 0, idx.weather ? idx.weather->size() : 0});
    return {};
}

Status loadPathInto(const std::string& path, NinaIndexes& idx) {
    bool isDir = false;
    if (int err = statError(path, &isDir)) return fail("metadata path not found: " + pathErrorText("stat", path, err));
    // A path that is not a directory is loaded as one ImageMetaData file, never as weather.
    return isDir ? loadDirectoryInto(path, idx) : loadImageInto(path, idx);
}

}  // namespace

Status loadNinaImageMetadata(const std::string& file) { return loadImageInto(file, indexes()); }
Status loadNinaWeatherData(const std::string& file) { return loadWeatherInto(file, indexes()); }
Status loadMetadataFromDirectory(const std::string& folder) { return loadDirectoryInto(folder, indexes()); }
Status loadMetadataFromPath(const std::string& path) { return loadPathInto(path, indexes()); }

Result<NinaIndexes> readMetadataIndexes(const std::string& path) {
    NinaIndexes idx;
    // Events are still emitted while loading, even though the process-wide indexes are untouched.
    if (auto ok = loadPathInto(path, idx); !ok) return tl::unexpected(ok.error());
    return idx;
}

void installNinaIndexes(NinaIndexes loaded) { indexes() = std::move(loaded); }

// Matches on base name only, so frames with the same name in different folders share one entry;
// the entry is returned as a copy.
std::optional<NinaImageMetaDataEntry> findNinaMetadata(const std::string& framePath) {
    const NinaIndexes& idx = indexes();
    if (!idx.byFileName) return std::nullopt;
    auto it = idx.byFileName->find(baseNameAnySeparator(framePath));
    if (it == idx.byFileName->end()) return std::nullopt;
    return it->second;
}

std::optional<int64_t> getFocuserPositionFromNina(const NinaImageMetaDataEntry* entry) {
    if (!entry) return std::nullopt;
    const NumberOrText& p = entry->FocuserPosition;
    switch (p.kind) {
        case NumberOrText::Kind::Null: return std::nullopt;
        case NumberOrText::Kind::Number:
            // The negated test also rejects NaN, and the bounds sit inside the int64 range so the
            // cast is defined.
            if (!(p.number > -9.2e18 && p.number < 9.2e18)) return std::nullopt;
            return static_cast<int64_t>(p.number);
        case NumberOrText::Kind::Text: {
            int64_t v = 0;
            // The literal text "NaN" is rejected before parsing; other text must be a whole
            // integer.
            if (p.text == "NaN" || !parseInt64(p.text, v)) return std::nullopt;
            return v;
        }
    }
    return std::nullopt;
}

std::optional<preMatchResult> preMatchMetadata(const GroupList& groups, const std::set<size_t>& excluded) {
    return preMatchMetadata(groups, excluded, indexes());
}

std::optional<preMatchResult> preMatchMetadata(const GroupList& groups, const std::set<size_t>& excluded,
                                               const NinaIndexes& idx) {
    // Without image metadata nothing can match, so no counts are produced at all.
    if (!idx.byFileName) return std::nullopt;
    preMatchResult r;
    for (size_t g = 0; g < groups.size(); ++g) {
        if (excluded.contains(g)) continue;
        for (const auto& f : groups[g]->Files) {
            ++r.totalFiles;
            const NinaImageMetaDataEntry* entry = nullptr;
            if (auto it = idx.byFileName->find(baseNameAnySeparator(f.FilePath)); it != idx.byFileName->end()) {
                ++r.filenameMatch;
                entry = &it->second;
            } else if (auto jt = idx.byTimestamp->find(formatUTCSeconds(f.DateTime)); jt != idx.byTimestamp->end()) {
                ++r.timeMatch;
                entry = &jt->second;
            } else {
                ++r.noMatch;
            }
            // Weather is counted only for frames that found an image entry, looked up by that
            // entry's raw ExposureStart, mirroring the uploader.
            if (entry && idx.weather) {
                ++r.weatherTotal;
                if (idx.weather->contains(entry->ExposureStart)) ++r.weatherMatch;
            }
        }
    }
    return r;
}

}  // namespace fh
