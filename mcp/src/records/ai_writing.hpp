#pragma once
#include "records/record.hpp"

namespace tarnevo::records {
// Records of the ai writing tools.
}  // namespace tarnevo::records
