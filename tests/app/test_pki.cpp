/*
 * Makes a small certificate chain with OpenSSL and stores it as PEM files. The constructor first
 * makes a self-signed authority, then a server certificate signed with the authority's key,
 * because signing needs the finished issuer. It reports success only when all three files are
 * written; the authority's own key stays in memory. Smart pointers with OpenSSL's free functions
 * release everything on an early return.
 */
#include "test_pki.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <initializer_list>
#include <utility>

namespace shell_test {

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Holds null if generation fails. The constructor doesn't test for this, since make_cert() turns a
// null key into an empty certificate.
PKey make_key() {
    return PKey(EVP_EC_gen("P-256"), &EVP_PKEY_free);
}

// The certificate must already carry its public key: the value "hash" for the subject key
// identifier is computed from it.
bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    // X509_add_ext() stores a copy, so the extension is freed here whether or not adding it
    // worked. Position -1 appends it.
    const bool added = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return added;
}

// Signs with `issuer_key`; a null `issuer` makes the certificate self-signed.
Cert make_cert(const char* common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
               long serial, std::initializer_list<std::pair<int, const char*>> extensions) {
    Cert cert(X509_new(), &X509_free);
    if (!cert || !key || !issuer_key)
        return Cert(nullptr, &X509_free);
    // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from one hour ago until 24 hours ahead, so a slightly different clock does not reject
    // it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Veilo Rendavo tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    // When self-signed, the certificate copies its own subject as issuer, so the subject has to be
    // filled in before this point.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    for (const auto& [nid, value] : extensions) {
        if (!add_extension(cert.get(), signer, nid, value))
            return Cert(nullptr, &X509_free);
    }
    // Signing comes last because the signature covers every field set above; a later change would
    // make it invalid.
    if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0)
        return Cert(nullptr, &X509_free);
    return cert;
}

bool write_cert(const QString& path, X509* cert) {
    const Bio bio(BIO_new_file(QFile::encodeName(path).constData(), "w"), &BIO_free);
    return bio && PEM_write_bio_X509(bio.get(), cert) == 1;
}

// No cipher and no passphrase are given, so the key is stored unencrypted and the server can load
// it unattended.
bool write_key(const QString& path, EVP_PKEY* key) {
    const Bio bio(BIO_new_file(QFile::encodeName(path).constData(), "w"), &BIO_free);
    return bio &&
           PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

} // namespace

TestPki::TestPki() {
    if (!dir_.isValid())
        return;
    const PKey ca_key = make_key();
    const Cert ca = make_cert("Veilo Rendavo Test CA", ca_key.get(), nullptr, ca_key.get(), 1,
                              {{NID_basic_constraints, "critical,CA:TRUE"},
                               {NID_key_usage, "critical,keyCertSign,cRLSign"},
                               {NID_subject_key_identifier, "hash"}});
    if (!ca)
        return;
    const PKey server_key = make_key();
    // The common name repeats the address for clients that only look there.
    const Cert server = make_cert("127.0.0.1", server_key.get(), ca.get(), ca_key.get(), 2,
                                  {{NID_basic_constraints, "critical,CA:FALSE"},
                                   {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                                   {NID_ext_key_usage, "serverAuth"},
                                   {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"}});
    if (!server)
        return;
    // The chain stops at the first file that fails and leaves ok_ false.
    ok_ = write_cert(ca_cert_path(), ca.get()) && write_cert(server_cert_path(), server.get()) &&
          write_key(server_key_path(), server_key.get());
}

// Gives a null certificate, not an error, when the file is missing or unreadable.
QSslCertificate TestPki::ca_certificate() const {
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(ca_cert_path());
    return certs.isEmpty() ? QSslCertificate() : certs.first();
}

} // namespace shell_test
