/*
 * Fetches and creates the server's location and equipment records, and resolves user-given names
 * to them. List fetches and creations share one shape: build the request, map 401/403 and 5xx
 * statuses to their own messages, parse the JSON envelope of success, message and error code, then
 * decode each record. Name resolution builds on the fetches. Location names must match exactly
 * apart from case. Equipment goes through three increasingly loose passes and fails when a pass is
 * ambiguous. The listing calls pass the fetched list to emit as an event instead of printing it.
 */
#include "api/records.h"

#include <array>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "api/http.h"
#include "core/events.h"
#include "core/json.h"
#include "core/text.h"

namespace fh {

namespace {

// Formats one number printf-style: "%.2f µm pixels" with 3.76 gives "3.76 µm pixels". Output
// longer than the 64-byte buffer is cut off by snprintf.
std::string fixed(const char* format, double v) {
    std::array<char, 64> buf{};
    std::snprintf(buf.data(), buf.size(), format, v);
    return buf.data();
}

// The list envelope: "success", the records under `arrayKey`, "message" and "error".
template <typename Record, typename Decode>
Status decodeList(const Json& doc, const char* arrayKey, bool& success, std::vector<Record>& out, std::string& message,
                  std::string& code, Decode decode) {
    if (auto ok = readMembers(doc, [&] { return readMember(doc, "success", success); },
                          [&] { return readMember(doc, "message", message); },
                          [&] { return readMember(doc, "error", code); });
        !ok)
        return ok;
    auto it = doc.find(arrayKey);
    // A missing or null array is not an error. The list is then empty, and the success flag
    // decides the outcome.
    if (it == doc.end() || it->is_null()) return {};
    // For example: cannot unmarshal string into member "locations" of type array.
    if (!it->is_array()) return fail(std::string("cannot unmarshal ") + it->type_name() + " into member \"" + arrayKey + "\" of type array");
    for (const auto& item : *it) {
        Record r;
        // The first record that fails to decode fails the whole list; records decoded before it
        // are dropped with it.
        if (auto ok = decode(item, r); !ok) return ok;
        out.push_back(std::move(r));
    }
    return {};
}

// GET a list: status mapping, envelope, success flag.
template <typename Record, typename Decode>
Result<std::vector<Record>> fetchList(const Config& config, const char* path, const char* arrayKey, const char* what,
                                      Decode decode) {
    auto request = newRequest("GET", config.BaseURL + path, "", config);
    if (!request) return fail(request.error());
    auto answer = sendRequest(*request, clientFor(config));
    if (!answer) return fail(answer.error());
    // Both 401 and 403 are turned into one authentication message built from the status. The body
    // is not read for these.
    if (answer->status == 401 || answer->status == 403) return fail(authenticationMessage(answer->status));
    if (answer->status >= 500)
        return fail("server error (HTTP " + std::to_string(answer->status) +
                    "): the server may be temporarily unavailable.\n  \u2192 Check that " + config.BaseURL +
                    " is reachable and try again later");
    std::vector<Record> records;
    bool success = false;
    std::string message, code;
    auto doc = parseJsonPrefix(answer->body);
    // A body that is not JSON and an envelope that does not decode both reach the same "failed to
    // parse" message below.
    Status decoded = doc ? decodeList(*doc, arrayKey, success, records, message, code, decode) : Status(fail(doc.error()));
    if (!decoded)
        return fail(std::string("failed to parse ") + what + " response (HTTP " + std::to_string(answer->status) +
                    "): " + decoded.error().message());
    // An empty message becomes "unknown error". An empty code still prints, as "(code: )".
    if (!success)
        return fail(std::string("API error: failed to fetch ") + what + ": " + (message.empty() ? "unknown error" : message) +
                    " (code: " + code + ")");
    return records;
}

// POST a create request and read the create envelope.
template <typename Record, typename Decode>
Result<Record> createRecord(const Config& config, const char* path, const Json& body, const char* what,
                            const char* recordKey, Decode decode) {
    auto encoded = encodeJson(body);
    if (!encoded) return fail(std::string("failed to marshal ") + what + ": " + encoded.error().message());
    auto request = newRequest("POST", config.BaseURL + path, *encoded, config);
    if (!request) return fail(request.error());
    // The JSON content type is added after newRequest has built the request's other headers.
    request->headers.emplace_back("Content-Type", "application/json");
    auto answer = sendRequest(*request, clientFor(config));
    if (!answer) return fail(answer.error());
    if (answer->status == 401 || answer->status == 403) return fail(authenticationMessage(answer->status));
    if (answer->status >= 500)
        return fail("server error (HTTP " + std::to_string(answer->status) +
                    "): the server may be temporarily unavailable.\n  \u2192 Check that the server is reachable and try "
                    "again later");
    bool success = false;
    std::string message, code;
    Record record;
    auto doc = parseJson(answer->body);
    Status decoded = doc ? readMembers(*doc, [&] { return readMember(*doc, "success", success); },
                                   [&] { return readMember(*doc, "message", message); },
                                   [&] { return readMember(*doc, "error", code); },
                                   [&] {
                                       auto it = doc->find(recordKey);
                                       // A missing or null record leaves `record` default-built.
                                       // If success is true, that default record is what the
                                       // caller gets.
                                       return it == doc->end() || it->is_null() ? Status() : decode(*it, record);
                                   })
                         : Status(fail(doc.error()));
    if (!decoded)
        return fail("failed to parse response (HTTP " + std::to_string(answer->status) + "): " + decoded.error().message());
    if (!success) return fail(std::string("failed to create ") + what + ": " + message + " (code: " + code + ")");
    return record;
}

// Both sides are folded in case and the candidate is trimmed. A candidate that is blank after
// trimming never matches, so an equipment record with no camera cannot match through its empty
// Camera.
bool equalTrimmedFold(std::string_view candidate, std::string_view name) {
    std::string_view c = trimSpace(candidate);
    return !c.empty() && foldCase(c) == foldCase(name);
}

}  // namespace

Status decodeLocation(const Json& d, Location& l) {
    return readMembers(d, [&] { return readMember(d, "id", l.ID); }, [&] { return readMember(d, "name", l.Name); },
                   [&] { return readMember(d, "description", l.Description); },
                   [&] { return readMember(d, "longitude", l.Longitude); },
                   [&] { return readMember(d, "latitude", l.Latitude); },
                   [&] { return readMember(d, "altitude", l.Altitude); },
                   [&] { return readMember(d, "timezone", l.Timezone); });
}

Status decodeEquipment(const Json& d, Equipment& e) {
    return readMembers(d, [&] { return readMember(d, "id", e.ID); }, [&] { return readMember(d, "name", e.Name); },
                   [&] { return readMember(d, "telescope", e.Telescope); },
                   [&] { return readMember(d, "camera", e.Camera); },
                   [&] { return readMember(d, "focuser", e.Focuser); },
                   [&] { return readMember(d, "filterWheel", e.FilterWheel); },
                   [&] { return readMember(d, "mount", e.Mount); },
                   [&] { return readMember(d, "captureSoftware", e.CaptureSoftware); },
                   [&] { return readMember(d, "hash", e.Hash); },
                   [&] { return readMember(d, "focalLength", e.FocalLength); },
                   [&] { return readMember(d, "sensorWidth", e.SensorWidth); },
                   [&] { return readMember(d, "sensorHeight", e.SensorHeight); },
                   [&] { return readMember(d, "pixelSize", e.PixelSize); });
}

// Writes every member, including id and timezone, unlike the body createLocation sends.
Json encodeLocation(const Location& l) {
    Json j = Json::object();
    j["id"] = l.ID;
    j["name"] = l.Name;
    j["description"] = l.Description;
    j["longitude"] = l.Longitude;
    j["latitude"] = l.Latitude;
    j["altitude"] = l.Altitude;
    j["timezone"] = l.Timezone;
    return j;
}

Json encodeEquipment(const Equipment& e) {
    Json j = Json::object();
    j["id"] = e.ID;
    j["name"] = e.Name;
    j["telescope"] = e.Telescope;
    j["camera"] = e.Camera;
    j["focuser"] = e.Focuser;
    j["filterWheel"] = e.FilterWheel;
    j["mount"] = e.Mount;
    j["captureSoftware"] = e.CaptureSoftware;
    j["hash"] = e.Hash;
    j["focalLength"] = e.FocalLength;
    j["sensorWidth"] = e.SensorWidth;
    j["sensorHeight"] = e.SensorHeight;
    j["pixelSize"] = e.PixelSize;
    return j;
}

// For example, no name but telescope "T" and camera "C" gives "T / C", and nothing at all for ID 7
// gives "equipment #7". Only Name is checked after trimming.
std::string Label(const Equipment& e) {
    if (!trimSpace(e.Name).empty()) return e.Name;
    if (!e.Telescope.empty() && !e.Camera.empty()) return e.Telescope + " / " + e.Camera;
    if (!e.Telescope.empty()) return e.Telescope;
    if (!e.Camera.empty()) return e.Camera;
    return "equipment #" + std::to_string(e.ID);
}

// Focal length 800, pixel size 3.76 and sensor width 23.5 give "800 mm, 3.76 µm pixels, 23.5 mm
// sensor". Sensor height is never shown, and zero or negative values are left out.
std::string describeSpecs(const Equipment& e) {
    std::string out;
    auto add = [&](const std::string& part) { out += (out.empty() ? "" : ", ") + part; };
    if (e.FocalLength > 0) add(fixed("%.0f mm", e.FocalLength));
    if (e.PixelSize > 0) add(fixed("%.2f \u00b5m pixels", e.PixelSize));
    if (e.SensorWidth > 0) add(fixed("%.1f mm sensor", e.SensorWidth));
    return out.empty() ? "unspecified" : out;
}

Result<std::vector<Location>> fetchLocations(const Config& config) {
    return fetchList<Location>(config, "/api/v1/list/locations", "locations", "locations", decodeLocation);
}

Result<std::vector<Equipment>> fetchEquipment(const Config& config) {
    return fetchList<Equipment>(config, "/api/v1/list/equipments", "equipments", "equipment", decodeEquipment);
}

// The body leaves out id and timezone and sends every other member, even when empty or zero.
Result<Location> createLocation(const Location& l, const Config& config) {
    Json body = Json::object();
    body["name"] = l.Name;
    body["description"] = l.Description;
    body["latitude"] = l.Latitude;
    body["longitude"] = l.Longitude;
    body["altitude"] = l.Altitude;
    return createRecord<Location>(config, "/api/v1/list/locations", body, "location", "location", decodeLocation);
}

// Empty text and zero numbers are dropped only where the flag says so. Telescope and camera are
// always sent, and so are focal length and pixel size, even at 0. Focal length goes out as
// "telescopeFocalLength", although decodeEquipment reads "focalLength".
Result<Equipment> createEquipment(const Config& config, const Equipment& e) {
    Json body = Json::object();
    auto text = [&](const char* key, const std::string& v, bool omitEmpty) {
        if (!omitEmpty || !v.empty()) body[key] = v;
    };
    auto number = [&](const char* key, double v, bool omitZero) {
        if (!omitZero || v != 0) body[key] = v;
    };
    text("name", e.Name, true);
    text("telescope", e.Telescope, false);
    text("camera", e.Camera, false);
    text("filterWheel", e.FilterWheel, true);
    text("focuser", e.Focuser, true);
    text("mount", e.Mount, true);
    text("captureSoftware", e.CaptureSoftware, true);
    number("telescopeFocalLength", e.FocalLength, false);
    number("sensorWidth", e.SensorWidth, true);
    number("sensorHeight", e.SensorHeight, true);
    number("pixelSize", e.PixelSize, false);
    return createRecord<Equipment>(config, "/api/v1/list/equipments", body, "equipment", "equipment", decodeEquipment);
}

// The name is not trimmed. When several locations share a name, the first one listed wins.
Result<int64_t> resolveLocationID(const std::string& name, const Config& config) {
    auto list = fetchLocations(config);
    if (!list) return fail(list.error());
    const std::string folded = foldCase(name);
    for (const auto& l : *list)
        if (foldCase(l.Name) == folded) return l.ID;
    return fail("location not found: " + name);
}

// Tries three passes in order: the stored name, then the Label, then telescope or camera. A pass
// with exactly one match returns it. A pass with several matches fails at once without trying
// looser passes, and a pass with none moves on.
Result<Equipment> resolveEquipment(const std::vector<Equipment>& list, const std::string& rawName) {
    std::string_view name = trimSpace(rawName);
    if (name.empty()) return fail("no equipment name given");
    using Candidates = std::vector<std::string> (*)(const Equipment&);
    // Example: "RedCat" matches no name or label, but two records with that telescope, #3 and #5,
    // match in the third pass. The error then lists both and points to -equipment-id.
    const std::array<Candidates, 3> passes{
        [](const Equipment& e) { return std::vector<std::string>{e.Name}; },
        [](const Equipment& e) { return std::vector<std::string>{Label(e)}; },
        [](const Equipment& e) { return std::vector<std::string>{e.Telescope, e.Camera}; },
    };
    for (auto candidates : passes) {
        std::vector<Equipment> matched;
        for (const auto& e : list) {
            for (const auto& c : candidates(e)) {
                if (equalTrimmedFold(c, name)) {
                    matched.push_back(e);
                    // A record whose telescope and camera both match is still counted only once.
                    break;
                }
            }
        }
        if (matched.size() == 1) return matched.front();
        if (matched.size() > 1)
            return fail(quote(name) + " matches " + plural(static_cast<int64_t>(matched.size()), "record") + ": " +
                        describeEquipmentChoices(matched) + "\n  \u2192 use -equipment-id to say which one");
    }
    return fail("equipment not found: " + std::string(name) + "\n  \u2192 run -list-equipment to see the names");
}

Result<int64_t> resolveEquipmentID(const std::string& name, const Config& config) {
    auto list = fetchEquipment(config);
    if (!list) return fail(list.error());
    auto e = resolveEquipment(*list, name);
    if (!e) return fail(e.error());
    return e->ID;
}

std::string describeEquipmentChoices(const std::vector<Equipment>& list) {
    std::string out;
    for (const auto& e : list) {
        if (!out.empty()) out += ", ";
        // Each choice reads "#ID label (specs)", separated by commas.
        out += "#" + std::to_string(e.ID) + " " + Label(e) + " (" + describeSpecs(e) + ")";
    }
    return out;
}

Status listAvailableLocations(const Config& config) {
    auto list = fetchLocations(config);
    if (!list) return fail(list.error());
    // The list goes to whatever handles LocationListing events; nothing is printed here.
    emit(events::LocationListing{std::move(*list)});
    return {};
}

Status listAvailableEquipment(const Config& config) {
    auto list = fetchEquipment(config);
    if (!list) return fail(list.error());
    // Like the location listing, the fetched list is moved into an EquipmentListing event for its
    // handlers.
    emit(events::EquipmentListing{std::move(*list)});
    return {};
}

}  // namespace fh
