// The frame upload endpoint: one POST per frame record.
#pragma once

#include <cstdint>
#include <string>

#include "core/config.h"
#include "core/error.h"
#include "core/json.h"
#include "core/nina.h"

namespace fh {

// Posts the record under config.LocationID / config.EquipmentID; gives the JSON body's size.
[[nodiscard]] Result<int64_t> uploadRequest(const NinaUploadRequest& record, const Config& config);

// The body in its member order ("imageMetaDataRecord", "acquisitionMetaDataRecord",
// "weatherRecord", "Checksum").
Json encodeNinaUploadRequest(const NinaUploadRequest& record);

}  // namespace fh
