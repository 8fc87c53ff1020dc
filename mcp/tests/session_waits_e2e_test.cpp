// The session while tool calls wait for the studio: replies in the order the
// calls finish, cancellation that stops nothing, and the drain at the end of
// input with its time limit.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "support/recording_studio.hpp"
#include "support/server_process.hpp"

namespace tarnevo::test {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Holds each studio request for get_project until the test opens the gate of
// its project id.
class Gates {
 public:
  void handle(const httplib::Request& request, httplib::Response& response) {
    const int id = json::parse(request.body)["args"]["id"].get<int>();
    std::unique_lock lock(mutex_);
    arrived_.insert(id);
    changed_.notify_all();
    // Bounded, so that a failing test cannot keep the studio from stopping.
    changed_.wait_for(lock, 60s, [&] { return open_.contains(id); });
    response.set_content(R"({"ok":true,"data":{"project":)" + std::to_string(id) + "}}", "application/json");
  }

  void open(int id) {
    const std::scoped_lock hold(mutex_);
    open_.insert(id);
    changed_.notify_all();
  }

  bool wait_arrived(int id) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return arrived_.contains(id); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<int> arrived_;
  std::set<int> open_;
};

std::string tool_call(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":"get_project","arguments":{"project_id":)" +
         std::to_string(id) + "}}}";
}

// The id of a reply line and whether it carries the studio's answer for it.
int answered_id(const std::optional<std::string>& line) {
  if (!line) return -1;
  const json reply = json::parse(*line);
  const json& result = reply["result"];
  EXPECT_EQ(result["isError"], false) << *line;
  const json expected = {{"project", reply["id"]}};
  EXPECT_EQ(json::parse(result["content"][0]["text"].get<std::string>()), expected) << *line;
  return reply["id"].get<int>();
}

class SessionWaits : public ::testing::Test {
 protected:
  SessionWaits() {
    std::string pattern = (std::filesystem::temp_directory_path() / "session-waits-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    dir_ = pattern;
    const std::string endpoint = (dir_ / "mcp-rpc.json").string();
    studio_.write_endpoint_file(endpoint);
    studio_.set_handler([this](const auto& request, auto& response) { gates_.handle(request, response); });
    server_.emplace(EnvChanges{{"TARNEVOCOMIC_RPC_ENDPOINT", endpoint}});
    EXPECT_NE(server_->handshake(), "");
  }

  ~SessionWaits() override {
    server_.reset();
    for (int id = 0; id < 10; ++id) gates_.open(id);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  void call(int id) {
    server_->send_line(tool_call(id));
    ASSERT_TRUE(gates_.wait_arrived(id)) << "call " << id << " never reached the studio";
  }

  // A ping is answered at once, whatever else is under way.
  void expect_ping_answered(int id) {
    server_->send_line(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})");
    EXPECT_EQ(server_->read_line(), R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{}})");
  }

  void expect_normal_end() {
    server_->close_stdin();
    EXPECT_EQ(server_->read_line(), std::nullopt);
    EXPECT_EQ(server_->wait_exit(), 0);
  }

  std::filesystem::path dir_;
  Gates gates_;
  RecordingStudio studio_;
  std::optional<ServerProcess> server_;
};

TEST_F(SessionWaits, RepliesAsTheCallsFinishAndASlowOneDelaysNoOther) {
  call(1);
  call(2);
  expect_ping_answered(3);
  gates_.open(2);
  EXPECT_EQ(answered_id(server_->read_line()), 2);
  gates_.open(1);
  EXPECT_EQ(answered_id(server_->read_line()), 1);
  expect_normal_end();
}

TEST_F(SessionWaits, ACancelledCallIsStillAnswered) {
  call(5);
  server_->send_line(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5,"reason":"user"}})");
  expect_ping_answered(6);
  gates_.open(5);
  EXPECT_EQ(answered_id(server_->read_line()), 5);
  expect_normal_end();
}

TEST_F(SessionWaits, TheEndOfInputLeavesRunningCallsTimeToAnswer) {
  call(1);
  call(2);
  server_->close_stdin();
  gates_.open(2);
  EXPECT_EQ(answered_id(server_->read_line()), 2);
  std::this_thread::sleep_for(500ms);  // well within the drain's limit
  gates_.open(1);
  EXPECT_EQ(answered_id(server_->read_line()), 1);
  EXPECT_EQ(server_->read_line(), std::nullopt);
  EXPECT_EQ(server_->wait_exit(), 0);
}

TEST_F(SessionWaits, TheDrainEndsFiveSecondsAfterTheEndOfInput) {
  call(1);
  const auto closed = Clock::now();
  server_->close_stdin();
  EXPECT_EQ(server_->read_line(30s), std::nullopt);
  EXPECT_EQ(server_->wait_exit(30s), 0);
  EXPECT_GE(Clock::now() - closed, 5s);
  EXPECT_EQ(server_->stderr_text().find("Error"), std::string::npos);
}

}  // namespace
}  // namespace tarnevo::test
