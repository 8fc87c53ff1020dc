#pragma once
// A studio stand-in whose every answer the test scripts, misbehaviour
// included: it closes or resets connections, cuts bodies short, never
// answers, or holds a request until the test answers it. One Asio thread
// serves any number of connections at once, so a test may keep hundreds of
// calls waiting without a thread for each.
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnevo::test {

// What the studio does with one request, after `delay`.
struct StudioAct {
  enum class Kind {
    kAnswer,             // 200 with `body`; the connection stays open for the next request
    kCloseBeforeAnswer,  // closes the connection without sending a byte
    kCloseInBody,        // a head announcing all of `body`, half of it, then an orderly close
    kResetInBody,        // the same, then a reset (SO_LINGER 0) instead of a close
    kNeverAnswer,        // keeps the connection open and silent until the client goes
    kRedirect,           // a 307 to `body`, the Location, without a body
    kWrite,              // `body` as the whole response, as it is; the connection stays open
    kWriteAndClose,      // `body` as it is, then an orderly close
  };
  Kind kind = Kind::kAnswer;
  std::string body;
  std::chrono::milliseconds delay{0};
  // Sent in place of `body` when set: one large body for many requests.
  std::shared_ptr<const std::string> shared_body = nullptr;
};

struct ScriptedRequest {
  std::string head;  // request line and headers, up to and including the empty line
  std::string body;
};

class ScriptedStudio {
 public:
  // Gives the studio's act for a request; call it once, now or later, from
  // any thread while the studio exists. Not calling it at all leaves the
  // request unanswered for good.
  using Respond = std::function<void(StudioAct)>;
  // Runs on the studio's one thread, one request at a time.
  using Script = std::function<void(const ScriptedRequest&, Respond)>;

  // Without a script it holds every request until respond() answers it.
  explicit ScriptedStudio(Script script = {});
  ~ScriptedStudio();
  ScriptedStudio(const ScriptedStudio&) = delete;
  ScriptedStudio& operator=(const ScriptedStudio&) = delete;

  // A script that decides at once.
  static Script acting(std::function<StudioAct(const ScriptedRequest&)> decide);

  std::string url() const;  // "http://127.0.0.1:<port>/rpc"
  // It listens on 127.0.0.1 and, where the machine has it, on [::1], both on this port.
  unsigned short port() const;

  // Gives the act for request n, counted from 0 in the order of arrival,
  // unless the script has given one already.
  void respond(std::size_t request, StudioAct act);

  std::vector<ScriptedRequest> requests() const;
  std::size_t request_count() const;
  std::size_t connection_count() const;       // accepted so far
  std::size_t open_connection_count() const;  // accepted and not yet closed by either side

 private:
  struct Connection;
  void accept(asio::ip::tcp::acceptor& acceptor);
  void record(const ScriptedRequest& request, const Respond& respond);

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  asio::ip::tcp::acceptor acceptor_v6_;
  Script script_;
  mutable std::mutex mutex_;
  std::vector<ScriptedRequest> requests_;
  std::vector<Respond> responders_;  // of requests_, one for one
  std::size_t connections_ = 0;
  // Shared with the connections, which the io_context may destroy after the rest of the studio.
  std::shared_ptr<std::atomic<std::size_t>> open_connections_ = std::make_shared<std::atomic<std::size_t>>(0);
  std::thread thread_;
};

// The body of a success: {"ok":true,"data":<data>}.
std::string ok_body(const std::string& data_json);

}  // namespace tarnevo::test
