#include "records/settings.hpp"

namespace tarnevo::records {
}  // namespace tarnevo::records
