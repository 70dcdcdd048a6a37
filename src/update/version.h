// Version comparison and the bookkeeping that keeps the automatic check to once an hour.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "core/time.h"

namespace fh {

// Compares dotted versions component by component (a missing component counts as 0): -1 when
// a is older, 1 when newer, 0 when equal. A component that is not a plain non-negative decimal
// number stops the comparison there and the versions count as equal, so "v1.2.0" or
// "1.1.1-rc1" never look newer than 1.1.0, while "1.2.0-rc1" does (its second component
// already differs).
int compareVersions(std::string_view a, std::string_view b);

// True only when `offered` is a well-formed release number ("1.2.0", "1.2.0-rc.1", "1.2.0+build")
// that comes strictly after `running` in release order: numbers compared component by
// component, a pre-release before its release, pre-release fields as numbers where both are
// numbers and as text otherwise. Anything malformed is never newer. This is the last word on
// whether a build may be installed.
bool strictlyNewerRelease(std::string_view running, std::string_view offered);

// Component `index` of a split version: 0 when missing; nothing when it is not a plain
// non-negative decimal number (after trimming).
std::optional<long long> versionComponent(const std::vector<std::string_view>& parts, size_t index);

// True when no check is recorded, the recorded time does not parse, or at least an hour has
// passed since it. A time in the future keeps the check off until an hour after it.
bool shouldCheckForUpdate(const UpdateState* state, const Time& at = now());

// Stamps the check with the current time and saves the state; a failed save is ignored.
void recordServerCheck(UpdateState& state);

}  // namespace fh
