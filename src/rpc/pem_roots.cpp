/*
 * Reads a PEM file whole and parses it with OpenSSL purely as a check. On success the caller gets
 * the original text, not the parsed certificates.
 */
#include "rpc/pem_roots.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

namespace orvik {

namespace {

int CountCertificates(const std::string& pem) {
  // The BIO reads the string's memory in place, so pem must outlive it and stay unchanged.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                &BIO_free);
  if (!bio) return 0;
  int count = 0;
  // The loop ends at the first failed read, be it the end of the text or a damaged certificate, so
  // the count covers only the certificates before that point.
  while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    X509_free(certificate);
    ++count;
  }
  ERR_clear_error();  // the read past the last certificate leaves an error behind
  return count;
}

}  // namespace

Result<std::string> LoadPemRoots(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Fail("open " + path + ": " + std::error_code(errno, std::generic_category()).message());
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return Fail("read " + path + ": " + std::error_code(errno, std::generic_category()).message());
  std::string pem = std::move(text).str();
  // An empty file gets here too, with a count of 0.
  if (CountCertificates(pem) == 0) return Fail("credentials: failed to append certificates: no PEM certificate in " + path);
  return pem;
}

}  // namespace orvik
