#include "host/trust.hpp"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <unistd.h>

#include <cstdlib>

namespace tarnevo::host {
namespace {

// Where distributions keep their bundle of trusted certificates.
constexpr const char* kBundleFiles[] = {
    "/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/ca-bundle.pem",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", "/etc/ssl/cert.pem"};
constexpr const char* kBundleDirs[] = {"/etc/ssl/certs", "/etc/pki/tls/certs"};

template <std::size_t N>
std::string from_environment_or_first(const char* variable, const char* const (&candidates)[N]) {
  if (const char* value = std::getenv(variable)) return value;
  for (const char* candidate : candidates)
    if (::access(candidate, R_OK) == 0) return candidate;
  return {};
}

}  // namespace

TrustAnchors::TrustAnchors()
    : file_(from_environment_or_first("SSL_CERT_FILE", kBundleFiles)),
      dir_(from_environment_or_first("SSL_CERT_DIR", kBundleDirs)) {}

TrustAnchors::~TrustAnchors() { X509_STORE_free(store_); }

X509_STORE* TrustAnchors::store() {
  std::call_once(loaded_, [this] {
    store_ = X509_STORE_new();
    if (store_ == nullptr) return;
    // Missing files and folders are no failure: whatever loads is trusted.
    X509_STORE_load_file(store_, X509_get_default_cert_file());
    X509_STORE_load_path(store_, X509_get_default_cert_dir());
    if (!file_.empty()) X509_STORE_load_file(store_, file_.c_str());
    if (!dir_.empty()) X509_STORE_load_path(store_, dir_.c_str());
    ERR_clear_error();
  });
  return store_;
}

void TrustAnchors::apply(SSL_CTX* context) {
  // libcurl's own CA options would replace OpenSSL's defaults instead of
  // adding to them, so the context gets this store in place of its own.
  if (X509_STORE* shared = store()) SSL_CTX_set1_cert_store(context, shared);
  SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SSLv3);
}

}  // namespace tarnevo::host
