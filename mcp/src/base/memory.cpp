#include "base/memory.hpp"

#include <malloc.h>

namespace tarnevo {

void return_free_memory() { malloc_trim(0); }

}  // namespace tarnevo
