#include "fits/frame_facts.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/frame_types.h"
#include "core/files.h"
#include "core/os_error.h"
#include "core/text.h"
#include "names/catalogue.h"
#include "names/target_guess.h"

namespace fh {

namespace {

std::string_view baseName(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The first keyword whose value is not exactly zero.
double firstNonZero(const FitsHeader& h, std::initializer_list<std::string_view> keywords) {
    for (auto k : keywords) {
        double v = h.GetFloat(k, 0);
        if (v != 0) return v;
    }
    return 0;
}

}  // namespace

std::string firstNonEmptyString(const FitsHeader& header, std::initializer_list<std::string_view> keywords) {
    for (auto k : keywords) {
        std::string v = header.GetString(k, "");
        std::string_view t = trimSpace(v);
        if (!t.empty()) return std::string(t);
    }
    return "";
}

std::string getTargetName(const FitsHeader& header, std::string_view path) {
    std::string object = header.GetString("OBJECT", "");
    if (object.empty() || object == "Unknown" || isBarePanelName(object)) return guessTargetFromPath(path);
    return object;
}

std::string filenameFrameType(std::string_view path) {
    std::string_view base = baseName(path);
    size_t cut = base.find_first_of("_-.");
    if (cut == std::string_view::npos || cut == 0) return "";
    return exactFrameType(base.substr(0, cut));
}

std::string folderFrameType(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return exactFrameType("");
    return exactFrameType(baseName(path.substr(0, slash)));
}

std::string frameTypeOf(const FitsHeader& header, std::string_view path) {
    std::string type;
    for (auto k : {"IMAGETYP", "FRAME", "OBSTYPE"}) {
        type = canonicalFrameType(header.GetString(k, ""));
        if (!type.empty()) break;
    }
    if (type.empty() || type == "light") {
        if (auto t = filenameFrameType(path); !t.empty()) return t;
        if (auto t = folderFrameType(path); !t.empty()) return t;
    }
    return type;
}

bool filenameLooksIntegrated(std::string_view path) {
    static constexpr auto markers = std::to_array<std::string_view>({
        "-lpc-", "-cbg-", "_lpc", "-lpc", "lpc-", "cbg-", "-mod-", "-reg.", "_reg-",
        "-starless", "-nost", "-st.", "masterlight", "master_", "master-", "-master", "integration_dbe",
        "-integration", "combine-rgb", "blended", "stacked", "sum_", "-pi-", "session_", "-session"});
    std::string lower = toLowerAscii(path);
    for (auto m : markers)
        if (lower.find(m) != std::string::npos) return true;
    return lower.ends_with("-st") || lower.ends_with("_st");
}

bool isIntegratedFile(const FitsHeader* header, std::string_view path) {
    if (header) {
        if (header->GetInt("BITPIX", 0) < 0) return true;
        if (header->GetFloat("EXPTIME", 0) > 600) return true;
        std::string type = toLowerAscii(header->GetString("IMAGETYP", ""));
        for (auto m : {"process", "stack", "integrat"})
            if (type.find(m) != std::string::npos) return true;
    }
    return filenameLooksIntegrated(path);
}

FitsFileInfo extractMetadataFromCustomHeader(const FitsHeader& h, const std::string& path) {
    FitsFileInfo info;
    info.FilePath = path;
    info.Object = getTargetName(h, path);
    info.Location = firstNonEmptyString(h, {"OBSERVAT", "OBSERVATORY", "SITE", "OBSERVER"});
    if (info.Location.empty()) {
        if (h.has("OBSERVAT")) info.Location = h.GetString("OBSERVAT", "");
        else if (h.has("TELESCOP")) info.Location = h.GetString("TELESCOP", "");
        else info.Location = "Unknown";
    }
    info.RA = h.GetFloat("RA", 0);
    info.DEC = h.GetFloat("DEC", 0);
    auto when = parseDateTime(h.GetString("DATE-OBS", ""));
    info.DateTime = when ? *when : now();
    info.FrameType = frameTypeOf(h, path);
    info.Gear.Telescope = h.GetString("TELESCOP", "");
    info.Gear.Camera = h.GetString("INSTRUME", "");
    info.Gear.FocalLength = h.GetFloat("FOCALLEN", 0);
    info.Gear.PixelSize = h.GetFloat("XPIXSZ", 0);
    info.Gear.ImageWidth = h.GetInt("NAXIS1", 0);
    info.Gear.ImageHeight = h.GetInt("NAXIS2", 0);
    info.Gear.Binning = h.GetInt("XBINNING", 1);
    info.Integrated = isIntegratedFile(&h, path);
    // Keywords longer than eight characters cannot appear on a card; they stay in the lists
    // because other writers may be extended to them and they cost nothing.
    info.LocationLatitude = firstNonZero(h, {"SITELAT", "SITELATITUDE", "OBSERV-LAT", "OBS-LAT", "OBSLAT", "LATITUDE"});
    info.LocationLongitude =
        firstNonZero(h, {"SITELONG", "SITELNG", "SITELONGITUDE", "OBSERV-LONG", "OBS-LON", "OBSLON", "LONGITUDE"});
    info.LocationElevation = firstNonZero(h, {"SITEELEV", "SITEALT", "OBSERV-ELEV", "OBS-ELEV", "ALTITUDE"});
    return info;
}

Result<FitsFileInfo> readFrameFacts(const std::string& path, size_t limit, HeaderScratch& scratch,
                                    FileIdentity* identity) {
    auto opened = openRegularFile(path);
    if (!opened) return fail(opened.error());
    int fd = *opened;
    // Headers are small reads at the start of large files: no read-ahead into the pixels.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    if (identity) {
        struct stat st {};
        if (::fstat(fd, &st) == 0) *identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    }
    ByteReader reader(fd, path, limit, scratch.buffer);
    Status parsed = parseFitsHeader(reader, scratch.header);
    ::close(fd);
    if (!parsed) return failWrap("failed to parse FITS header: ", parsed.error());
    return extractMetadataFromCustomHeader(scratch.header, path);
}

Result<FitsFileInfo> extractFitsFileInfoWithConfig(const std::string& path, size_t limit) {
    HeaderScratch scratch;
    return readFrameFacts(path, limit, scratch, nullptr);
}

}  // namespace fh
