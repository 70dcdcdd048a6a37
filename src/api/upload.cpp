/*
 * Builds the JSON body for one frame's upload, posts it to the server's upload endpoint and checks
 * the reply. The three anonymous encoders each map one record to a JSON object keyed by the
 * server's field names, and encodeNinaUploadRequest nests them under their record names with the
 * checksum beside them. uploadRequest serialises that object and sends it with the configured
 * location and equipment IDs in the query. A 426, any other non-200 status, an undecodable
 * envelope or an envelope reporting failure becomes an error; otherwise it returns the size of the
 * body sent.
 */
#include "api/upload.h"

#include <nlohmann/json.hpp>

#include "api/http.h"

namespace fh {

namespace {

// Keys are the server's field names and mostly match the members, but not always: ObjectRot goes
// out as "Rotation".
Json encodeImage(const ImageMetaDataRecord& r) {
    Json j = Json::object();
    j["ExposureNumber"] = r.ExposureNumber;
    j["FilePath"] = r.FilePath;
    j["FilterName"] = r.FilterName;
    j["ExposureStart"] = r.ExposureStart;
    j["Duration"] = r.Duration;
    j["Binning"] = r.Binning;
    j["CameraTemp"] = r.CameraTemp;
    j["CameraTargetTemp"] = r.CameraTargetTemp;
    j["Gain"] = r.Gain;
    j["Offset"] = r.Offset;
    j["ADUStDev"] = r.ADUStDev;
    j["ADUMean"] = r.ADUMean;
    j["ADUMedian"] = r.ADUMedian;
    j["ADUMin"] = r.ADUMin;
    j["ADUMax"] = r.ADUMax;
    j["DetectedStars"] = r.DetectedStars;
    j["HFR"] = r.HFR;
    j["HFRStDev"] = r.HFRStDev;
    j["FWHM"] = r.FWHM;
    j["Eccentricity"] = r.Eccentricity;
    j["GuidingRMS"] = r.GuidingRMS;
    j["GuidingRMSArcSec"] = r.GuidingRMSArcSec;
    j["GuidingRMSRA"] = r.GuidingRMSRA;
    j["GuidingRMSRAArcSec"] = r.GuidingRMSRAArcSec;
    j["GuidingRMSDEC"] = r.GuidingRMSDEC;
    j["GuidingRMSDECArcSec"] = r.GuidingRMSDECArcSec;
    // An empty optional FocuserPosition is sent as JSON null rather than left out, so the key is
    // present in every body.
    j["FocuserPosition"] = r.FocuserPosition ? Json(*r.FocuserPosition) : Json(nullptr);
    j["FocuserTemp"] = r.FocuserTemp;
    j["RotatorPosition"] = r.RotatorPosition;
    j["Rotation"] = r.ObjectRot;
    j["PierSide"] = r.PierSide;
    j["Airmass"] = r.Airmass;
    j["ExposureStartUTC"] = r.ExposureStartUTC;
    j["MountRA"] = r.MountRA;
    j["MountDec"] = r.MountDec;
    return j;
}

Json encodeAcquisition(const AcquisitionMetaDataRecord& a) {
    Json j = Json::object();
    j["TargetName"] = a.TargetName;
    j["RACoordinates"] = a.RACoordinates;
    j["DECCoordinates"] = a.DECCoordinates;
    j["TelescopeName"] = a.TelescopeName;
    j["FocalLength"] = a.FocalLength;
    j["FocalRatio"] = a.FocalRatio;
    j["CameraName"] = a.CameraName;
    j["PixelSize"] = a.PixelSize;
    j["BitDepth"] = a.BitDepth;
    j["ImageWidth"] = a.ImageWidth;
    j["ImageHeight"] = a.ImageHeight;
    j["ObserverLatitude"] = a.ObserverLatitude;
    j["ObserverLongitude"] = a.ObserverLongitude;
    j["ObserverElevation"] = a.ObserverElevation;
    return j;
}

Json encodeWeather(const WeatherRecord& w) {
    Json j = Json::object();
    j["ExposureNumber"] = w.ExposureNumber;
    j["ExposureStart"] = w.ExposureStart;
    j["Temperature"] = w.Temperature;
    j["DewPoint"] = w.DewPoint;
    j["Humidity"] = w.Humidity;
    j["Pressure"] = w.Pressure;
    j["WindSpeed"] = w.WindSpeed;
    j["WindDirection"] = w.WindDirection;
    j["WindGust"] = w.WindGust;
    j["CloudCover"] = w.CloudCover;
    j["SkyTemperature"] = w.SkyTemperature;
    j["SkyBrightness"] = w.SkyBrightness;
    j["SkyQuality"] = w.SkyQuality;
    j["ExposureStartUTC"] = w.ExposureStartUTC;
    return j;
}

// Keeps error messages short: a body of 200 bytes or less is returned whole, while a 500-byte body
// becomes its first 200 bytes plus "... (truncated)".
std::string cutBody(const std::string& body) {
    if (body.size() <= 200) return body;
    return body.substr(0, 200) + "... (truncated)";
}

}  // namespace

Json encodeNinaUploadRequest(const NinaUploadRequest& r) {
    Json j = Json::object();
    j["imageMetaDataRecord"] = encodeImage(r.imageMetaDataRecord);
    j["acquisitionMetaDataRecord"] = encodeAcquisition(r.acquisitionMetaDataRecord);
    j["weatherRecord"] = encodeWeather(r.weatherRecord);
    j["Checksum"] = r.Checksum;
    return j;
}

Result<int64_t> uploadRequest(const NinaUploadRequest& record, const Config& config) {
    // A failure to serialise is returned with context and nothing is sent.
    auto body = encodeJson(encodeNinaUploadRequest(record));
    if (!body) return failWrap("failed to marshal JSON: ", body.error());
    // The size is taken here because the body is moved into the request below and cannot be
    // measured afterwards.
    const auto bytes = static_cast<int64_t>(body->size());
    // With LocationID 3 and EquipmentID 7 the URL ends
    // "/api/v1/nina/upload?location=3&equipment=7&source=Framehaul".
    std::string url = config.BaseURL + "/api/v1/nina/upload?location=" + std::to_string(config.LocationID) +
                      "&equipment=" + std::to_string(config.EquipmentID) + "&source=Framehaul";
    auto request = newRequest("POST", url, std::move(*body), config);
    if (!request) return failWrap("failed to create request: ", request.error());
    request->headers.emplace_back("Content-Type", "application/json");
    auto answer = sendRequest(*request, clientFor(config));
    if (!answer) return failWrap("failed to send request: ", answer.error());
    // 426 is tested before the general non-200 case so the user gets the server's message and the
    // update hint instead of the raw body.
    if (answer->status == 426)
        return fail(std::string("this version of ") + kProgramName + " is too old for the server: " +
                    serverMessage(answer->body) + "\n  \u2192 run '" + kProgramName + " -update' to update");
    if (answer->status != 200)
        return fail("server returned " + std::to_string(answer->status) + ": " + answer->body);
    // A 200 can still carry a failure: the envelope's Success flag decides. A body that is not the
    // expected envelope is reported with its content type and a truncated copy.
    auto envelope = decodeAPIResponse(answer->body);
    if (!envelope)
        return fail("failed to decode JSON response (Content-Type: " + answer->contentType + ", Body: " +
                    cutBody(answer->body) + "): " + envelope.error().message());
    if (!envelope->Success) return fail("API error: " + envelope->Message);
    // The count is the JSON body's size only, not the headers or the whole HTTP request.
    return bytes;
}

}  // namespace fh
