// What start-up hands the finished configuration to.
#pragma once

#include "core/config.h"
#include "core/error.h"

namespace fh {

[[nodiscard]] Status runTUI(const Config& config);

}  // namespace fh
