#pragma once
// The server value: built once at start-up and shared read-only by every task.
#include <memory>
#include <string>

namespace tarnevo::host {
class HttpClient;
}

namespace tarnevo {

struct ComicServer {
  std::string source_label;                       // sent as "source" with every call
  std::shared_ptr<host::HttpClient> http_client;  // the one client; its pool is shared
};

using ServerRef = std::shared_ptr<const ComicServer>;

}  // namespace tarnevo
