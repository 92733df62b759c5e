/*
 * Makes throwaway TLS certificates for tests by running the openssl command line in fresh
 * temporary folders and reading back the PEM files it writes. Both certificate makers follow one
 * path: make a folder, run openssl with the shared curve arguments, then join certificate and key
 * into one text. The signed kind also keeps one authority folder for the life of the process. The
 * files stay on disk, because the returned path is read again later, for instance to compute the
 * pin.
 */
#include "support/kz_certificates.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <glib.h>

namespace support {
namespace {

std::filesystem::path freshFolder() {
  // g_mkdtemp replaces the six X characters inside this buffer, so after the call the pattern
  // holds the real folder name and can be returned as the path.
  std::string pattern = (std::filesystem::temp_directory_path() / "kz-tls-XXXXXX").string();
  if (::g_mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder for certificates");
  return pattern;
}

void run(std::vector<std::string> argv) {
  // The pointers refer to the strings in argv, which is taken by value and so outlives the spawn.
  // GLib finds the end of the arguments by the closing null.
  std::vector<gchar*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  gint status = 0;
  if (!g_spawn_sync(
          nullptr, args.data(), nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
          nullptr, nullptr, nullptr, nullptr, &status, nullptr) ||
      status != 0)
    throw std::runtime_error("openssl could not make a test certificate");
}

std::string read(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

const std::vector<std::string> kCurve = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

}  // namespace

KzCertificate freshKzCertificate() {
  const auto folder = freshFolder();
  const auto key = (folder / "key.pem").string();
  const auto cert = (folder / "cert.pem").string();
  run(with(with({"openssl", "req", "-x509"}, kCurve), {"-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                                       "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert}));
  return {read(cert) + read(key), cert};
}

KzCertificate authoritySignedKzCertificate() {
  // The initializer runs on the first call and its folder is kept, so certificates signed later
  // share one authority. If openssl fails, the exception leaves the variable unset and the next
  // call tries again.
  static const std::filesystem::path authority = [] {
    const auto folder = freshFolder();
    run(with(with({"openssl", "req", "-x509"}, kCurve),
             {"-days", "2", "-subj", "/CN=Test Authority", "-keyout", (folder / "ca-key.pem").string(), "-out",
              (folder / "ca.pem").string()}));
    return folder;
  }();
  const auto folder = freshFolder();
  const auto key = (folder / "key.pem").string();
  const auto request = (folder / "request.pem").string();
  const auto cert = (folder / "cert.pem").string();
  const auto extensions = (folder / "extensions.cnf").string();
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // openssl reads the file.
  std::ofstream(extensions) << "subjectAltName=IP:127.0.0.1\n";
  run(with(with({"openssl", "req", "-new"}, kCurve), {"-subj", "/CN=127.0.0.1", "-keyout", key, "-out", request}));
  run({"openssl", "x509", "-req", "-in", request, "-CA", (authority / "ca.pem").string(), "-CAkey",
       (authority / "ca-key.pem").string(), "-CAcreateserial", "-days", "2", "-extfile", extensions, "-out", cert});
  return {read(cert) + read(key), cert};
}

std::string opensslPin(const std::string& certificateFile) {
  gchar* out = nullptr;
  const std::string command =
      "sh -c 'openssl x509 -in " + certificateFile + " -pubkey -noout | openssl pkey -pubin -outform DER | sha256sum'";
  if (!g_spawn_command_line_sync(command.c_str(), &out, nullptr, nullptr, nullptr) || out == nullptr)
    throw std::runtime_error("openssl could not read the certificate's key");
  std::string pin(out);
  g_free(out);
  // sha256sum prints the digest, then spaces and an input name; the digest is the first 64
  // characters.
  return pin.substr(0, 64);
}

}  // namespace support
