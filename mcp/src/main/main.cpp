// The process entry: standard streams and SIGPIPE first, then the server.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef TARNEVO_MIMALLOC
#include <mimalloc.h>
#else
#include <malloc.h>
#endif

#include "base/standard_error.hpp"
#include "main/entry.hpp"

namespace {

// A closed standard stream is opened on /dev/null, so that it reads as empty
// or swallows what is written instead of failing, and so that no descriptor
// opened later takes its number.
void open_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// Every connection to the studio and every read of the endpoint file takes
// a descriptor. The soft limit a desktop session gives its programs (often
// 1,024) is far below the hard one, up to which a process may raise it as
// it likes: a burst of calls may then hold more connections than 1,024.
// Where it cannot be raised, the server runs within it.
void raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main() {
#ifdef TARNEVO_MIMALLOC
  // mimalloc hands pages freed back to the system some milliseconds later,
  // when the thread next uses its heap; after a large message nothing may
  // come, and what it freed would stay resident until the next call. At once,
  // then: the calls' own churn stays within pages that are in use.
  mi_option_set(mi_option_decommit_delay, 0);
#else
  // glibc gives each thread that meets contention an arena of its own, up to
  // eight per CPU, and each arena keeps what was freed in it: after a burst
  // of calls spread over the workers that is several times the heap in use.
  // Two arenas keep the resident memory near the heap in use; most small
  // allocations come from each thread's own cache and take no arena lock.
  mallopt(M_ARENA_MAX, 2);
#endif
  open_closed_standard_streams();
  raise_descriptor_limit();
  // A write to a reader that has gone fails with EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  const auto failure = tarnevo::main_entry();
  if (!failure) return 0;
  tarnevo::write_stderr(tarnevo::fatal_report(*failure));
  return 1;
}
