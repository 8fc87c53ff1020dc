#include "support/recording_studio.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tarnevo::test {
namespace {

// Enough workers that every connection of a test with many calls at once is
// served at once: httplib's default pool would serve them in turns.
constexpr std::size_t kWorkers = 128;

// httplib's thread pool, counting the connections handed to it.
class CountingPool : public httplib::TaskQueue {
 public:
  explicit CountingPool(std::shared_ptr<std::atomic<std::size_t>> count)
      : count_(std::move(count)), pool_(kWorkers) {}
  void enqueue(std::function<void()> fn) override {
    ++*count_;
    pool_.enqueue(std::move(fn));
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  std::shared_ptr<std::atomic<std::size_t>> count_;
  httplib::ThreadPool pool_;
};

void echo_args(const httplib::Request& request, httplib::Response& response) {
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  nlohmann::json reply = {{"ok", true}, {"data", nullptr}};
  if (body.is_object() && body.contains("args")) reply["data"] = body["args"];
  response.set_content(reply.dump(), "application/json");
}

// httplib checks each request's method against a function-local static set
// that the first request builds. Its library is not built for ThreadSanitizer,
// which then cannot see that a later request on another worker reads the set
// only after it was built, and reports a race. One request served (and its
// threads joined) before any studio starts puts the building before them all.
void build_httplib_statics() {
  static std::once_flag once;
  std::call_once(once, [] {
    httplib::Server server;
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("fake studio: cannot listen on 127.0.0.1");
    std::thread listener([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
    httplib::Client("127.0.0.1", port).Get("/");
    server.stop();
    listener.join();
  });
}

// httplib listens with a backlog of five, so a burst of calls that connect
// at once overflows it and the dropped connections wait for the kernel's
// retries, seconds each. The studio's listening socket, found by its port,
// gets the longest backlog the system allows.
void widen_backlog(int port) {
  for (int fd = 3; fd < 1024; ++fd) {
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0) continue;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET || ntohs(address.sin_port) != port) {
      continue;
    }
    ::listen(fd, SOMAXCONN);
    return;
  }
  throw std::runtime_error("fake studio: listening socket not found");
}

}  // namespace

RecordingStudio::RecordingStudio() : server_(std::make_unique<httplib::Server>()) { start(); }

RecordingStudio::RecordingStudio(const TlsFiles& tls)
    : server_(std::make_unique<httplib::SSLServer>(tls.cert_file.c_str(), tls.key_file.c_str())), tls_(true) {
  if (!server_->is_valid()) throw std::runtime_error("recording studio: unusable certificate or key");
  start();
}

void RecordingStudio::start() {
  build_httplib_statics();
  server_->new_task_queue = [count = connections_] { return new CountingPool(count); };
  // A client that keeps its connection open may send any number of requests
  // on it; httplib would otherwise close it after five.
  server_->set_keep_alive_max_count(1'000'000);
  // httplib writes a response's head and body apart; without this, Nagle's
  // algorithm and the client's delayed acknowledgement cost 40 ms a call.
  server_->set_tcp_nodelay(true);
  const auto serve = [this](const httplib::Request& request, httplib::Response& response) {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(
          {request.method, request.target, {request.headers.begin(), request.headers.end()}, request.body});
      handler = handler_;
    }
    if (handler) {
      handler(request, response);
    } else {
      echo_args(request, response);
    }
  };
  // GET too: a redirect may turn the POST into one.
  server_->Post(".*", serve);
  server_->Get(".*", serve);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake studio: cannot listen on 127.0.0.1");
  widen_backlog(port_);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

RecordingStudio::~RecordingStudio() {
  server_->stop();
  thread_.join();
}

void RecordingStudio::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::string RecordingStudio::url() const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + "/rpc";
}

std::vector<StudioRequest> RecordingStudio::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t RecordingStudio::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void RecordingStudio::write_endpoint_file(const std::string& path, const std::string& token) const {
  const std::filesystem::path file(path);
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << nlohmann::json{{"url", url()}, {"token", token}}.dump();
  if (!out.flush()) throw std::runtime_error("fake studio: cannot write " + path);
}

}  // namespace tarnevo::test
