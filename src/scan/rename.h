// Renaming groups: catalogue names for every group (merging groups that become equal) and the
// rename a person asks for.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "core/records.h"

namespace fh {

using Renames = std::map<std::string, std::string>;  // old name → new name

// Rewrites every non-panel group name into catalogue form, merges groups whose keys become
// equal, recomputes rigs and site coordinates, and sorts the groups.
std::pair<GroupList, Renames> normalizeGroupNames(const GroupList& groups);
// "m31 → M31, ngc7000 → NGC 7000" (old names in byte order); "" when nothing was renamed.
std::string describeRenames(const Renames& renames);
// Gives a group a new target name (no merge, no validation) and says so on standard output.
void updateGroupName(FitsGroup& group, const std::string& name);

}  // namespace fh
