#include "records/works.hpp"

namespace tarnevo::records {
}  // namespace tarnevo::records
