#include "records/ai_writing.hpp"

namespace tarnevo::records {
}  // namespace tarnevo::records
