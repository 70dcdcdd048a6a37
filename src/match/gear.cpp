/*
 * Groups frames by the rig their headers describe, and builds the texts and keys for a rig.
 * sameRig is the tolerant comparison that everything else relies on. gearVariants clusters frames
 * first-fit against one representative per cluster, upgrading that representative when a more
 * detailed frame arrives. splitGroupByGear uses those clusters to cut one group into one group per
 * rig, each keyed by location, object and gearIdentity.
 */
#include "match/gear.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>

#include <fmt/format.h>

#include "core/text.h"

namespace fh {

namespace {

// named rejects only "Unknown" spelled exactly so, while namedAnyCase rejects it in any letter
// case.
bool named(std::string_view name) { return !name.empty() && name != "Unknown"; }
bool namedAnyCase(std::string_view name) { return !name.empty() && !equalFoldAscii(name, "unknown"); }

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += sep;
        out += p;
    }
    return out;
}

// The pixel sizes a frame may mean: unbinned and as written.
std::vector<double> pixelCandidates(const GearSignature& g) {
    if (!(g.PixelSize > 0)) return {};
    if (g.Binning > 1) return {g.PixelSize / static_cast<double>(g.Binning), g.PixelSize};
    return {g.PixelSize};
}

int64_t effectiveBinning(const GearSignature& g) { return g.Binning < 2 ? 1 : g.Binning; }

}  // namespace

// A generic driver name ("Camera", "Telescope") says nothing about the rig, so gear that
// reports only such names counts as unknown.
bool Known(const GearSignature& g) {
    auto informative = [](const std::string& name) { return named(name) && !isGenericDeviceName(name); };
    return g.FocalLength > 0 || g.PixelSize > 0 || informative(g.Telescope) || informative(g.Camera);
}

std::string Describe(const GearSignature& g) {
    std::vector<std::string> parts;
    if (named(g.Telescope)) parts.push_back(g.Telescope);
    if (g.FocalLength > 0) parts.push_back(fmt::format("{:.0f}mm", g.FocalLength));
    if (named(g.Camera)) parts.push_back(g.Camera);
    return parts.empty() ? "unknown gear" : join(parts, " ");
}

std::string DescribeFull(const GearSignature& g) {
    std::vector<std::string> parts;
    if (namedAnyCase(g.Telescope)) parts.push_back(g.Telescope);
    if (g.FocalLength > 0) parts.push_back(fmt::format("{:.0f} mm", g.FocalLength));
    if (namedAnyCase(g.Camera)) parts.push_back(g.Camera);
    if (g.PixelSize > 0) {
        std::string px = fmt::format("{:.2f} \u00b5m pixels", g.PixelSize);
        if (g.Binning > 1) px += " (bin " + std::to_string(g.Binning) + ")";
        parts.push_back(px);
    }
    if (g.ImageWidth > 0 && g.ImageHeight > 0)
        parts.push_back(std::to_string(g.ImageWidth) + "\u00d7" + std::to_string(g.ImageHeight));
    return parts.empty() ? "no gear reported" : join(parts, " \u00b7 ");
}

bool isGenericDeviceName(std::string_view name) {
    static constexpr auto generic = std::to_array<std::string_view>({
        "camera",    "asicamera",     "maincamera", "imagingcamera", "ccdcamera",
        "cmoscamera", "qhycamera",    "atikcamera", "simulator",     "camerasimulator",
        "telescope", "maintelescope", "scope",      "mainscope",     "unknown"});
    std::string n = normalizeName(name);
    // After normalising, a trailing "ascom" and then trailing digits are removed before the
    // lookup, so a normal form such as "camera2" reduces to a listed entry. A name of digits alone
    // reduces to empty, which is not listed.
    if (n.size() > 4 && n.ends_with("ascom")) n.resize(n.size() - 5);
    while (!n.empty() && n.back() >= '0' && n.back() <= '9') n.pop_back();
    return std::find(generic.begin(), generic.end(), n) != generic.end();
}

bool sameName(std::string_view a, std::string_view b) {
    std::string na = normalizeName(a), nb = normalizeName(b);
    if (na.empty() || nb.empty() || na == "unknown" || nb == "unknown") return true;
    if (isGenericDeviceName(a) || isGenericDeviceName(b)) return true;
    // Otherwise a shorter normal form found inside a longer one counts as the same name.
    return na.find(nb) != std::string::npos || nb.find(na) != std::string::npos;
}

bool sameRig(const GearSignature& a, const GearSignature& b) {
    if (!sameName(a.Telescope, b.Telescope) || !sameName(a.Camera, b.Camera)) return false;
    // A zero focal length on either side skips the check. A NaN fails the comparison and so counts
    // as a different rig.
    if (a.FocalLength != 0 && b.FocalLength != 0 && !(std::abs(a.FocalLength - b.FocalLength) / b.FocalLength <= 0.02))
        return false;
    auto ca = pixelCandidates(a), cb = pixelCandidates(b);
    // A side with no pixel size cannot contradict the other. Otherwise any pairing of candidates
    // may match, so a frame at 7.52 µm, bin 2 (giving 3.76) matches one at 3.76 µm unbinned.
    if (ca.empty() || cb.empty()) return true;
    for (double x : ca)
        for (double y : cb)
            if (y != 0 && std::abs(x - y) / y <= 0.01) return true;
    return false;
}

int gearDetail(const GearSignature& g) {
    return int(namedAnyCase(g.Telescope)) + int(namedAnyCase(g.Camera)) + int(g.FocalLength > 0) +
           int(g.PixelSize > 0) + int(g.ImageWidth > 0);
}

// More present fields win. On equal detail the lower binning wins, and a full tie returns false,
// so the current representative stays.
bool betterRepresentative(const GearSignature& candidate, const GearSignature& current) {
    int a = gearDetail(candidate), b = gearDetail(current);
    if (a != b) return a > b;
    return effectiveBinning(candidate) < effectiveBinning(current);
}

std::vector<gearVariant> gearVariants(const FrameList& frames, std::vector<size_t>* countedIn) {
    std::vector<gearVariant> variants;
    std::vector<size_t> slot(frames.size());
    // Each frame joins the first variant whose current representative is the same rig. Because
    // representatives get replaced along the way, the outcome depends on frame order.
    for (size_t i = 0; i < frames.size(); ++i) {
        const FitsFileInfo& f = frames[i];
        auto it = std::find_if(variants.begin(), variants.end(), [&](const gearVariant& v) { return sameRig(v.Gear, f.Gear); });
        if (it == variants.end()) {
            slot[i] = variants.size();
            variants.push_back({f.Gear, 1, f.DateTime, f.DateTime});
            continue;
        }
        slot[i] = static_cast<size_t>(it - variants.begin());
        ++it->Frames;
        if (betterRepresentative(f.Gear, it->Gear)) it->Gear = f.Gear;
        it->First = std::min(it->First, f.DateTime);
        it->Last = std::max(it->Last, f.DateTime);
    }
    std::vector<size_t> order(variants.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable sort by frame count, descending, so variants with equal counts keep the order in
    // which they were first seen.
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return variants[x].Frames > variants[y].Frames; });
    std::vector<gearVariant> sorted;
    std::vector<size_t> rank(variants.size());
    for (size_t r = 0; r < order.size(); ++r) {
        // rank maps a variant's creation index to its sorted place, and slot maps a frame to its
        // creation index. For example, counts 3 then 5 give order {1,0}, so rank[1] = 0 and
        // rank[0] = 1.
        rank[order[r]] = r;
        sorted.push_back(variants[order[r]]);
    }
    if (countedIn) {
        countedIn->resize(frames.size());
        for (size_t i = 0; i < frames.size(); ++i) (*countedIn)[i] = rank[slot[i]];
    }
    return sorted;
}

std::string describeVariants(const std::vector<gearVariant>& variants) {
    std::vector<std::string> parts;
    for (const auto& v : variants) parts.push_back(std::to_string(v.Frames) + "\u00d7 " + Describe(v.Gear));
    return join(parts, ", ");
}

std::string gearIdentity(const GearSignature& g) {
    std::array<char, 128> buf{};
    // Two decimals for focal length and pixel size, so values that round alike give the same
    // identity. Binning is written as an integer.
    std::snprintf(buf.data(), buf.size(), "\x1f%.2f\x1f%.2f\x1f%lld", g.FocalLength, g.PixelSize,
                  static_cast<long long>(g.Binning));
    return normalizeName(g.Telescope) + "\x1f" + normalizeName(g.Camera) + buf.data();
}

void recomputeGear(FitsGroup& group) {
    // Works on Files, not AllFiles. With no frames, Gear becomes an all-zero signature and
    // GearMixed is false.
    group.Variants = gearVariants(group.Files);
    group.GearMixed = group.Variants.size() > 1;
    group.Gear = group.Variants.empty() ? GearSignature{"", "", 0, 0, 0, 0, 0} : group.Variants.front().Gear;
}

void deriveLocationFromFiles(FitsGroup& group) {
    // When no frame has coordinates, the group's own values stay unchanged.
    for (const auto& f : group.AllFiles) {
        // NaN compares unequal to 0, so it counts as a coordinate.
        if (f.LocationLatitude != 0 || f.LocationLongitude != 0) {
            group.LocationLatitude = f.LocationLatitude;
            group.LocationLongitude = f.LocationLongitude;
            group.LocationElevation = f.LocationElevation;
            return;
        }
    }
}

GroupList splitGroupByGear(const std::shared_ptr<FitsGroup>& group) {
    deriveLocationFromFiles(*group);
    std::vector<size_t> countedIn;
    auto variants = gearVariants(group->AllFiles, &countedIn);
    // A single rig, or no frames at all, returns the group itself with its keys set.
    if (variants.size() <= 1) {
        group->GearKey = gearIdentity(group->Gear);
        group->Key = group->Location + "|" + group->Object + "|" + group->GearKey;
        recomputeGear(*group);
        return {group};
    }
    std::vector<FrameList> buckets(variants.size());
    // Frames are placed again against the final representatives, in largest-first order. A frame
    // may therefore land in a different variant from the one that counted it.
    for (size_t i = 0; i < group->AllFiles.size(); ++i) {
        const FitsFileInfo& f = group->AllFiles[i];
        auto it = std::find_if(variants.begin(), variants.end(), [&](const gearVariant& v) { return sameRig(v.Gear, f.Gear); });
        // A representative can change after a frame was counted, and sameness is not
        // transitive: a frame no representative accepts stays with the variant it was counted in.
        size_t b = it != variants.end() ? static_cast<size_t>(it - variants.begin()) : countedIn[i];
        buckets[b].push_back(group->AllFiles.refs()[i]);
    }
    GroupList out;
    for (size_t v = 0; v < variants.size(); ++v) {
        // Reassignment can leave a variant with no frames, and such a variant produces no group.
        if (buckets[v].empty()) continue;
        auto g = std::make_shared<FitsGroup>();
        g->Location = group->Location;
        g->Object = group->Object;
        g->Timestamp = group->Timestamp;
        g->AllFiles = buckets[v];
        g->Files = std::move(buckets[v]);
        // Gear starts as the variant's representative, and GearKey is built from it. recomputeGear
        // then derives Variants and Gear again from this group's own frames.
        g->Gear = variants[v].Gear;
        g->GearKey = gearIdentity(g->Gear);
        deriveLocationFromFiles(*g);
        recomputeGear(*g);
        g->Key = g->Location + "|" + g->Object + "|" + g->GearKey;
        out.push_back(g);
    }
    return out;
}

}  // namespace fh
