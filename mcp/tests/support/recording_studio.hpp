#pragma once
// A stand-in for the desktop studio's local RPC endpoint: a real HTTP server
// (cpp-httplib) on 127.0.0.1, over http or https, that records every request
// it receives and answers each with the handler a test sets. For answers that
// misbehave, or many calls held at once, see ScriptedStudio.
#include <httplib.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnevo::test {

struct StudioRequest {
  std::string method;                               // "POST"
  std::string path;                                 // with the query
  std::multimap<std::string, std::string> headers;  // as httplib gives them
  std::string body;
};

// PEM files of the certificate and private key an https studio presents.
struct TlsFiles {
  std::string cert_file;
  std::string key_file;
};

class RecordingStudio {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Listens on 127.0.0.1 on a free port and records every POST and GET.
  // Until set_handler is called, each is answered 200 with
  // {"ok":true,"data":<the request's "args">}.
  RecordingStudio();
  // The same studio speaking https with the given certificate.
  explicit RecordingStudio(const TlsFiles& tls);
  ~RecordingStudio();
  RecordingStudio(const RecordingStudio&) = delete;
  RecordingStudio& operator=(const RecordingStudio&) = delete;

  void set_handler(Handler handler);
  int port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:<port>/rpc" ("https://…" with TLS)

  std::vector<StudioRequest> requests() const;
  std::size_t request_count() const;
  // TCP connections accepted so far, whether or not a request came on them.
  std::size_t connection_count() const { return connections_->load(); }

  // Writes {"url":<url()>,"token":<token>} to `path` (creating folders).
  void write_endpoint_file(const std::string& path, const std::string& token = "test-token") const;

 private:
  void start();

  std::shared_ptr<std::atomic<std::size_t>> connections_ = std::make_shared<std::atomic<std::size_t>>(0);
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
  mutable std::mutex mutex_;
  Handler handler_;
  std::vector<StudioRequest> requests_;
};

}  // namespace tarnevo::test
