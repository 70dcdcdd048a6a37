// Matching groups to the user's Location records by coordinates or site name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/records.h"

namespace fh {

inline constexpr double kDefaultLocationRadiusKm = 50;

double earthDistanceKm(double lat1, double lon1, double lat2, double lon2);
bool withinLocationRadius(double lat1, double lon1, double lat2, double lon2, double radiusKm);
bool locationNamesExact(std::string_view a, std::string_view b);
bool locationNamesContained(std::string_view a, std::string_view b);
// 0 sure match, 1 names contain one another, 3 no match.
int locationRank(const Location& record, std::string_view siteName, double lat, double lon, double radiusKm);
// The first record (in list order) with the best rank, when that rank is 0 or 1.
std::optional<Location> matchLocation(const std::vector<Location>& records, std::string_view siteName, double lat,
                                      double lon, double radiusKm);
int locationBestRank(const std::vector<Location>& records, std::string_view siteName, double lat, double lon,
                     double radiusKm);
double locationDistance(const Location& record, double lat, double lon);
std::string locationNameOrCoords(const FitsGroup& group);
Location proposedLocation(const FitsGroup& group);
// The radius a run uses: the configured one when above 0, else 50 km.
double effectiveRadiusKm(double configured);

}  // namespace fh
