#pragma once
#include "records/record.hpp"

namespace tarnevo::records {
// Records of the works tools.
}  // namespace tarnevo::records
