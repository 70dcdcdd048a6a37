// One frame's facts from its header and path: target, site, time, rig, type, coordinates.
#pragma once

#include <initializer_list>
#include <optional>
#include <utility>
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

// The exposure in seconds: EXPTIME, else EXPOSURE, else EXP (capture programs that write only
// one of the latter exist); nothing when none holds a number.
std::optional<double> exposureSeconds(const FitsHeader& header);
// Pixel size in micrometres: XPIXSZ, else PIXSIZE1 (written by INDI clients); 0 when neither.
double pixelSizeMicrons(const FitsHeader& header);
// Binning: XBINNING and YBINNING, else BINNING written as '2*2', '2x2' or a number; 1 when absent.
std::pair<int64_t, int64_t> binningOf(const FitsHeader& header);

// Integrated or processed products, by what the header says first: a stack count above 1, a
// stacking step in its history, a frame type naming a master, stack or processing step, a colour
// cube, floating-point pixels, a sub-exposure shorter than the exposure or a total exposure
// longer than it; then a path with a product marker. An exposure over 600 s marks a product
// only when no capture program's frame type says it is a raw frame.
bool isIntegratedFile(const FitsHeader* header, std::string_view path);
bool filenameLooksIntegrated(std::string_view path);

}  // namespace fh
