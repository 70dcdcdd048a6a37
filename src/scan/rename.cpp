/*
 * Renames groups while keeping each group's Object, Key and frame records consistent through
 * setName. The Key is Location|name, with |GearKey appended when one exists. normalizeGroupNames
 * canonicalises every non-panel name, then merges groups whose new keys collide into the first
 * group seen with that key, then rebuilds Files, gear and location and sorts. It changes the
 * groups it is given through their shared pointers. updateGroupName renames one group and emits
 * GroupRenamed.
 */
#include "scan/rename.h"

#include <cstdio>
#include <unordered_map>

#include "core/events.h"
#include "match/gear.h"
#include "names/catalogue.h"
#include "names/date_tokens.h"
#include "scan/scan.h"

namespace fh {

namespace {

void setName(FitsGroup& g, const std::string& name) {
    g.Object = name;
    g.Key = g.GearKey.empty() ? g.Location + "|" + name : g.Location + "|" + name + "|" + g.GearKey;
    // Files and AllFiles share their records; a frame only in one of them is renamed too.
    for (auto& f : g.Files) f.Object = name;
    for (auto& f : g.AllFiles) f.Object = name;
}

}  // namespace

std::pair<GroupList, Renames> normalizeGroupNames(const GroupList& groups) {
    Renames renames;
    GroupList kept;
    std::unordered_map<std::string, std::shared_ptr<FitsGroup>> byKey;
    for (const auto& g : groups) {
        if (!isPanelFolder(g->Object)) {
            auto [name, changed] = normalizeTargetName(g->Object);
            if (changed) {
                // The map is keyed by the old name, so several groups with the same old name leave
                // one entry.
                renames[g->Object] = name;
                setName(*g, name);
            }
        }
        auto [it, fresh] = byKey.emplace(g->Key, g);
        if (fresh) {
            kept.push_back(g);
            continue;
        }
        // A later group with an equal key is folded into the first: its frames are appended and
        // the earlier timestamp kept. The later group is dropped from the result.
        FitsGroup& into = *it->second;
        into.AllFiles.append(g->AllFiles);
        if (g->Timestamp < into.Timestamp) into.Timestamp = g->Timestamp;
    }
    for (auto& g : kept) {
        // Files is rebuilt from AllFiles, because merged frames were added only to AllFiles.
        g->Files = g->AllFiles;
        recomputeGear(*g);
        deriveLocationFromFiles(*g);
    }
    sortGroups(kept);
    return {kept, renames};
}

std::string describeRenames(const Renames& renames) {
    std::string out;
    for (const auto& [from, to] : renames) {
        if (!out.empty()) out += ", ";
        out += from + " \u2192 " + to;
    }
    return out;
}

void updateGroupName(FitsGroup& group, const std::string& name) {
    std::string old = group.Object;
    setName(group, name);
    emit(events::GroupRenamed{old, name});
}

}  // namespace fh
