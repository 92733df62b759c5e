/*
 * Makes a short-lived certificate and key by running the openssl program, and keeps their text in
 * memory for the rest of the test program. The first call does the work and waits for openssl;
 * later calls return the same string. The files it writes stay in the temporary folder.
 */
#include "support/certificate.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <glib.h>

namespace support {

const std::string& selfSignedPem() {
  // Initialised under the language's own lock, so threads calling at once share one run. If it
  // throws, the next call tries again.
  static const std::string pem = [] {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "stand-in-tls";
    std::filesystem::create_directories(folder);
    const std::string key = (folder / "key.pem").string();
    const std::string cert = (folder / "cert.pem").string();
    // The key is written without a passphrase, so a server can load it unattended. The address is
    // also given as subjectAltName, where TLS clients look for an IP address.
    const gchar* argv[] = {"openssl",
                           "req",
                           "-x509",
                           "-newkey",
                           "ec",
                           "-pkeyopt",
                           "ec_paramgen_curve:prime256v1",
                           "-nodes",
                           "-days",
                           "2",
                           "-subj",
                           "/CN=127.0.0.1",
                           "-addext",
                           "subjectAltName=IP:127.0.0.1",
                           "-keyout",
                           key.c_str(),
                           "-out",
                           cert.c_str(),
                           nullptr};
    gint status = 0;
    // A true result only says that openssl ran; its exit status tells whether it succeeded.
    if (!g_spawn_sync(
            nullptr, const_cast<gchar**>(argv), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, nullptr, nullptr, &status, nullptr) ||
        status != 0)
      throw std::runtime_error("openssl could not make a test certificate");
    gchar* certText = nullptr;
    gchar* keyText = nullptr;
    g_file_get_contents(cert.c_str(), &certText, nullptr, nullptr);
    g_file_get_contents(key.c_str(), &keyText, nullptr, nullptr);
    std::string both = std::string(certText != nullptr ? certText : "") + (keyText != nullptr ? keyText : "");
    g_free(certText);
    g_free(keyText);
    return both;
  }();
  return pem;
}

}  // namespace support
