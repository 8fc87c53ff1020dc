#include "records/import_export.hpp"

namespace tarnevo::records {
}  // namespace tarnevo::records
