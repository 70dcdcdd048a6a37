// The settings folder (one per server) and its four JSON files: config.json (stored defaults),
// preferences.json (last interactive choice), update.json (version-check bookkeeping) and
// auth.json (the login).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"

namespace fh {

struct BatchUploadConfig {
    int64_t LocationID = 0;
    std::string LocationName;
    int64_t EquipmentID = 0;
    std::string EquipmentName;
    std::string MetadataDir;  // left out of the file when empty
    bool TutorialShown = false;
    std::string LastUsed;  // RFC 3339, local offset
};

struct SavedPreferences {
    int64_t LocationID = 0;
    std::string LocationName;
    int64_t EquipmentID = 0;
    std::string EquipmentName;
    std::string MetadataDir;  // left out when empty
    std::string FrameTypes;   // filter text ("light,flat", "all"); left out when empty
    std::string LastUsed;
};

struct UpdateState {  // every member left out when empty
    std::string LastServerCheck;
    std::string SkipVersion;
    std::string LastNoticeID;
};

struct SavedAuth {
    std::string APIToken;
    std::string BaseURL;
    std::string Username;
    std::string ExpiresAt;
    std::string SavedAt;
};

// Chooses the settings sub-folder for this run: none for the production server (exact text),
// otherwise servers/<serverStateKey(address)>. Set once at start-up.
void useServerState(const std::string& address, const std::string& productionAddress);
// Back to the production folder (tests).
void resetServerState();
// Folder name for a server: the URL's host (with port) or the whole text, lower-cased, with
// every character other than a–z, 0–9, "." and "-" replaced by "_"; "unknown" when empty.
std::string serverStateKey(const std::string& address);

// $HOME/.framehaul[/servers/<key>], created (with parents, 0755) on every call.
[[nodiscard]] Result<std::string> getConfigDir();
[[nodiscard]] Result<std::string> getConfigFilePath();
[[nodiscard]] Result<std::string> getPreferencesFilePath();
[[nodiscard]] Result<std::string> getUpdateStateFilePath();
[[nodiscard]] Result<std::string> getAuthFilePath();

bool configExists();
void deleteConfig();

// Nothing (and no error) when the file does not exist.
[[nodiscard]] Result<std::optional<BatchUploadConfig>> loadBatchConfig();
[[nodiscard]] Status saveBatchConfig(const BatchUploadConfig& record);

[[nodiscard]] Result<std::optional<SavedPreferences>> loadSavedPreferences();
// Stamps lastUsed with the current time, writes the file and prints where it went.
[[nodiscard]] Status savePreferences(int64_t locationID, const std::string& locationName, int64_t equipmentID,
                                     const std::string& equipmentName, const std::string& metadataDir,
                                     const std::string& frameTypes);

// An empty record when the file is missing, unreadable or corrupt.
UpdateState loadUpdateState();
[[nodiscard]] Status saveUpdateState(const UpdateState* state);

// The login record's file form; the login itself decides what to store and when it is valid.
[[nodiscard]] Result<std::string> encodeSavedAuth(const SavedAuth& auth);
[[nodiscard]] Result<SavedAuth> decodeSavedAuth(const std::string& text);
// Writes auth.json atomically, readable by the owner only (0600).
[[nodiscard]] Status writeSavedAuth(const SavedAuth& auth);

}  // namespace fh
