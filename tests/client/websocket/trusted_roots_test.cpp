#include "client/websocket/trusted_roots.hpp"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <memory>

#include "fakes/test_tls.hpp"

namespace sondex::client::websocket {
namespace {

using sondex::testing::ScopedEnv;
using sondex::testing::TestTls;

// Whether a context given its roots now trusts the certificate in `certFile`.
bool trusts(const std::string& certFile) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> tls(SSL_CTX_new(TLS_client_method()),
                                                        SSL_CTX_free);
  useTrustedRoots(tls.get());
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(certFile.c_str(), "rb"),
                                                          std::fclose);
  if (!file) return false;
  std::unique_ptr<X509, decltype(&X509_free)> cert(
      PEM_read_X509(file.get(), nullptr, nullptr, nullptr), X509_free);
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> check(X509_STORE_CTX_new(),
                                                                        X509_STORE_CTX_free);
  X509_STORE_CTX_init(check.get(), SSL_CTX_get_cert_store(tls.get()), cert.get(), nullptr);
  return X509_verify_cert(check.get()) == 1;
}

TEST(TrustedRootsTest, TheEnvironmentsRootsComeFirst) {
  const auto& tls = TestTls::instance();
  ScopedEnv noDir("SSL_CERT_DIR", std::nullopt);
  {
    ScopedEnv file("SSL_CERT_FILE", tls.caFile());
    EXPECT_TRUE(trusts(tls.certFile()));
  }
  {
    ScopedEnv file("SSL_CERT_FILE", tls.otherCaFile());
    EXPECT_FALSE(trusts(tls.certFile()));
  }
  {
    ScopedEnv file("SSL_CERT_FILE", std::nullopt);
    ScopedEnv dir("SSL_CERT_DIR", tls.caDir());
    EXPECT_TRUE(trusts(tls.certFile()));
  }
}

TEST(TrustedRootsTest, WithoutTheVariablesTheSystemRootsAloneAreTrusted) {
  ScopedEnv noFile("SSL_CERT_FILE", std::nullopt);
  ScopedEnv noDir("SSL_CERT_DIR", std::nullopt);
  EXPECT_FALSE(trusts(TestTls::instance().certFile()));  // no system trusts a test authority
  EXPECT_FALSE(trusts(TestTls::instance().localhostCertFile()));
}

TEST(TrustedRootsTest, TheSystemGivesRoots) {
  // OpenSSL's default paths find none on Windows: there the ROOT certificate store is read.
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> tls(SSL_CTX_new(TLS_client_method()),
                                                        SSL_CTX_free);
  EXPECT_GT(detail::loadSystemRoots(tls.get()), 0);
}

}  // namespace
}  // namespace sondex::client::websocket
