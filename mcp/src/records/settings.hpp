#pragma once
#include "records/record.hpp"

namespace tarnevo::records {
// Records of the settings tools.
}  // namespace tarnevo::records
