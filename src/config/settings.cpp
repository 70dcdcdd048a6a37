/*
 * Stores the program's JSON settings files under ~/.framehaul, or under servers/<key> inside it
 * when a non-production server is in use. The sub-folder is process-wide state behind a mutex;
 * useServerState sets it and every path lookup reads it, so it must be set before any file is read
 * or written. Loads go through loadRecord, which treats a missing file as empty and decodes the
 * parsed JSON member by member; saves build a JSON object and pass it to writeRecord for an atomic
 * write with a file mode. auth.json is written owner-only, the other files readable by all.
 */
#include "config/settings.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/events.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/json.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"

namespace fh {

namespace {

// Readable by other users; used for config, preferences and update state.
constexpr mode_t kPublicMode = 0644;
// Owner read and write only, for the file holding the login token.
constexpr mode_t kSecretMode = 0600;

// Guards the sub-folder between useServerState, resetServerState and getConfigDir.
std::mutex stateMu;
std::string& subFolder() {
    // An empty string means the production server, whose files sit directly in ~/.framehaul.
    static std::string folder;
    return folder;
}

// Each lookup goes through getConfigDir, which also creates the folder.
Result<std::string> filePath(const char* name) {
    auto dir = getConfigDir();
    if (!dir) return dir;
    return *dir + "/" + name;
}

// Loads and parses one settings file; nothing when it is missing.
template <typename Record, typename Decode>
Result<std::optional<Record>> loadRecord(const char* name, const char* readMsg, const char* parseMsg, Decode decode) {
    auto path = filePath(name);
    if (!path) return fail(path.error());
    // A missing file yields an empty optional, kept apart from a read failure.
    auto data = readFileIfExists(*path);
    if (!data) return failWrap(readMsg, data.error());
    // A missing file is not an error: the caller gets no record.
    if (!*data) return std::optional<Record>();
    auto doc = parseJson(**data);
    if (!doc) return failWrap(parseMsg, doc.error());
    Record record;
    if (auto ok = decode(*doc, record); !ok) return failWrap(parseMsg, ok.error());
    return std::optional<Record>(std::move(record));
}

// A null writeMsg returns the write error without a prefix, as the update state does.
Status writeRecord(const char* name, const Json& doc, mode_t mode, const char* marshalMsg, const char* writeMsg) {
    auto path = filePath(name);
    if (!path) return fail(path.error());
    auto text = encodeJsonIndented(doc);
    if (!text) return failWrap(marshalMsg, text.error());
    if (auto ok = writeFileAtomic(*path, *text, mode); !ok)
        return writeMsg ? failWrap(writeMsg, ok.error()) : fail(ok.error());
    return {};
}

// Each member read is wrapped in a lambda so readMembers can run them in turn; doc and the record
// are captured by reference.
#define FH_MEMBER(key, field) [&] { return readMember(doc, key, field); }

Status decodeBatch(const Json& doc, BatchUploadConfig& r) {
    return readMembers(doc, FH_MEMBER("locationId", r.LocationID), FH_MEMBER("locationName", r.LocationName),
                   FH_MEMBER("equipmentId", r.EquipmentID), FH_MEMBER("equipmentName", r.EquipmentName),
                   FH_MEMBER("metadataDir", r.MetadataDir), FH_MEMBER("tutorialShown", r.TutorialShown),
                   FH_MEMBER("lastUsed", r.LastUsed));
}

Status decodePreferences(const Json& doc, SavedPreferences& r) {
    return readMembers(doc, FH_MEMBER("locationId", r.LocationID), FH_MEMBER("locationName", r.LocationName),
                   FH_MEMBER("equipmentId", r.EquipmentID), FH_MEMBER("equipmentName", r.EquipmentName),
                   FH_MEMBER("metadataDir", r.MetadataDir), FH_MEMBER("frameTypes", r.FrameTypes),
                   FH_MEMBER("lastUsed", r.LastUsed));
}

Status decodeUpdate(const Json& doc, UpdateState& r) {
    return readMembers(doc, FH_MEMBER("lastServerCheck", r.LastServerCheck), FH_MEMBER("skipVersion", r.SkipVersion),
                   FH_MEMBER("lastNoticeId", r.LastNoticeID));
}

Status decodeAuth(const Json& doc, SavedAuth& r) {
    return readMembers(doc, FH_MEMBER("apiToken", r.APIToken), FH_MEMBER("baseUrl", r.BaseURL),
                   FH_MEMBER("username", r.Username), FH_MEMBER("expiresAt", r.ExpiresAt),
                   FH_MEMBER("savedAt", r.SavedAt));
}

#undef FH_MEMBER

// Empty values are left out of the file, so on reload the field keeps its default.
void putIfNotEmpty(Json& doc, const char* key, const std::string& value) {
    if (!value.empty()) doc[key] = value;
}

}  // namespace

void useServerState(const std::string& address, const std::string& productionAddress) {
    std::lock_guard lock(stateMu);
    subFolder() = address == productionAddress ? "" : "servers/" + serverStateKey(address);
}

void resetServerState() {
    std::lock_guard lock(stateMu);
    subFolder().clear();
}

std::string serverStateKey(const std::string& address) {
    auto url = parseUrl(address);
    // An address without a host is used whole.
    std::string source = url && !url->host.empty() ? url->host : address;
    std::string lowered = toLowerAscii(source);
    std::string key;
    for (size_t pos = 0; pos < lowered.size();) {
        size_t start = pos;
        // decodeRune moves pos over one UTF-8 sequence, so a multi-byte character becomes a single
        // '_'; of single bytes only a-z, 0-9, '.' and '-' are kept, so "host:8080" becomes
        // "host_8080".
        decodeRune(lowered, pos);
        char c = lowered[start];
        bool keep = pos - start == 1 && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-');
        key += keep ? c : '_';
    }
    // Never returns an empty key, so the sub-folder name is never empty.
    return key.empty() ? "unknown" : key;
}

Result<std::string> getConfigDir() {
    auto home = homeFolder();
    if (!home) return failWrap("failed to get user home directory: ", home.error());
    std::string dir = *home + "/.framehaul";
    {
        std::lock_guard lock(stateMu);
        // Read under the lock, since useServerState may change it.
        if (!subFolder().empty()) dir += "/" + subFolder();
    }
    // Owner only: the folder holds the login token and the user's record choices.
    if (auto ok = makeDirs(dir, 0700); !ok) return failWrap("failed to create config directory: ", ok.error());
    return dir;
}

Result<std::string> getConfigFilePath() { return filePath("config.json"); }
Result<std::string> getPreferencesFilePath() { return filePath("preferences.json"); }
Result<std::string> getUpdateStateFilePath() { return filePath("update.json"); }
Result<std::string> getAuthFilePath() { return filePath("auth.json"); }

bool configExists() {
    auto path = getConfigFilePath();
    if (!path) return false;
    // Any failure other than "no such file", such as denied permission, counts as existing, so the
    // wizard is not run over a file that could not be checked.
    return ::access(path->c_str(), F_OK) == 0 || errno != ENOENT;
}

void deleteConfig() {
    // The result of remove is ignored; a missing file is fine.
    if (auto path = getConfigFilePath()) std::remove(path->c_str());
}

Result<std::optional<BatchUploadConfig>> loadBatchConfig() {
    return loadRecord<BatchUploadConfig>("config.json", "failed to read config file: ", "failed to parse config file: ",
                                         decodeBatch);
}

Status saveBatchConfig(const BatchUploadConfig& r) {
    Json doc = Json::object();
    doc["locationId"] = r.LocationID;
    doc["locationName"] = r.LocationName;
    doc["equipmentId"] = r.EquipmentID;
    doc["equipmentName"] = r.EquipmentName;
    // metadataDir is written only when set; every other field is always written.
    putIfNotEmpty(doc, "metadataDir", r.MetadataDir);
    doc["tutorialShown"] = r.TutorialShown;
    doc["lastUsed"] = r.LastUsed;
    return writeRecord("config.json", doc, kPublicMode, "failed to marshal config: ", "failed to write config file: ");
}

Result<std::optional<SavedPreferences>> loadSavedPreferences() {
    return loadRecord<SavedPreferences>("preferences.json", "failed to read preferences file: ",
                                        "failed to parse preferences file: ", decodePreferences);
}

Status savePreferences(int64_t locationID, const std::string& locationName, int64_t equipmentID,
                       const std::string& equipmentName, const std::string& metadataDir,
                       const std::string& frameTypes) {
    Json doc = Json::object();
    doc["locationId"] = locationID;
    doc["locationName"] = locationName;
    doc["equipmentId"] = equipmentID;
    doc["equipmentName"] = equipmentName;
    putIfNotEmpty(doc, "metadataDir", metadataDir);
    putIfNotEmpty(doc, "frameTypes", frameTypes);
    // The timestamp is taken at save time; callers cannot supply one.
    doc["lastUsed"] = nowRFC3339();
    if (auto ok = writeRecord("preferences.json", doc, kPublicMode, "failed to marshal preferences: ",
                              "failed to write preferences file: ");
        !ok)
        return ok;
    auto path = getPreferencesFilePath();
    // The event fires only after a successful write; a failed path lookup sends an empty path.
    emit(events::PreferencesSaved{path ? *path : std::string()});
    return {};
}

UpdateState loadUpdateState() {
    // The messages are empty because every failure is swallowed below.
    auto loaded = loadRecord<UpdateState>("update.json", "", "", decodeUpdate);
    // A missing file or any read or parse failure yields a default state.
    if (!loaded || !*loaded) return {};
    return **loaded;
}

Status saveUpdateState(const UpdateState* state) {
    // A null pointer saves nothing and reports success.
    if (!state) return {};
    Json doc = Json::object();
    putIfNotEmpty(doc, "lastServerCheck", state->LastServerCheck);
    putIfNotEmpty(doc, "skipVersion", state->SkipVersion);
    putIfNotEmpty(doc, "lastNoticeId", state->LastNoticeID);
    return writeRecord("update.json", doc, kPublicMode, "failed to marshal update state: ", nullptr);
}

// Shared by encodeSavedAuth and writeSavedAuth, so both produce the same keys.
static Json authDocument(const SavedAuth& a) {
    Json doc = Json::object();
    doc["apiToken"] = a.APIToken;
    doc["baseUrl"] = a.BaseURL;
    doc["username"] = a.Username;
    doc["expiresAt"] = a.ExpiresAt;
    doc["savedAt"] = a.SavedAt;
    return doc;
}

Result<std::string> encodeSavedAuth(const SavedAuth& a) { return encodeJsonIndented(authDocument(a)); }

Status writeSavedAuth(const SavedAuth& a) {
    return writeRecord("auth.json", authDocument(a), kSecretMode, "failed to marshal auth: ", "failed to write auth file: ");
}

// Reads the keys written by authDocument; a parse or member error is returned unchanged.
Result<SavedAuth> decodeSavedAuth(const std::string& text) {
    auto doc = parseJson(text);
    if (!doc) return fail(doc.error());
    SavedAuth auth;
    if (auto ok = decodeAuth(*doc, auth); !ok) return fail(ok.error());
    return auth;
}

}  // namespace fh
