// Start-up of the real binary: the banner and its source label, the
// standard streams, the worker-count setting and the exit status.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/server_process.hpp"

namespace tarnevo::test {
namespace {

// Also the text searched for when a test must show that no banner was written.
const std::string kBannerStart = "tarnevo-comic-mcp: 启动 (source=";
const std::string kNoInitializeReport =
    "Error: 启动 MCP stdio server 失败\n\nCaused by:\n    connection closed: initialize request\n";

std::string banner(const std::string& label) { return kBannerStart + label + ")\n"; }

TEST(Startup, BannerCarriesTheSourceLabelUnchanged) {
  // Unset and empty differ: without a value the default label appears, with "" the label is empty.
  // Bytes that are not UTF-8 fall back to the default, and spaces are not trimmed.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "Claude (sidecar)"},       {"", ""},
      {"  Cursor agent  ", "  Cursor agent  "}, {"\xff\xfe", "Claude (sidecar)"},  // not valid UTF-8
      {"\xe6\xbc\xab", "\xe6\xbc\xab"},
  };
  for (const auto& [value, label] : cases) {
    ServerProcess server({{"TARNEVOCOMIC_MCP_SOURCE", value}});
    // Without a handshake the end of input is a failed start, hence status 1 and the report after
    // each banner.
    server.close_stdin();
    EXPECT_EQ(server.wait_exit(), 1);
    EXPECT_EQ(server.stderr_text(), banner(label) + kNoInitializeReport) << label;
  }
}

TEST(Startup, ClosedStandardInputReadsAsEmpty) {
  // Standard input is closed from the start, so no close_stdin() is needed, and the report is the
  // same as for an empty input.
  ServerProcess server({}, {}, kStdinClosed);
  EXPECT_EQ(server.wait_exit(), 1);
  EXPECT_EQ(server.stderr_text(), banner("Claude (sidecar)") + kNoInitializeReport);
  EXPECT_EQ(server.read_line(), std::nullopt);
}

TEST(Startup, EndsWithStatusZeroAfterAHandshakeAndTheEndOfInput) {
  ServerProcess server;
  EXPECT_NE(server.handshake(), "");
  server.close_stdin();
  EXPECT_EQ(server.wait_exit(), 0);
  EXPECT_EQ(server.stderr_text(), banner("Claude (sidecar)"));
  EXPECT_EQ(server.read_line(), std::nullopt);
}

// With its standard output closed the server writes its replies to
// /dev/null: the handshake succeeds and the session runs to a normal end.
TEST(Startup, ClosedStandardOutputSwallowsTheReplies) {
  // Unlike a pipe whose reader has gone, which fails the handshake with "Broken pipe", a
  // descriptor closed from the start is no error.
  ServerProcess server({}, {}, kStdoutClosed);
  server.send_line(
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
      R"("capabilities":{},"clientInfo":{"name":"c","version":"1"}}})");
  server.send_line(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  server.close_stdin();
  // No reply can be read here, so status 0 is the evidence that the handshake succeeded.
  EXPECT_EQ(server.wait_exit(), 0);
  EXPECT_EQ(server.stderr_text(), banner("Claude (sidecar)"));
}

TEST(Startup, ClosedStandardErrorHidesTheBannerOnly) {
  ServerProcess server({}, {}, kStderrClosed);
  EXPECT_NE(server.handshake(), "");
  server.send_line(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  EXPECT_EQ(server.read_line(), R"({"jsonrpc":"2.0","id":1,"result":{}})");
  server.close_stdin();
  EXPECT_EQ(server.wait_exit(), 0);
}

// A desktop session starts programs with a soft limit of descriptors far
// below the hard one; a server that may hold many connections raises it.
TEST(Startup, RaisesTheSoftLimitOfDescriptorsToTheHardOne) {
  ServerProcess server({}, {}, kNoneClosed, DescriptorLimit{256, 1024});
  EXPECT_NE(server.handshake(), "");
  // Read after the handshake, when start-up is surely over; earlier the soft limit might still be
  // the initial 256.
  const DescriptorLimit limit = server.descriptor_limit();
  EXPECT_EQ(limit.soft, 1024u);
  EXPECT_EQ(limit.hard, 1024u);
  server.close_stdin();
  EXPECT_EQ(server.wait_exit(), 0);
}

TEST(Startup, ABadNumberSettingAbortsBeforeTheBanner) {
  for (const std::string variable : {"TARNEVOCOMIC_WORKER_THREADS", "TARNEVOCOMIC_IDLE_CONNECTION_SECONDS"}) {
    // The whole value must be digits and more than zero: signs, spaces, trailing text and numbers
    // too large to hold are refused. An empty value counts as set and does not select the default.
    for (const std::string value :
         {"0", "abc", "", "-2", "+5", " 5", "5 ", "4x", "1.5", "\xff", "99999999999999999999999"}) {
      ServerProcess server(EnvChanges{{variable, value}});
      server.close_stdin();
      // The status is not used, because the process ends by a signal; the call makes sure it has
      // ended before term_signal() is asked.
      server.wait_exit();
      EXPECT_EQ(server.term_signal(), SIGABRT) << variable << "=" << value;
      const std::string text = server.stderr_text();
      EXPECT_NE(text.find(variable + " must be a positive integer"), std::string::npos) << text;
      EXPECT_EQ(text.find(kBannerStart), std::string::npos) << text;
    }
  }
}

TEST(Startup, WorkerCountSettingIsUsed) {
  // "1" is the smallest accepted value, as "0" aborts, and a single worker must still get through
  // the handshake and a ping.
  for (const std::string value : {"1", "3"}) {
    ServerProcess server({{"TARNEVOCOMIC_WORKER_THREADS", value}});
    EXPECT_NE(server.handshake(), "");
    server.send_line(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    EXPECT_EQ(server.read_line(), R"({"jsonrpc":"2.0","id":1,"result":{}})");
    server.close_stdin();
    EXPECT_EQ(server.wait_exit(), 0) << server.stderr_text();
  }
}

}  // namespace
}  // namespace tarnevo::test
