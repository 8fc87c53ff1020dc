// Placeholder until the host link lands.
#include "host/http_client.hpp"

namespace tarnevo::host {
std::shared_ptr<HttpClient> HttpClient::create(asio::any_io_executor) { return nullptr; }
}  // namespace tarnevo::host
