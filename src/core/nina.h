// The per-frame upload body and the NINA sidecar entries it can be enriched from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fh {

// A sidecar member that may be a number, a text or null.
struct NumberOrText {
    // Says which member holds the value: number only when Number, text only when Text, and neither
    // when Null.
    enum class Kind : uint8_t { Null, Number, Text };
    Kind kind = Kind::Null;
    double number = 0;
    std::string text;
};

// "NaN" for null, "%.4f" for a number, the text as it is.
std::string formatAnyAsString(const NumberOrText& v);

// One image entry of a NINA sidecar; numeric members default to 0, and members that may be a
// number, a text or null use NumberOrText.
struct NinaImageMetaDataEntry {
    int64_t ExposureNumber = 0;
    std::string FilePath;
    std::string FilterName;
    std::string ExposureStart;
    double Duration = 0;
    std::string Binning;
    double CameraTemp = 0;
    double CameraTargetTemp = 0;
    int64_t Gain = 0;
    int64_t Offset = 0;
    double ADUStDev = 0;
    double ADUMean = 0;
    double ADUMedian = 0;
    int64_t ADUMin = 0;
    int64_t ADUMax = 0;
    int64_t DetectedStars = 0;
    double HFR = 0;
    double HFRStDev = 0;
    NumberOrText FWHM;
    NumberOrText Eccentricity;
    double GuidingRMS = 0;
    double GuidingRMSArcSec = 0;
    double GuidingRMSRA = 0;
    double GuidingRMSRAArcSec = 0;
    double GuidingRMSDEC = 0;
    double GuidingRMSDECArcSec = 0;
    NumberOrText FocuserPosition;
    double FocuserTemp = 0;
    std::string RotatorPosition;
    std::string PierSide;
    double Airmass = 0;
    NumberOrText ExposureStartUTC;  // text or null
    double MountRA = 0;
    double MountDec = 0;
};

// One entry of the NINA weather sidecar; the three sky readings and the UTC start may each be a
// number, a text or null.
struct NinaWeatherDataEntry {
    int64_t ExposureNumber = 0;
    std::string ExposureStart;
    double Temperature = 0, DewPoint = 0, Humidity = 0, Pressure = 0;
    double WindSpeed = 0, WindDirection = 0, WindGust = 0, CloudCover = 0;
    NumberOrText SkyTemperature, SkyBrightness, SkyQuality;
    NumberOrText ExposureStartUTC;  // text or null
};

// Image part of the upload body; unlike the sidecar entry, several members have non-zero defaults
// (Duration 1, CameraTemp -10, Gain 100, Offset 50, FocuserTemp 20, Airmass 1).
struct ImageMetaDataRecord {
    int64_t ExposureNumber = 0;
    std::string FilePath;
    std::string FilterName;
    std::string ExposureStart;
    double Duration = 1;
    std::string Binning;
    double CameraTemp = -10;
    double CameraTargetTemp = -10;
    int64_t Gain = 100;
    int64_t Offset = 50;
    double ADUStDev = 0, ADUMean = 0, ADUMedian = 0;
    int64_t ADUMin = 0, ADUMax = 0;
    int64_t DetectedStars = 0;
    double HFR = 0, HFRStDev = 0;
    // Held as text here rather than as NumberOrText; the default "NaN" marks that no reading is
    // present.
    std::string FWHM = "NaN";
    std::string Eccentricity = "NaN";
    double GuidingRMS = 0, GuidingRMSArcSec = 0, GuidingRMSRA = 0, GuidingRMSRAArcSec = 0, GuidingRMSDEC = 0,
           GuidingRMSDECArcSec = 0;
    // Unlike FWHM and Eccentricity, a missing focuser position is held as no value rather than as
    // "NaN".
    std::optional<int64_t> FocuserPosition;  // null when unknown
    double FocuserTemp = 20;
    std::string RotatorPosition = "NaN";
    std::string ObjectRot = "NaN";  // JSON "Rotation"
    std::string PierSide = "Unknown";
    double Airmass = 1;
    std::string ExposureStartUTC;
    double MountRA = 0;
    double MountDec = 0;
};

struct AcquisitionMetaDataRecord {
    std::string TargetName;
    std::string RACoordinates;
    std::string DECCoordinates;
    std::string TelescopeName = "Unknown";
    double FocalLength = 0;
    double FocalRatio = 5;
    std::string CameraName = "Unknown";
    double PixelSize = 0;
    int64_t BitDepth = 16;
    int64_t ImageWidth = 0;
    int64_t ImageHeight = 0;
    double ObserverLatitude = 0;
    double ObserverLongitude = 0;
    double ObserverElevation = 0;
};

// Weather part of the body; its defaults are fixed non-zero readings rather than zeros, and the
// sky readings are texts defaulting to "NaN".
struct WeatherRecord {
    int64_t ExposureNumber = 0;
    std::string ExposureStart;
    double Temperature = 15;
    double DewPoint = 10;
    double Humidity = 50;
    double Pressure = 1013.25;
    double WindSpeed = 0, WindDirection = 0, WindGust = 0, CloudCover = 0;
    // These are the sidecar's NumberOrText members, held here as plain text.
    std::string SkyTemperature = "NaN", SkyBrightness = "NaN", SkyQuality = "NaN";
    std::string ExposureStartUTC;
};

// The JSON body of one frame upload.
struct NinaUploadRequest {
    ImageMetaDataRecord imageMetaDataRecord;
    AcquisitionMetaDataRecord acquisitionMetaDataRecord;
    WeatherRecord weatherRecord;
    std::string Checksum;
};

}  // namespace fh
