/*
 * Wraps the nlohmann ordered_json library with the program's own error texts. Parsing catches the
 * library's exceptions and strips their bracketed tag. The readMember overloads look keys up
 * through member, which treats a missing or null key as absent, and word type mismatches through
 * wrongType. Encoding first walks the whole document for NaN or infinity and refuses it before
 * dumping.
 */
#include "core/json.h"

#include <cmath>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

namespace fh {

namespace {

// Coarse names for the mismatch message: all three number kinds read as "number", and the default
// branch covers null and any other kind.
std::string typeWord(const Json& v) {
    switch (v.type()) {
        case Json::value_t::string: return "string";
        case Json::value_t::boolean: return "bool";
        case Json::value_t::array: return "array";
        case Json::value_t::object: return "object";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return "number";
        default: return "null";
    }
}

tl::unexpected<Error> wrongType(const Json& v, std::string_view key, std::string_view want) {
    // Numbers show their value as well: 3.5 read into an int64 gives "cannot unmarshal number 3.5
    // into member "Gain" of type int64".
    std::string value = v.is_number() ? "number " + v.dump() : typeWord(v);
    return fail("cannot unmarshal " + value + " into member \"" + std::string(key) + "\" of type " +
                std::string(want));
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    // A null member counts as missing, so the readers leave their output as it was.
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// The first number that JSON cannot hold, as text ("NaN", "+Inf", "-Inf"); empty when none.
std::string nonFinite(const Json& v) {
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (std::isnan(d)) return "NaN";
        if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
    }
    // Recurses into arrays and objects (iterating an object yields its values) and stops at the
    // first bad number in document order.
    if (v.is_structured())
        for (const auto& e : v)
            if (auto bad = nonFinite(e); !bad.empty()) return bad;
    return "";
}

Result<std::string> encode(const Json& doc, int indent) {
    if (auto bad = nonFinite(doc); !bad.empty()) return fail("json: unsupported value: " + bad);
    // The replace handler turns invalid UTF-8 in strings into U+FFFD instead of letting dump
    // throw; ensure_ascii is false, so other text stays as UTF-8.
    return doc.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Result<Json> parseJson(std::string_view text) {
    // Empty or whitespace-only text fails here with a fixed message, before the library sees it.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return fail("unexpected end of JSON input");
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        std::string what = e.what();
        // Drop the library's "[json.exception.parse_error.101] " tag.
        if (what.starts_with('[')) {
            // Keeps only what follows the first "] "; a message without that tag passes through
            // whole.
            if (size_t close = what.find("] "); close != std::string::npos) what.erase(0, close + 2);
        }
        return fail(what);
    }
}

Result<Json> parseJsonPrefix(std::string_view text) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return fail("unexpected end of JSON input");
    // Reading from a stream stops after the first complete value, so "{} trailing" parses as {},
    // whereas parseJson rejects the trailing text.
    std::istringstream in{std::string(text)};
    try {
        Json doc;
        in >> doc;
        return doc;
    } catch (const Json::exception& e) {
        std::string what = e.what();
        if (what.starts_with('[')) {
            if (size_t close = what.find("] "); close != std::string::npos) what.erase(0, close + 2);
        }
        return fail(what);
    }
}

Status requireObject(const Json& doc) {
    if (doc.is_object()) return {};
    return fail("cannot unmarshal " + typeWord(doc) + " into an object");
}

Status readMember(const Json& object, std::string_view key, std::string& out) {
    const Json* v = member(object, key);
    if (!v) return {};
    if (!v->is_string()) return wrongType(*v, key, "string");
    out = v->get<std::string>();
    return {};
}

Status readMember(const Json& object, std::string_view key, int64_t& out) {
    const Json* v = member(object, key);
    if (!v) return {};
    if (v->is_number_unsigned()) {
        // Unsigned values above INT64_MAX, such as 9223372036854775808, fail as a type mismatch
        // instead of wrapping to a negative number.
        if (v->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return wrongType(*v, key, "int64");
        out = static_cast<int64_t>(v->get<uint64_t>());
        return {};
    }
    if (v->is_number_integer()) {
        out = v->get<int64_t>();
        return {};
    }
    // Floats also end up here: "2.0" parses as a float, so it fails instead of being truncated.
    return wrongType(*v, key, "int64");
}

Status readMember(const Json& object, std::string_view key, bool& out) {
    const Json* v = member(object, key);
    if (!v) return {};
    if (!v->is_boolean()) return wrongType(*v, key, "bool");
    out = v->get<bool>();
    return {};
}

Status readMember(const Json& object, std::string_view key, double& out) {
    const Json* v = member(object, key);
    if (!v) return {};
    // Any number kind is accepted, integers included, and converted to double.
    if (!v->is_number()) return wrongType(*v, key, "float64");
    out = v->get<double>();
    return {};
}

// An indent of 2 gives multi-line output; the -1 in encodeJson selects the compact single-line
// form.
Result<std::string> encodeJsonIndented(const Json& doc) { return encode(doc, 2); }
Result<std::string> encodeJson(const Json& doc) { return encode(doc, -1); }

}  // namespace fh
