#include "records/media.hpp"

namespace tarnevo::records {
}  // namespace tarnevo::records
