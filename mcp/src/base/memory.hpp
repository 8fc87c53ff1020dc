#pragma once
// Giving freed memory back to the system. The heap keeps what a large message
// or a burst of calls freed, for the next one; a server that idles for hours
// between such peaks should not hold on to them.
namespace tarnevo {

// Returns the heap's free pages to the system. Takes the allocator's locks
// for a moment, so it runs on the blocking pool, off the workers.
void return_free_memory();

}  // namespace tarnevo
