// Builders of the server's location and equipment records for tests.
#pragma once

#include <cstdint>
#include <string>

#include "core/records.h"

namespace fh::test {

// Sets only ID, name, description and coordinates; every other Location field keeps its default
// value.
inline Location loc(int64_t id, std::string name, double lat, double lon, std::string description = "") {
    Location l;
    l.ID = id;
    l.Name = std::move(name);
    l.Description = std::move(description);
    l.Latitude = lat;
    l.Longitude = lon;
    return l;
}

// Focal length, pixel size and sensor width default to zero, so a rig built from names alone has
// all three at zero.
inline Equipment rig(int64_t id, std::string name, std::string scope, std::string cam, double focal = 0,
                     double pixel = 0, double sensor = 0) {
    Equipment e;
    e.ID = id;
    e.Name = std::move(name);
    e.Telescope = std::move(scope);
    e.Camera = std::move(cam);
    e.FocalLength = focal;
    e.PixelSize = pixel;
    e.SensorWidth = sensor;
    return e;
}

}  // namespace fh::test
