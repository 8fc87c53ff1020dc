#pragma once
#include "records/record.hpp"

namespace tarnevo::records {
// Records of the import export tools.
}  // namespace tarnevo::records
