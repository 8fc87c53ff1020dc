// Start-up of the real binary: banner, source label, standard streams, exit.
#include <gtest/gtest.h>

#include "support/server_process.hpp"

namespace tarnevo::test {
namespace {

TEST(Startup, EndsWhenStandardInputCloses) {
  ServerProcess server;
  server.close_stdin();
  EXPECT_NE(server.wait_exit(), -1);
}

}  // namespace
}  // namespace tarnevo::test
