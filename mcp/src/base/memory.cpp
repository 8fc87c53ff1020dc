#include "base/memory.hpp"

#include <malloc.h>

// mimalloc when the binary is linked with it; null in the tests and the
// sanitizer builds, which keep glibc's malloc.
extern "C" void mi_collect(bool force) __attribute__((weak));

namespace tarnevo {

bool free_memory_is_per_thread() { return mi_collect != nullptr; }

void return_free_memory() {
  if (mi_collect != nullptr) {
    mi_collect(true);
  } else {
    malloc_trim(0);
  }
}

}  // namespace tarnevo
