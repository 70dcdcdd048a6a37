// How the stored settings fill the parts of the run configuration the command line left open.
#pragma once

#include "config/settings.h"
#include "core/config.h"

namespace fh {

// A location given by ID or by name suppresses both stored location values; likewise for
// equipment. The stored NINA folder applies when none was given.
void applyStoredDefaults(Config& config, const BatchUploadConfig& stored);

// The frame types of preferences.json replace the run's filter when the file exists and its
// text parses; a missing, unreadable or unparsable file changes nothing and says nothing.
void applyStoredFrameTypes(Config& config);

}  // namespace fh
