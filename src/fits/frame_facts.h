// One frame's facts from its header and path: target, site, time, rig, type, coordinates.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/records.h"
#include "fits/header.h"

namespace fh {

inline constexpr size_t kHeaderByteLimit = 1048576;

// The first keyword whose text (trimmed) is not empty.
std::string firstNonEmptyString(const FitsHeader& header, std::initializer_list<std::string_view> keywords);

// OBJECT as written, unless it is empty, "Unknown" or a bare panel name (Panel 2, pane_3):
// then the name the path suggests.
std::string getTargetName(const FitsHeader& header, std::string_view path);

// Builds the facts; never fails.
FitsFileInfo extractMetadataFromCustomHeader(const FitsHeader& header, const std::string& path);

// Opens the file, reads its header (at most `limit` bytes) and builds the facts.
[[nodiscard]] Result<FitsFileInfo> extractFitsFileInfoWithConfig(const std::string& path, size_t limit);

// The same, also giving the file's identity (device and inode) so callers can tell when two
// paths name one file.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// Per-worker buffers reused from one file to the next.
struct HeaderScratch {
    FitsHeader header;
    std::string buffer;
};
[[nodiscard]] Result<FitsFileInfo> readFrameFacts(const std::string& path, size_t limit, HeaderScratch& scratch,
                                                  FileIdentity* identity);

// Frame types from the header first, then the file and folder names.
std::string filenameFrameType(std::string_view path);
std::string folderFrameType(std::string_view path);
std::string frameTypeOf(const FitsHeader& header, std::string_view path);

// Integrated or processed products: float pixels, exposures over 600 s, a processing IMAGETYP,
// or a path with a product marker.
bool isIntegratedFile(const FitsHeader* header, std::string_view path);
bool filenameLooksIntegrated(std::string_view path);

}  // namespace fh
