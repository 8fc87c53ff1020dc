#pragma once
// Giving freed memory back to the system. The heap keeps what a large message
// or a burst of calls freed, for the next one; a server that idles for hours
// between such peaks should not hold on to them.
namespace tarnevo {

// Whether the heap keeps its free pages per thread (mimalloc), so that each
// thread that allocated must give back its own; glibc's malloc gives back
// those of every arena from any thread.
bool free_memory_is_per_thread();

// Returns the free pages of the calling thread's heap to the system, or of
// the whole heap when it is not kept per thread. Takes the allocator's locks
// for a moment.
void return_free_memory();

}  // namespace tarnevo
