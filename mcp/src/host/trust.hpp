#pragma once
// The certificates that https connections trust: OpenSSL's default locations
// plus the file and folder that SSL_CERT_FILE and SSL_CERT_DIR name.
#include <openssl/ssl.h>

#include <mutex>
#include <string>

namespace tarnevo::host {

class TrustAnchors {
 public:
  // Reads SSL_CERT_FILE and SSL_CERT_DIR now; the certificates are loaded on
  // the first https connection, so that a server that never speaks TLS never
  // parses the system bundle.
  TrustAnchors();
  ~TrustAnchors();
  TrustAnchors(const TrustAnchors&) = delete;
  TrustAnchors& operator=(const TrustAnchors&) = delete;

  // Gives `context` the shared store and the TLS options every connection
  // uses beyond libcurl's own.
  void apply(SSL_CTX* context);

 private:
  X509_STORE* store();

  std::string file_;  // SSL_CERT_FILE, or the first usual bundle that exists
  std::string dir_;   // SSL_CERT_DIR, or the first usual folder that exists
  std::once_flag loaded_;
  X509_STORE* store_ = nullptr;
};

}  // namespace tarnevo::host
