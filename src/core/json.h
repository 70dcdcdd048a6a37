// Typed reads of JSON members with the program's error texts, and encoding that refuses what
// JSON cannot hold. Only the forward declarations are included here; json.hpp stays in .cpp files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/error.h"

namespace fh {

using Json = nlohmann::ordered_json;

// Parses a JSON document; the error reads like "unexpected end of JSON input".
[[nodiscard]] Result<Json> parseJson(std::string_view text);
// Parses the first JSON value of the text and ignores what follows it (stream decoding).
[[nodiscard]] Result<Json> parseJsonPrefix(std::string_view text);

// Reads member `key` of an object into `out`. A missing or null member leaves `out` as it is;
// a member of another JSON type (or an integer out of range, or a fraction for an integer)
// fails with a message naming the member.
[[nodiscard]] Status readMember(const Json& object, std::string_view key, std::string& out);
[[nodiscard]] Status readMember(const Json& object, std::string_view key, int64_t& out);
[[nodiscard]] Status readMember(const Json& object, std::string_view key, bool& out);
[[nodiscard]] Status readMember(const Json& object, std::string_view key, double& out);

// Fails when the document is not an object.
[[nodiscard]] Status requireObject(const Json& doc);

// Requires an object, then runs the member readers in order; the first failure wins.
template <typename... Reads>
[[nodiscard]] Status readMembers(const Json& doc, Reads&&... reads) {
    if (auto ok = requireObject(doc); !ok) return ok;
    Status result;
    ((result ? (result = reads(), 0) : 0), ...);
    return result;
}

// Two-space indentation, no final line break. Fails on a non-finite number; invalid UTF-8
// in texts is replaced by U+FFFD.
[[nodiscard]] Result<std::string> encodeJsonIndented(const Json& doc);
// Compact form, same rules.
[[nodiscard]] Result<std::string> encodeJson(const Json& doc);

}  // namespace fh
