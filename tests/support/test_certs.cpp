#include "support/test_certs.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace orvik::test {
namespace {

namespace fs = std::filesystem;

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void Require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("cannot make test certificates: " + what);
}

Key NewKey() {
  Key key(EVP_EC_gen("P-256"));
  Require(key != nullptr, "EC key");
  return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  Require(extension != nullptr, value);
  const bool added = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  Require(added, value);
}

// A certificate for `key` named `commonName`, signed by `issuer` with `issuerKey` (itself when
// `issuer` is null), valid for ten years from now.
Cert NewCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
             std::initializer_list<std::pair<int, const char*>> extensions) {
  Cert cert(X509_new());
  Require(cert != nullptr, "certificate");
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  Require(RAND_bytes(serial, sizeof serial) == 1, "serial number");
  serial[0] &= 0x7f;  // positive
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
  BN_free(number);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3650L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  for (const auto& [nid, value] : extensions) AddExtension(cert.get(), signer, nid, value);
  Require(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signature");
  return cert;
}

void WritePem(const fs::path& file, X509* cert, EVP_PKEY* key) {
  std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
  Require(out && (cert == nullptr || PEM_write_bio_X509(out.get(), cert) == 1) &&
              (key == nullptr || PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1),
          "PEM text");
  char* data = nullptr;
  const long size = BIO_get_mem_data(out.get(), &data);
  std::ofstream(file, std::ios::binary).write(data, size);
}

// The server certificate for `name`, valid for the names in `altNames`.
void WriteServer(const fs::path& folder, const char* name, const char* altNames, X509* ca, EVP_PKEY* caKey) {
  Key key = NewKey();
  Cert cert = NewCert(key.get(), name, ca, caKey,
                      {{NID_subject_alt_name, altNames},
                       {NID_basic_constraints, "CA:FALSE"},
                       {NID_ext_key_usage, "serverAuth"}});
  WritePem(folder / (std::string(name) + ".pem"), cert.get(), nullptr);
  WritePem(folder / (std::string(name) + ".key"), nullptr, key.get());
}

}  // namespace

void MakeTestCerts(const fs::path& folder) {
  if (fs::exists(folder)) return;
  fs::create_directories(folder.parent_path());
  fs::path work = folder;
  work += ".part-" + std::to_string(std::random_device()());
  fs::create_directories(work);
  Key caKey = NewKey();
  Cert ca = NewCert(caKey.get(), "Orvik test CA", nullptr, caKey.get(),
                    {{NID_basic_constraints, "critical,CA:TRUE"}, {NID_key_usage, "critical,keyCertSign,cRLSign"}});
  WritePem(work / "ca.pem", ca.get(), nullptr);
  WriteServer(work, "sync", "DNS:sync", ca.get(), caKey.get());
  WriteServer(work, "other", "DNS:localhost,IP:127.0.0.1", ca.get(), caKey.get());
  std::ofstream(work / "not_pem.txt") << "this is not a certificate\n";
  std::error_code ec;
  fs::rename(work, folder, ec);
  if (ec) fs::remove_all(work, ec);
}

const TestCerts& GetTestCerts() {
  static const TestCerts certs = [] {
    const std::string dir = ORVIK_TEST_CERTS_DIR;
    MakeTestCerts(fs::path(dir));
    return TestCerts{.ca = dir + "/ca.pem",
                     .syncCert = dir + "/sync.pem",
                     .syncKey = dir + "/sync.key",
                     .otherCert = dir + "/other.pem",
                     .otherKey = dir + "/other.key",
                     .notPem = dir + "/not_pem.txt"};
  }();
  return certs;
}

}  // namespace orvik::test
