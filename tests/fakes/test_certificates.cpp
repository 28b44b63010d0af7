/*
 * Creates certificates by running the openssl command on files in a private temporary directory.
 * makeCa must come before makeServer for the same authority, as signing reads that authority's
 * certificate and key from the directory.
 */
#include "fakes/test_certificates.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace sondex::fakes {

TestCertificates::TestCertificates() {
  std::random_device random;
  dir_ = std::filesystem::temp_directory_path() /
         ("sondex-certs-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(dir_);
}

TestCertificates::~TestCertificates() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void TestCertificates::run(const std::string& command) {
  // The command's output is discarded, so the exception carries the command text for diagnosis.
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("command failed: " + command);
  }
}

std::filesystem::path TestCertificates::makeCa(const std::string& name) {
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj '/CN=" + name + "' -keyout '" + file(name + ".key") + "' -out '" +
      file(name + ".crt") + "'");
  return dir_ / (name + ".crt");
}

void TestCertificates::makeServer(const std::string& name, const std::string& ca,
                                  const std::string& san) {
  {
    // The inner scope closes the file, so its content is on disk before openssl reads it.
    std::ofstream ext(file(name + ".ext"));
    ext << "subjectAltName=" << san << "\n";
  }
  run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=" +
      name + "' -keyout '" + file(name + ".key") + "' -out '" + file(name + ".csr") + "'");
  // Extensions come from the file given at signing, which is how the subjectAltName gets into the
  // certificate.
  run("openssl x509 -req -days 2 -in '" + file(name + ".csr") + "' -CA '" + file(ca + ".crt") +
      "' -CAkey '" + file(ca + ".key") + "' -CAcreateserial -extfile '" + file(name + ".ext") +
      "' -out '" + file(name + ".crt") + "'");
}

}  // namespace sondex::fakes
