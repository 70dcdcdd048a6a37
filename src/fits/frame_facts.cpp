/*
 * Builds a frame's facts from a parsed FITS header and its path: target, site, coordinates, time,
 * rig, frame type, and whether it is an integrated product. readFrameFacts opens the file and
 * parses at most `limit` header bytes into per-worker scratch buffers. It then closes the file and
 * hands the header to extractMetadataFromCustomHeader. The frame type comes from header keywords,
 * falling back to file and folder names. The integrated decision weighs header evidence before
 * path markers.
 */
#include "fits/frame_facts.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <limits>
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
    // The name's prefix before its first '_', '-' or '.' is checked, so "Dark_300s.fits" tries
    // "Dark". A name that starts with one of these characters gives empty.
    size_t cut = base.find_first_of("_-.");
    if (cut == std::string_view::npos || cut == 0) return "";
    return exactFrameType(base.substr(0, cut));
}

std::string folderFrameType(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return exactFrameType("");
    return exactFrameType(baseName(path.substr(0, slash)));
}

// The keywords capture programs write the frame type under, in the order they are trusted.
constexpr std::array<const char*, 3> kFrameTypeKeywords{"IMAGETYP", "FRAME", "OBSTYPE"};

std::string frameTypeOf(const FitsHeader& header, std::string_view path) {
    std::string type;
    for (auto k : kFrameTypeKeywords) {
        type = canonicalFrameType(header.GetString(k, ""));
        if (!type.empty()) break;
    }
    // A header that says light, or names no recognised type, can be overridden by the file name
    // and then by the folder name. Any other header type stands.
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
    // Markers are searched across the whole lower-cased path, so a folder such as "stacked/" marks
    // every file in it. The "-st" and "_st" checks match only at the very end of the path.
    std::string lower = toLowerAscii(path);
    for (auto m : markers)
        if (lower.find(m) != std::string::npos) return true;
    return lower.ends_with("-st") || lower.ends_with("_st");
}

std::optional<double> exposureSeconds(const FitsHeader& h) {
    for (auto k : {"EXPTIME", "EXPOSURE", "EXP"}) {
        // A present keyword whose value comes back as the NaN default lets the next keyword be
        // tried. A present 0 is returned as 0.
        if (!h.has(k)) continue;
        const double v = h.GetFloat(k, std::numeric_limits<double>::quiet_NaN());
        if (std::isfinite(v)) return v;
    }
    return std::nullopt;
}

double pixelSizeMicrons(const FitsHeader& h) {
    // XPIXSZ wins whenever it is present, even when it reads as 0, and PIXSIZE1 is then not
    // consulted.
    return h.has("XPIXSZ") ? h.GetFloat("XPIXSZ", 0) : h.GetFloat("PIXSIZE1", 0);
}

std::pair<int64_t, int64_t> binningOf(const FitsHeader& h) {
    if (h.has("XBINNING") || !h.has("BINNING")) return {h.GetInt("XBINNING", 1), h.GetInt("YBINNING", 1)};
    // '2*2', '2x2', '2 x 2', or one number for both axes.
    const std::string text = toLowerAscii(h.GetString("BINNING", ""));
    int64_t x = 0, y = 0;
    // With a separator, "2 x 2" lower-cased splits at 'x' into the trimmed sides "2" and "2".
    // Non-numbers or a side below 1 give {1, 1}. Without a separator, BINNING is read as one
    // integer for both axes.
    size_t sep = text.find_first_of("*x");
    if (sep == std::string::npos) {
        const int64_t both = h.GetInt("BINNING", 1);
        return {both, both};
    }
    if (!parseInt64(trimSpace(std::string_view(text).substr(0, sep)), x) ||
        !parseInt64(trimSpace(std::string_view(text).substr(sep + 1)), y) || x < 1 || y < 1)
        return {1, 1};
    return {x, y};
}

namespace {

// What the header says about being a product rather than a raw frame.
bool headerSaysProduct(const FitsHeader& h) {
    for (auto k : {"STACKCNT", "NCOMBINE", "NSTACK"})
        if (h.GetInt(k, 0) > 1) return true;
    if (h.mentionsStacking()) return true;
    for (auto k : kFrameTypeKeywords) {
        const std::string type = toLowerAscii(h.GetString(k, ""));
        for (auto m : {"process", "stack", "integrat", "master"})
            if (type.find(m) != std::string::npos) return true;
    }
    // A three-axis image with NAXIS3 of 3 counts as a colour cube; a negative BITPIX means
    // floating-point pixels.
    if (h.GetInt("NAXIS", 0) == 3 && h.GetInt("NAXIS3", 0) == 3) return true;  // a colour cube
    if (h.GetInt("BITPIX", 0) < 0) return true;
    const double exposure = exposureSeconds(h).value_or(0);
    // With EXPTIME 3600, a SUBEXP of 300 or a TOTALEXP of 7200 marks a product. A missing or zero
    // exposure skips both tests.
    if (exposure > 0) {
        const double sub = h.GetFloat("SUBEXP", 0), total = h.GetFloat("TOTALEXP", 0);
        if (sub > 0 && sub < exposure) return true;
        if (total > exposure) return true;
    }
    return false;
}

// A capture program's frame type (Light, Dark, Flat, Bias, ...) in the header.
bool headerSaysRawFrame(const FitsHeader& h) {
    for (auto k : kFrameTypeKeywords)
        if (!canonicalFrameType(h.GetString(k, "")).empty()) return true;
    return false;
}

}  // namespace

bool isIntegratedFile(const FitsHeader* header, std::string_view path) {
    if (header) {
        if (headerSaysProduct(*header)) return true;
        // With no header, only the path decides. An EXPTIME of 1800 counts as a product unless a
        // frame-type keyword canonicalises to a known type.
        if (exposureSeconds(*header).value_or(0) > 600 && !headerSaysRawFrame(*header)) return true;
    }
    return filenameLooksIntegrated(path);
}

FitsFileInfo extractMetadataFromCustomHeader(const FitsHeader& h, const std::string& path) {
    FitsFileInfo info;
    info.FilePath = path;
    info.Object = getTargetName(h, path);
    info.Location = firstNonEmptyString(h, {"OBSERVAT", "OBSERVATORY", "SITE", "OBSERVER"});
    // An OBSERVAT that is present but blank keeps its blank value. TELESCOP is used only when
    // OBSERVAT is absent, and "Unknown" when both are.
    if (info.Location.empty()) {
        if (h.has("OBSERVAT")) info.Location = h.GetString("OBSERVAT", "");
        else if (h.has("TELESCOP")) info.Location = h.GetString("TELESCOP", "");
        else info.Location = "Unknown";
    }
    info.RA = h.GetFloat("RA", 0);
    info.DEC = h.GetFloat("DEC", 0);
    auto when = parseDateTime(h.GetString("DATE-OBS", ""));
    // A missing or unparsable DATE-OBS falls back to the moment of reading.
    info.DateTime = when ? *when : now();
    info.FrameType = frameTypeOf(h, path);
    info.Gear.Telescope = h.GetString("TELESCOP", "");
    info.Gear.Camera = h.GetString("INSTRUME", "");
    info.Gear.FocalLength = h.GetFloat("FOCALLEN", 0);
    info.Gear.PixelSize = pixelSizeMicrons(h);
    info.Gear.ImageWidth = h.GetInt("NAXIS1", 0);
    info.Gear.ImageHeight = h.GetInt("NAXIS2", 0);
    info.Gear.Binning = binningOf(h).first;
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
#ifdef POSIX_FADV_RANDOM
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
#endif
    // identity is left untouched when identifyFile fails.
    if (identity) {
        if (uint64_t device = 0, index = 0; identifyFile(fd, device, index)) *identity = {device, index};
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
