/*
 * Matches a group's observing site to the user's Location records and builds a proposed record
 * when none matches. It compares by great-circle distance when the frames carry coordinates, and
 * by name otherwise. locationRank gives each record a rank, lower being better, which
 * matchLocation and locationBestRank both use. A latitude and longitude that are both zero count
 * as no coordinates throughout.
 */
#include "match/location.h"

#include <array>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <limits>

#include "core/text.h"

namespace fh {

namespace {

bool hasCoordinates(double lat, double lon) { return lat != 0 || lon != 0; }

}  // namespace

double earthDistanceKm(double lat1, double lon1, double lat2, double lon2) {
    constexpr double rad = std::numbers::pi / 180;
    double dLat = (lat2 - lat1) * rad, dLon = (lon2 - lon1) * rad;
    double s1 = std::sin(dLat / 2), s2 = std::sin(dLon / 2);
    double h = s1 * s1 + std::cos(lat1 * rad) * std::cos(lat2 * rad) * s2 * s2;
    // Haversine formula with 12742 km, twice the Earth's mean radius. One degree of latitude comes
    // to about 111.2 km.
    return 12742 * std::asin(std::sqrt(h));
}

bool withinLocationRadius(double lat1, double lon1, double lat2, double lon2, double radiusKm) {
    if (!hasCoordinates(lat1, lon1) || !hasCoordinates(lat2, lon2)) return false;
    return earthDistanceKm(lat1, lon1, lat2, lon2) <= radiusKm;
}

bool locationNamesExact(std::string_view a, std::string_view b) {
    std::string na = normalizeName(a), nb = normalizeName(b);
    return !na.empty() && na == nb;
}

bool locationNamesContained(std::string_view a, std::string_view b) {
    std::string na = normalizeName(a), nb = normalizeName(b);
    // Equal names are excluded so that exact and contained matches never overlap.
    if (na.empty() || nb.empty() || na == nb) return false;
    return na.find(nb) != std::string::npos || nb.find(na) != std::string::npos;
}

int locationRank(const Location& r, std::string_view siteName, double lat, double lon, double radiusKm) {
    // With frame coordinates, names are ignored: a record inside the radius ranks 0, and one
    // outside it or without coordinates ranks 3. Without frame coordinates, an exact name ranks 0
    // and a contained one ranks 1.
    if (hasCoordinates(lat, lon)) return withinLocationRadius(r.Latitude, r.Longitude, lat, lon, radiusKm) ? 0 : 3;
    if (locationNamesExact(r.Name, siteName)) return 0;
    if (locationNamesContained(r.Name, siteName)) return 1;
    return 3;
}

std::optional<Location> matchLocation(const std::vector<Location>& records, std::string_view siteName, double lat,
                                      double lon, double radiusKm) {
    const Location* kept = nullptr;
    int best = 4;
    for (const auto& r : records) {
        int rank = locationRank(r, siteName, lat, lon, radiusKm);
        // Strict less-than keeps the earliest record among equal ranks. A rank of 0 cannot be
        // beaten, so the scan stops there.
        if (rank < best) {
            best = rank;
            kept = &r;
        }
        if (best == 0) break;
    }
    if (kept && best <= 2) return *kept;
    return std::nullopt;
}

int locationBestRank(const std::vector<Location>& records, std::string_view siteName, double lat, double lon,
                     double radiusKm) {
    // Starts at 3, so an empty record list reports no match.
    int best = 3;
    for (const auto& r : records) best = std::min(best, locationRank(r, siteName, lat, lon, radiusKm));
    return best;
}

double locationDistance(const Location& r, double lat, double lon) {
    // Infinity puts records or groups lacking coordinates after every real distance.
    if (!hasCoordinates(r.Latitude, r.Longitude) || !hasCoordinates(lat, lon)) return std::numeric_limits<double>::infinity();
    return earthDistanceKm(r.Latitude, r.Longitude, lat, lon);
}

std::string locationNameOrCoords(const FitsGroup& g) {
    std::string_view site = trimSpace(g.Location);
    // The site name is used unless it is empty, "unknown" in any case, or the same text as the
    // telescope name. A group at -33.8568, 151.2153 with no usable name gets "Auto: 33.86°S,
    // 151.22°E".
    if (!site.empty() && !equalFoldAscii(site, "unknown") && site != trimSpace(g.Gear.Telescope)) return std::string(site);
    if (!hasCoordinates(g.LocationLatitude, g.LocationLongitude)) return "Imported location";
    std::array<char, 96> buf{};
    std::snprintf(buf.data(), buf.size(), "Auto: %.2f\u00b0%c, %.2f\u00b0%c", std::abs(g.LocationLatitude),
                  g.LocationLatitude < 0 ? 'S' : 'N', std::abs(g.LocationLongitude), g.LocationLongitude < 0 ? 'W' : 'E');
    return buf.data();
}

Location proposedLocation(const FitsGroup& g) {
    Location l;
    l.Name = locationNameOrCoords(g);
    l.Description = "Created from FITS headers during framehaul";
    l.Latitude = g.LocationLatitude;
    l.Longitude = g.LocationLongitude;
    l.Altitude = g.LocationElevation;
    return l;
}

// Zero, negative or NaN settings fall back to the default radius.
double effectiveRadiusKm(double configured) { return configured > 0 ? configured : kDefaultLocationRadiusKm; }

}  // namespace fh
