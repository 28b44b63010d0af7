// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <openssl/x509.h>

#include "client/websocket/trusted_roots.hpp"

namespace sondex::client::websocket::detail {

int loadSystemRoots(SSL_CTX* tls) {
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) return 0;
  X509_STORE* roots = SSL_CTX_get_cert_store(tls);
  int added = 0;
  for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert != nullptr;
       cert = CertEnumCertificatesInStore(store, cert)) {
    const unsigned char* der = cert->pbCertEncoded;
    X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
    if (x509 == nullptr) continue;  // a certificate OpenSSL cannot read is no root for it
    if (X509_STORE_add_cert(roots, x509) == 1) ++added;
    X509_free(x509);
  }
  CertCloseStore(store, 0);
  return added;
}

}  // namespace sondex::client::websocket::detail
