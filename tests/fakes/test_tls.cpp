#include "fakes/test_tls.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace sondex::testing {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what + " failed");
}

Key newKey() {
  Key key(EVP_EC_gen("prime256v1"), EVP_PKEY_free);
  check(key != nullptr, "EVP_EC_gen");
  return key;
}

struct Issuer {
  X509* certificate;  // null: the certificate signs itself
  EVP_PKEY* key;
};

// A certificate for `key`, valid from an hour ago for two days, with `extensions` as the openssl
// command's "-addext name=value" would add them.
Certificate issue(EVP_PKEY* key, const std::string& commonName, long serial,
                  const std::vector<std::pair<int, std::string>>& extensions, Issuer issuer) {
  Certificate cert(X509_new(), X509_free);
  check(cert != nullptr, "X509_new");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509* signer = issuer.certificate ? issuer.certificate : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, signer, cert.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "X509V3_EXT_conf_nid");
    X509_add_ext(cert.get(), extension, -1);
    X509_EXTENSION_free(extension);
  }
  check(X509_sign(cert.get(), issuer.key, EVP_sha256()) > 0, "X509_sign");
  return cert;
}

std::vector<std::pair<int, std::string>> authorityExtensions() {
  return {{NID_basic_constraints, "critical,CA:TRUE"},
          {NID_key_usage, "critical,keyCertSign"},
          {NID_subject_key_identifier, "hash"}};
}

void writeCertificate(const std::string& path, X509* cert) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "wb"),
                                                          std::fclose);
  check(file && PEM_write_X509(file.get(), cert) == 1, "writing a certificate");
}

void writeKey(const std::string& path, EVP_PKEY* key) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "wb"),
                                                          std::fclose);
  check(file && PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "writing a key");
}

}  // namespace

const TestTls& TestTls::instance() {
  // Initialisation of a local static is thread-safe; if the constructor throws, the next call
  // tries again.
  static const TestTls tls;
  return tls;
}

TestTls::TestTls()
    : caFile_((dir_ / "ca.crt").string()),
      caDir_((dir_ / "ca-dir").string()),
      certFile_((dir_ / "server.crt").string()),
      keyFile_((dir_ / "server.key").string()),
      otherCaFile_((dir_ / "other-ca.crt").string()),
      localhostCertFile_((dir_ / "localhost.crt").string()),
      localhostKeyFile_((dir_ / "localhost.key").string()) {
  Key caKey = newKey();
  Certificate ca =
      issue(caKey.get(), "sondex-test-ca", 1, authorityExtensions(), {nullptr, caKey.get()});
  writeCertificate(caFile_, ca.get());
  std::filesystem::create_directory(caDir_);
  char hashName[16];
  std::snprintf(hashName, sizeof hashName, "%08lx.0", X509_subject_name_hash(ca.get()));
  writeCertificate((std::filesystem::path(caDir_) / hashName).string(), ca.get());

  Key serverKey = newKey();
  Certificate server = issue(serverKey.get(), "127.0.0.1", 2,
                             {{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                              {NID_basic_constraints, "CA:FALSE"},
                              {NID_ext_key_usage, "serverAuth"},
                              {NID_authority_key_identifier, "keyid"}},
                             {ca.get(), caKey.get()});
  writeCertificate(certFile_, server.get());
  writeKey(keyFile_, serverKey.get());

  Key otherKey = newKey();
  writeCertificate(otherCaFile_, issue(otherKey.get(), "sondex-other-ca", 3, authorityExtensions(),
                                       {nullptr, otherKey.get()})
                                     .get());

  // As "openssl req -x509" makes one: its own authority, and a server for the one name.
  Key localhostKey = newKey();
  writeCertificate(localhostCertFile_, issue(localhostKey.get(), "localhost", 4,
                                             {{NID_subject_alt_name, "DNS:localhost"},
                                              {NID_basic_constraints, "critical,CA:TRUE"},
                                              {NID_subject_key_identifier, "hash"}},
                                             {nullptr, localhostKey.get()})
                                           .get());
  writeKey(localhostKeyFile_, localhostKey.get());
}

}  // namespace sondex::testing
