#pragma once
// The easy handles of the HTTP client: the libcurl settings of every request
// and a pool of handles that have them, kept for the next request.
#include <curl/curl.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "host/proxy.hpp"
#include "host/trust.hpp"

namespace tarnevo::host {

// The settings of every request. Each is set even where it is libcurl's
// default, so that neither libcurl's defaults nor its reading of the
// environment decide how the server talks to the studio.
CURLcode configure(CURL* easy, const ProxyChoice& proxies, TrustAnchors& trust,
                   std::chrono::seconds idle_limit);

// Where an easy handle opens and closes the sockets of its connections.
struct SocketHooks {
  curl_opensocket_callback open = nullptr;
  curl_closesocket_callback close = nullptr;
  void* owner = nullptr;
};

// What libcurl calls with the reply and before each request is sent; each
// gets the transfer as its user data.
struct TransferHooks {
  curl_write_callback body = nullptr;
  curl_write_callback header = nullptr;
  curl_prereq_callback request = nullptr;
};

// Easy handles with the settings of every request already made, kept for
// the next request instead of being made and set up anew for each.
class EasyHandles {
 public:
  EasyHandles(const ProxyChoice& proxies, TrustAnchors& trust, std::chrono::seconds idle_limit,
              TransferHooks transfers, SocketHooks sockets = {})
      : proxies_(proxies), trust_(trust), idle_limit_(idle_limit), transfers_(transfers), sockets_(sockets) {}
  ~EasyHandles();
  EasyHandles(const EasyHandles&) = delete;
  EasyHandles& operator=(const EasyHandles&) = delete;

  // A handle with the settings of every request; null when libcurl cannot
  // make one.
  CURL* take();
  void give_back(CURL* easy);

 private:
  const ProxyChoice& proxies_;
  TrustAnchors& trust_;
  std::chrono::seconds idle_limit_;
  TransferHooks transfers_;
  SocketHooks sockets_;
  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

}  // namespace tarnevo::host
