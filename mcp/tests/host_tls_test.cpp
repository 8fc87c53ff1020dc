// https to a studio whose certificate is made here: trusted only through
// SSL_CERT_FILE or SSL_CERT_DIR as they were when the client was built, and
// only for the names it carries.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "host/trust.hpp"
#include "support/recording_studio.hpp"
#include "support/host_harness.hpp"

namespace tarnevo::test {
namespace {

const std::string kUnreachableBefore = "无法连接 TarnevoAI漫剧创作 主应用（";
const std::string kUnreachableAfter = "）。请确认 TarnevoAI漫剧创作 桌面端正在运行。";

struct Certificate {
  TlsFiles files;
  std::string hash_name;  // the file name OpenSSL looks for in a certificate folder
};

// A self-signed P-256 certificate for the names in `alt_names` (an OpenSSL
// subjectAltName value), written as PEM files into `dir`.
Certificate make_certificate(const TempDir& dir, const std::string& alt_names) {
  // The call that EVP_EC_gen stands for, with the curve's name in an array
  // of its own rather than a literal cast to char*.
  char curve[] = "P-256";
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve),
                                                          EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) throw std::runtime_error("openssl: no key or certificate");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("tarnevo test studio"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, alt_names.c_str());
  X509_add_ext(cert.get(), extension, -1);
  X509_EXTENSION_free(extension);
  X509_sign(cert.get(), key.get(), EVP_sha256());

  Certificate out{{dir.file("cert.pem"), dir.file("key.pem")}, {}};
  char hash[16];
  std::snprintf(hash, sizeof hash, "%08lx.0", X509_subject_name_hash(cert.get()));
  out.hash_name = hash;
  FILE* cert_file = std::fopen(out.files.cert_file.c_str(), "w");
  FILE* key_file = std::fopen(out.files.key_file.c_str(), "w");
  PEM_write_X509(cert_file, cert.get());
  PEM_write_PrivateKey(key_file, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(cert_file);
  std::fclose(key_file);
  return out;
}

std::string read_file(const std::string& path) {
  std::string content;
  FILE* file = std::fopen(path.c_str(), "r");
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) content.append(buffer, n);
  std::fclose(file);
  return content;
}

class HostTls : public ::testing::Test {
 protected:
  void point_at(const std::string& url) {
    env.set("TARNEVOCOMIC_RPC_ENDPOINT",
            dir.write("mcp-rpc.json", nlohmann::json{{"url", url}, {"token", "t"}}.dump()));
  }
  std::string localhost_url() const { return "https://localhost:" + std::to_string(studio->port()) + "/rpc"; }
  std::string send_error(const std::string& url) const {
    return kUnreachableBefore + "error sending request for url (" + url + ")" + kUnreachableAfter;
  }

  ScopedEnvironment env;
  TempDir dir;
  Certificate certificate = make_certificate(dir, "IP:127.0.0.1,DNS:localhost");
  std::optional<RecordingStudio> studio{std::in_place, certificate.files};
  std::optional<HostHarness> host;  // built once the test has set the variables
};

TEST_F(HostTls, TrustsTheFileNamedBySslCertFile) {
  env.set("SSL_CERT_FILE", certificate.files.cert_file);
  host.emplace();
  for (const std::string& url : {studio->url(), localhost_url()}) {
    point_at(url);
    const host::ToolResult result = host->call("get_project", {{"x", 1}});
    EXPECT_FALSE(result.is_error) << url << ": " << result.text();
    EXPECT_EQ(result.text(), "{\n  \"x\": 1\n}");
  }
  // Calls over TLS reuse their connection like any other.
  for (int i = 0; i < 5; ++i) ASSERT_FALSE(host->call("get_project").is_error);
  EXPECT_EQ(studio->connection_count(), 2u);  // one for each name
}

TEST_F(HostTls, TrustsTheFolderNamedBySslCertDir) {
  dir.write("anchors/" + certificate.hash_name, read_file(certificate.files.cert_file));
  env.set("SSL_CERT_DIR", dir.file("nothing-here") + ":" + dir.file("anchors"));
  host.emplace();
  point_at(studio->url());
  const host::ToolResult result = host->call("get_project");
  EXPECT_FALSE(result.is_error) << result.text();
}

TEST_F(HostTls, RefusesWhatItCannotVerify) {
  // The certificate is unknown, and learning of it after the client is built
  // changes nothing: the variables are read once.
  host.emplace();
  env.set("SSL_CERT_FILE", certificate.files.cert_file);
  point_at(studio->url());
  EXPECT_EQ(host->call("get_project").text(), send_error(studio->url()));

  // A trusted certificate for other names.
  host.reset();
  studio.reset();
  TempDir other_dir;
  const Certificate other = make_certificate(other_dir, "DNS:studio.example");
  env.set("SSL_CERT_FILE", other.files.cert_file);
  studio.emplace(other.files);
  host.emplace();
  point_at(studio->url());
  EXPECT_EQ(host->call("get_project").text(), send_error(studio->url()));
  EXPECT_EQ(studio->request_count(), 0u);
}

TEST_F(HostTls, NamedCertificatesAddToTheSystemOnes) {
  env.set("SSL_CERT_FILE", certificate.files.cert_file);
  host::TrustAnchors anchors;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  anchors.apply(context.get());
  std::size_t certificates = 0;
  bool ours = false;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(SSL_CTX_get_cert_store(context.get()));
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    if (cert == nullptr) continue;
    ++certificates;
    char name[256];
    X509_NAME_oneline(X509_get_subject_name(cert), name, sizeof name);
    ours = ours || std::string(name) == "/CN=tarnevo test studio";
  }
  EXPECT_TRUE(ours);
  EXPECT_GT(certificates, 10u) << "the system bundle (ca-certificates) is missing";
  EXPECT_NE(SSL_CTX_get_options(context.get()) & SSL_OP_NO_COMPRESSION, 0u);
}

}  // namespace
}  // namespace tarnevo::test
