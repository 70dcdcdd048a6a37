// libFuzzer target: every JSON document the program decodes from outside must never crash it —
// the server's answers (generic envelope, location and equipment records, token exchange,
// release manifest),
// the NINA sidecar files and the four settings files. The first byte picks the reader.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "api/auth.h"
#include "api/http.h"
#include "api/records.h"
#include "config/settings.h"
#include "core/json.h"
#include "fits/nina_sidecars.h"
#include "update/manifest.h"

namespace {

// A settings folder of its own, made once, into which each input is written as a settings file.
const std::string& settingsFolder() {
    static const std::string folder = [] {
        char tmpl[] = "/tmp/framehaul-fuzz-XXXXXX";
        std::string home = mkdtemp(tmpl) ? tmpl : "/tmp";
        setenv("HOME", home.c_str(), 1);
        fh::resetServerState();
        auto dir = fh::getConfigDir();
        return dir ? *dir : home;
    }();
    return folder;
}

void writeSetting(const char* name, const std::string& text) {
    std::ofstream(settingsFolder() + "/" + name, std::ios::trunc | std::ios::binary) << text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 11) {
        case 0: (void)fh::decodeAPIResponse(text); break;
        case 1:
            if (auto doc = fh::parseJson(text)) {
                fh::Location l;
                (void)fh::decodeLocation(*doc, l);
            }
            break;
        case 2:
            if (auto doc = fh::parseJson(text)) {
                fh::Equipment e;
                (void)fh::decodeEquipment(*doc, e);
            }
            break;
        case 3: (void)fh::decodeReleaseInfo(text); break;
        case 4: {
            std::vector<fh::NinaImageMetaDataEntry> entries;
            (void)fh::decodeImageEntry(text, entries);
            break;
        }
        case 5: {
            std::vector<fh::NinaWeatherDataEntry> entries;
            (void)fh::decodeWeatherEntries(text, entries);
            break;
        }
        case 6: (void)fh::decodeSavedAuth(text); break;
        case 7:
            writeSetting("config.json", text);
            (void)fh::loadBatchConfig();
            break;
        case 8:
            writeSetting("preferences.json", text);
            (void)fh::loadSavedPreferences();
            break;
        case 9:
            writeSetting("update.json", text);
            (void)fh::loadUpdateState();
            break;
        default: (void)fh::decodeExchangeAnswer(text); break;
    }
    return 0;
}
