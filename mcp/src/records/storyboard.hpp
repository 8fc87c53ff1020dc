#pragma once
#include "records/record.hpp"

namespace tarnevo::records {
// Records of the storyboard tools.
}  // namespace tarnevo::records
