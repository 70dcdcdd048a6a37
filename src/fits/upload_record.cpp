/*
 * Builds the upload request for one FITS file. The file is opened once, and its header is parsed
 * through a ByteReader limited to headerLimit. The checksum is either a SHA-256 of the first
 * prefixLength bytes, taken from the same buffer, or of the whole file read again from offset
 * zero. The frame's NINA entry is looked up by file name and then by DATE-OBS. The image,
 * acquisition and weather records are then filled from header values, NINA values and fixed
 * defaults, and the process-wide match counters are updated.
 */
#include "fits/upload_record.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/files.h"
#include "core/os_error.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/time.h"
#include "fits/frame_facts.h"
#include "fits/header.h"
#include "fits/nina_sidecars.h"

namespace fh {

namespace {

// SHA-256 of the whole file, streamed.
Result<std::string> wholeFileDigest(int fd, const std::string& path) {
    // Reads in 64 KiB blocks and feeds each block to the digest, so the file is never held in
    // memory whole.
    Sha256 digest;
    std::array<char, 1 << 16> buf{};
    ::lseek(fd, 0, SEEK_SET);
    while (true) {
        // Header parsing has already moved the descriptor's offset, which is why the rewind to the
        // start comes first.
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(pathErrorText("read", path, errno));
        }
        if (n == 0) break;
        if (auto ok = digest.update(std::string_view(buf.data(), static_cast<size_t>(n))); !ok) return fail(ok.error());
    }
    return digest.hex();
}

// Degrees (or hours) split into whole units, minutes and seconds, each truncated.
std::array<int, 3> sexagesimal(double v) {
    // Each part is truncated toward zero, so a negative input gives negative parts; formatDEC
    // therefore passes the absolute value. 12.5 gives {12, 30, 0}.
    int whole = static_cast<int>(v);
    double rest = (v - whole) * 60;
    int minutes = static_cast<int>(rest);
    int seconds = static_cast<int>((rest - minutes) * 60);
    return {whole, minutes, seconds};
}

void fillImageRecord(ImageMetaDataRecord& r, const FitsHeader& h, const std::string& path, const std::string& dateObs,
                     const NinaImageMetaDataEntry* nina) {
    // The uploaded exposure number is always 0.
    r.ExposureNumber = 0;
    r.FilePath = path;
    r.FilterName = h.GetString("FILTER", "");
    r.ExposureStart = formatExposureTime(dateObs);
    // A missing exposure time is recorded as 1 second.
    r.Duration = exposureSeconds(h).value_or(1);
    // Binning is written as "XxY", e.g. "2x2".
    const auto [binX, binY] = binningOf(h);
    r.Binning = std::to_string(binX) + "x" + std::to_string(binY);
    r.CameraTemp = h.GetFloat("CCD-TEMP", -10);
    r.CameraTargetTemp = h.GetFloat("SET-TEMP", -10);
    r.Gain = h.GetInt("GAIN", 100);
    r.Offset = h.GetInt("OFFSET", 50);
    // ADU, star, HFR and guiding fields are copied only when a NINA entry was found; otherwise
    // they keep the record's defaults.
    if (nina) {
        r.ADUStDev = nina->ADUStDev;
        r.ADUMean = nina->ADUMean;
        r.ADUMedian = nina->ADUMedian;
        r.ADUMin = nina->ADUMin;
        r.ADUMax = nina->ADUMax;
        r.DetectedStars = nina->DetectedStars;
        r.HFR = nina->HFR;
        r.HFRStDev = nina->HFRStDev;
        r.FWHM = formatAnyAsString(nina->FWHM);
        r.Eccentricity = formatAnyAsString(nina->Eccentricity);
        r.GuidingRMS = nina->GuidingRMS;
        r.GuidingRMSArcSec = nina->GuidingRMSArcSec;
        r.GuidingRMSRA = nina->GuidingRMSRA;
        r.GuidingRMSRAArcSec = nina->GuidingRMSRAArcSec;
        r.GuidingRMSDEC = nina->GuidingRMSDEC;
        r.GuidingRMSDECArcSec = nina->GuidingRMSDECArcSec;
    }
    auto focus = h.get("FOCUSPOS");
    // Focuser position prefers an integer header value, then a finite real header value truncated
    // by GetInt, and only then NINA's value, which may itself be empty.
    if (focus && focus->kind == FitsKeyValue::Kind::Integer) r.FocuserPosition = focus->integer;
    else if (focus && focus->kind == FitsKeyValue::Kind::Real && std::isfinite(focus->real)) r.FocuserPosition = h.GetInt("FOCUSPOS", 0);
    else r.FocuserPosition = getFocuserPositionFromNina(nina);
    // A NINA focuser temperature of exactly 0 is treated as missing and the header's FOCTEMP,
    // default 20, is used.
    r.FocuserTemp = nina && nina->FocuserTemp != 0 ? nina->FocuserTemp : h.GetFloat("FOCTEMP", 20);
    // The rotator position comes only from NINA; without a usable value it is the text "NaN".
    r.RotatorPosition = nina && !nina->RotatorPosition.empty() && nina->RotatorPosition != "NaN" ? nina->RotatorPosition : "NaN";
    r.ObjectRot = h.GetString("OBJCTROT", "NaN");
    r.PierSide = nina && !nina->PierSide.empty() ? nina->PierSide : h.GetString("PIERSIDE", "Unknown");
    // As with focuser temperature, an airmass of 0 from NINA falls back to the header's AIRMASS,
    // default 1.
    r.Airmass = nina && nina->Airmass != 0 ? nina->Airmass : h.GetFloat("AIRMASS", 1);
    r.ExposureStartUTC = formatExposureTimeUTC(dateObs);
    r.MountRA = h.GetFloat("RA", 0);
    r.MountDec = h.GetFloat("DEC", 0);
}

// Every field comes from the header alone, with a default when the keyword is missing or untyped.
void fillAcquisitionRecord(AcquisitionMetaDataRecord& a, const FitsHeader& h, const std::string& path) {
    a.TargetName = getTargetName(h, path);
    a.RACoordinates = formatRA(h.GetFloat("RA", 0));
    a.DECCoordinates = formatDEC(h.GetFloat("DEC", 0));
    a.TelescopeName = h.GetString("TELESCOP", "Unknown");
    a.FocalLength = h.GetFloat("FOCALLEN", 0);
    a.FocalRatio = h.GetFloat("FOCRATIO", 5);
    a.CameraName = h.GetString("INSTRUME", "Unknown");
    a.PixelSize = pixelSizeMicrons(h);
    a.BitDepth = h.GetInt("BITPIX", 16);
    a.ImageWidth = h.GetInt("NAXIS1", 0);
    a.ImageHeight = h.GetInt("NAXIS2", 0);
    a.ObserverLatitude = h.GetFloat("SITELAT", 0);
    a.ObserverLongitude = h.GetFloat("SITELONG", 0);
    a.ObserverElevation = h.GetFloat("SITEELEV", 0);
}

// The frame's NINA entry: by file name, else by observation time.
std::optional<NinaImageMetaDataEntry> ninaEntryFor(const std::string& path, const std::string& dateObs) {
    // Name lookup runs first; the time lookup is skipped when no image metadata was loaded or the
    // frame has no DATE-OBS.
    if (auto e = findNinaMetadata(path)) return e;
    const NinaIndexes& idx = ninaIndexes();
    if (!idx.byTimestamp || dateObs.empty()) return std::nullopt;
    // DATE-OBS is normalized the same way the index keys were, so differing spellings of the same
    // second still match.
    auto it = idx.byTimestamp->find(normalizeTimestamp(dateObs));
    if (it == idx.byTimestamp->end()) return std::nullopt;
    return it->second;
}

}  // namespace

// An empty time stands for now, and unparsable text is passed through unchanged; the result has
// minute precision.
std::string formatExposureTime(const std::string& text) {
    if (text.empty()) return formatDateMinute(now());
    auto t = parseDateTime(text);
    return t ? formatDateMinute(*t) : text;
}

// Same rules as formatExposureTime, but in UTC with microsecond precision.
std::string formatExposureTimeUTC(const std::string& text) {
    if (text.empty()) return formatUTCMicros(now());
    auto t = parseDateTime(text);
    return t ? formatUTCMicros(*t) : text;
}

std::string formatRA(double degrees) {
    // Outside its range (or not a number) the value is treated as missing; this also keeps the
    // conversion to whole hours defined.
    if (!std::isfinite(degrees) || degrees < 0 || degrees > 360) degrees = 0;
    // Degrees become hours by dividing by 15; 187.5 gives "12h 30m 00s".
    auto [h, m, s] = sexagesimal(degrees / 15);
    std::array<char, 64> buf{};
    std::snprintf(buf.data(), buf.size(), "%02dh %02dm %02ds", h, m, s);
    return buf.data();
}

std::string formatDEC(double degrees) {
    // Values outside ±90 or not finite are treated as 0.
    if (!std::isfinite(degrees) || std::abs(degrees) > 90) degrees = 0;
    auto [d, m, s] = sexagesimal(std::abs(degrees));
    // The sign is printed separately because truncating parts would lose it for values between 0
    // and -1; -0.5 gives -00° 30' 00".
    return fmt::format("{}{:02d}\u00b0 {:02d}' {:02d}\"", degrees < 0 ? "-" : "", d, m, s);
}

Result<std::string> calculateFastChecksum(const std::string& path, size_t n) {
    auto opened = openRegularFile(path);
    if (!opened) return fail(opened.error());
    ScopedFd f{*opened};
    std::string buffer;
    // The reader's limit is n, so buffered() never holds more than n bytes; a shorter file is
    // hashed whole.
    ByteReader reader(f.fd, path, n, buffer);
    if (auto ok = reader.bufferUpTo(n); !ok) return failWrap("failed to read data for checksum: ", ok.error());
    return sha256Hex(reader.buffered());
}

Result<NinaUploadRequest> extractFitsDataWithFullConfig(const std::string& path, bool fastChecksum, size_t prefixLength,
                                                        size_t headerLimit) {
    auto opened = openRegularFile(path);
    if (!opened) return failWrap("failed to open file: ", opened.error());
    ScopedFd f{*opened};
#ifdef POSIX_FADV_RANDOM
    ::posix_fadvise(f.fd, 0, 0, POSIX_FADV_RANDOM);
#endif
    // One buffer serves the header and the checksum prefix: a header almost always lies
    // inside the first 50 KiB.
    std::string buffer;
    ByteReader reader(f.fd, path, headerLimit, buffer);
    // The first read then covers the whole checksum prefix, so the header and the checksum usually
    // cost one read.
    if (fastChecksum) reader.setFirstRead(prefixLength);
    FitsHeader header;
    if (auto ok = parseFitsHeader(reader, header); !ok) return failWrap("failed to parse FITS header: ", ok.error());
    std::string checksum;
    if (fastChecksum) {
        // The limit moves from the header limit to the prefix length, so bytes already buffered
        // for the header are reused and only the missing ones are read.
        reader.setLimit(prefixLength);
        if (auto ok = reader.bufferUpTo(prefixLength); !ok)
            return failWrap("failed to calculate fast checksum: ", Error::wrap("failed to read data for checksum: ", ok.error()));
        // substr caps the hash at prefixLength even if more was buffered.
        auto digest = sha256Hex(reader.buffered().substr(0, prefixLength));
        if (!digest) return failWrap("failed to calculate fast checksum: ", digest.error());
        checksum = *digest;
    } else {
        // The full digest reads the file a second time through its own buffer, independent of the
        // header reader.
        auto digest = wholeFileDigest(f.fd, path);
        if (!digest) return failWrap("failed to read file for full checksum: ", digest.error());
        checksum = *digest;
    }

    const std::string dateObs = header.GetString("DATE-OBS", "");
    auto nina = ninaEntryFor(path, dateObs);
    auto& counters = ninaCounters();
    const NinaIndexes& idx = ninaIndexes();
    NinaUploadRequest record;
    fillImageRecord(record.imageMetaDataRecord, header, path, dateObs, nina ? &*nina : nullptr);
    // A miss counts as unmatched only when image metadata was loaded; with none loaded, neither
    // counter moves.
    if (nina) ++counters.imageMatched;
    else if (idx.byFileName) ++counters.imageUnmatched;
    fillAcquisitionRecord(record.acquisitionMetaDataRecord, header, path);

    WeatherRecord& w = record.weatherRecord;
    // Without a weather match, the weather record carries only the frame's start times.
    w.ExposureStart = formatExposureTime(dateObs);
    w.ExposureStartUTC = formatExposureTimeUTC(dateObs);
    if (nina && idx.weather) {
        if (auto it = idx.weather->find(nina->ExposureStart); it != idx.weather->end()) {
            // A match replaces the whole record, including the start times just set from DATE-OBS.
            w = it->second;
            ++counters.weatherMatched;
        } else {
            ++counters.weatherUnmatched;
        }
    }
    record.Checksum = checksum;
    return record;
}

Result<NinaUploadRequest> extractFitsDataWithObjectOverride(const std::string& path, bool fastChecksum,
                                                            size_t prefixLength, size_t headerLimit,
                                                            const std::string& overrideName) {
    auto record = extractFitsDataWithFullConfig(path, fastChecksum, prefixLength, headerLimit);
    // The override is applied only to a successful result and only when the name is non-empty.
    if (record && !overrideName.empty()) record->acquisitionMetaDataRecord.TargetName = overrideName;
    return record;
}

}  // namespace fh
