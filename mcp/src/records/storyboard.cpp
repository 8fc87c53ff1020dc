#include "records/storyboard.hpp"

namespace tarnevo::records {
}  // namespace tarnevo::records
