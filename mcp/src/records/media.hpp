#pragma once
#include "records/record.hpp"

namespace tarnevo::records {
// Records of the media tools.
}  // namespace tarnevo::records
