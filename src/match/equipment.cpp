/*
 * Scores a user's Equipment record against the GearSignature read from frames, and turns the
 * scores into a ranking, a best match and verdicts. scoreEquipment is the core: rankEquipment
 * applies it to each record, bestEquipmentMatch and verdictFor read its Score and Quality, and
 * Note renders its Reasons. A property that agrees adds points. One that disagrees subtracts more,
 * and a single disagreement makes the match a conflict whatever the total.
 */
#include "match/equipment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "core/text.h"
#include "match/gear.h"

namespace fh {

namespace {

std::string format(const char* f, double a) {
    std::array<char, 96> buf{};
    std::snprintf(buf.data(), buf.size(), f, a);
    return buf.data();
}

std::string format(const char* f, double a, double b) {
    std::array<char, 96> buf{};
    std::snprintf(buf.data(), buf.size(), f, a, b);
    return buf.data();
}

// Binning above 1 yields two sizes: the header size divided by the binning, and the size as
// written. For example, 7.52 µm at bin 2 gives {3.76, 7.52}, so a header written either way can
// agree. A missing, zero, negative or NaN size gives none.
std::vector<double> pixelCandidates(const GearSignature& g) {
    if (!(g.PixelSize > 0)) return {};
    if (g.Binning > 1) return {g.PixelSize / static_cast<double>(g.Binning), g.PixelSize};
    return {g.PixelSize};
}

// Widths in mm are pixel size in µm times image width, over 1000. With binning, that width times
// the binning is added, so 3.76 µm, bin 2, 3124 px gives {11.75, 23.49}.
std::vector<double> sensorCandidates(const GearSignature& g) {
    if (g.ImageWidth < 1 || !(g.PixelSize > 0)) return {};
    double w = g.PixelSize * static_cast<double>(g.ImageWidth) / 1000;
    if (g.Binning > 1) return {w, w * static_cast<double>(g.Binning)};
    return {w};
}

bool anyWithin(const std::vector<double>& candidates, double v, double tolerance) {
    // The tolerance is relative to v, the record's value, so zero is rejected before it can be
    // divided by.
    if (v == 0) return false;
    return std::any_of(candidates.begin(), candidates.end(),
                       [&](double x) { return std::abs(x - v) / v <= tolerance; });
}

std::string binSuffix(const GearSignature& g) { return g.Binning > 1 ? " (bin " + std::to_string(g.Binning) + ")" : ""; }

}  // namespace

int nameScore(std::string_view frameName, std::string_view recordName) {
    if (isGenericDeviceName(frameName) || isGenericDeviceName(recordName)) return 0;
    std::string a = normalizeName(frameName), b = normalizeName(recordName);
    if (a.empty() || b.empty()) return 0;
    if (a == b) return 3;
    if (a.find(b) != std::string::npos || b.find(a) != std::string::npos) return 2;
    return 0;
}

equipmentMatch scoreEquipment(const GearSignature& gear, const Equipment& record) {
    equipmentMatch m{record, 0, matchNone, {}};
    bool conflict = false;
    // Each check runs only when both sides have the value, so missing data neither adds nor
    // subtracts. Frames at 545 mm against a 550 mm record differ by 0.9 % and earn 4.
    if (gear.FocalLength > 0 && record.FocalLength > 0) {
        if (std::abs(gear.FocalLength - record.FocalLength) / record.FocalLength <= 0.02) {
            m.Score += 4;
            m.Reasons.push_back(format("%.0f mm", record.FocalLength));
        } else {
            m.Score -= 8;
            m.Reasons.push_back(format("%.0f mm, frames say %.0f mm", record.FocalLength, gear.FocalLength));
            conflict = true;
        }
    }
    if (auto px = pixelCandidates(gear); !px.empty() && record.PixelSize > 0) {
        if (anyWithin(px, record.PixelSize, 0.01)) {
            m.Score += 3;
            m.Reasons.push_back(format("%.2f \u00b5m pixels", record.PixelSize) + binSuffix(gear));
        } else {
            m.Score -= 6;
            m.Reasons.push_back(format("%.2f \u00b5m pixels, frames say %.2f \u00b5m", record.PixelSize, gear.PixelSize) +
                                binSuffix(gear));
            conflict = true;
        }
    }
    if (auto sw = sensorCandidates(gear); !sw.empty() && record.SensorWidth > 0) {
        if (anyWithin(sw, record.SensorWidth, 0.02)) {
            m.Score += 2;
            m.Reasons.push_back(format("%.1f mm sensor", record.SensorWidth));
        } else {
            m.Score -= 4;
            m.Reasons.push_back(format("%.1f mm sensor, frames say %.1f mm", record.SensorWidth, sw.front()));
            conflict = true;
        }
    }
    // Names only ever add points, so differing names alone never make a conflict.
    if (int n = nameScore(gear.Telescope, record.Telescope); n > 0) {
        m.Score += n;
        m.Reasons.push_back(record.Telescope);
    }
    if (int n = nameScore(gear.Camera, record.Camera); n > 0) {
        m.Score += n;
        m.Reasons.push_back(record.Camera);
    }
    // Any conflict outranks the total. Otherwise, focal length and pixel size agreeing give 4 + 3
    // = 7, which is strong, while focal length alone gives 4, which is weak.
    m.Quality = conflict ? matchConflict : m.Score >= 6 ? matchStrong : m.Score >= 1 ? matchWeak : matchNone;
    return m;
}

std::vector<equipmentMatch> rankEquipment(const GearSignature& gear, const std::vector<Equipment>& records) {
    std::vector<equipmentMatch> out;
    for (const auto& r : records) out.push_back(scoreEquipment(gear, r));
    // Unknown gear leaves records in their given order, and the stable sort keeps that order among
    // equal scores.
    if (Known(gear))
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.Score > b.Score; });
    return out;
}

bool interchangeable(const Equipment& a, const Equipment& b) {
    return normalizeName(a.Telescope) == normalizeName(b.Telescope) && normalizeName(a.Camera) == normalizeName(b.Camera) &&
           a.FocalLength == b.FocalLength && a.PixelSize == b.PixelSize;
}

std::pair<std::optional<Equipment>, matchQuality> bestEquipmentMatch(const GearSignature& gear,
                                                                    const std::vector<Equipment>& records) {
    if (!Known(gear) || records.empty()) return {std::nullopt, matchNone};
    auto ranked = rankEquipment(gear, records);
    const equipmentMatch& first = ranked.front();
    if (first.Score <= 0) return {std::nullopt, matchNone};
    matchQuality q = first.Quality;
    // A tie at the top score with a record that is not interchangeable makes the choice ambiguous,
    // so quality drops to weak.
    if (ranked.size() > 1 && ranked[1].Score == first.Score && !interchangeable(first.equipment, ranked[1].equipment))
        q = matchWeak;
    if (q == matchConflict) return {std::nullopt, matchConflict};
    return {first.equipment, q};
}

equipmentVerdict verdictFor(const GearSignature& gear, const Equipment* record) {
    // Without a record nothing can be confirmed. With gear unknown nothing can contradict the
    // record, so it fits.
    if (!record) return verdictUnconfirmed;
    if (!Known(gear)) return verdictFits;
    auto m = scoreEquipment(gear, *record);
    if (m.Quality == matchConflict) return verdictConflict;
    return m.Score > 0 ? verdictFits : verdictUnconfirmed;
}

std::pair<equipmentVerdict, gearVariant> verdictForVariants(const std::vector<gearVariant>& variants,
                                                            const Equipment* record) {
    // The all-empty signature is not Known, so no variants gives fits with a record and
    // unconfirmed without one.
    if (variants.empty()) return {verdictFor(GearSignature{"", "", 0, 0, 0, 0, 0}, record), gearVariant{}};
    const gearVariant* unconfirmed = nullptr;
    // The first conflicting variant is returned at once. The first unconfirmed one is reported
    // only when no variant conflicts.
    for (const auto& v : variants) {
        auto verdict = verdictFor(v.Gear, record);
        if (verdict == verdictConflict) return {verdictConflict, v};
        if (verdict == verdictUnconfirmed && !unconfirmed) unconfirmed = &v;
    }
    if (unconfirmed) return {verdictUnconfirmed, *unconfirmed};
    return {verdictFits, gearVariant{}};
}

std::string Note(const equipmentMatch& m) {
    if (m.Reasons.empty()) return "";
    std::string out = m.Quality == matchStrong ? "\u2713" : m.Quality == matchConflict ? "\u2717" : "~";
    out += " ";
    for (size_t i = 0; i < m.Reasons.size(); ++i) out += (i ? ", " : "") + m.Reasons[i];
    return out;
}

Equipment equipmentFromGear(const GearSignature& gear) {
    Equipment e;
    e.Name = Describe(gear);
    // Names are stored trimmed. The sensor width is the first candidate, or 0 when pixel size or
    // image width is missing.
    e.Telescope = std::string(trimSpace(gear.Telescope));
    e.Camera = std::string(trimSpace(gear.Camera));
    e.FocalLength = gear.FocalLength;
    auto sw = sensorCandidates(gear);
    e.SensorWidth = sw.empty() ? 0 : sw.front();
    e.PixelSize = gear.PixelSize;
    return e;
}

}  // namespace fh
