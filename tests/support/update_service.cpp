/*
 * Serves canned answers over HTTPS and signs update feeds by running the openssl program. The test
 * fills a map from path to answer, and the request handler looks each path up in it and replies
 * whole, in pieces, or not at all. Test and handler share that map and the list of paths asked
 * for, both guarded by one lock. Clients must take their options from the service, since these
 * carry the pin that its certificate is checked against.
 */
#include "support/update_service.hpp"

#include <glib.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "net/certificate.hpp"
#include "support/kz_certificates.hpp"

namespace support {

namespace {

void run(const std::vector<std::string>& command) {
  std::vector<const char*> argv;
  for (const auto& part : command) argv.push_back(part.c_str());
  argv.push_back(nullptr);
  gint status = 0;
  // Two ways to fail: the spawn itself returns false, or the program ran and its wait status tells
  // of a non-zero exit or a signal. Both end in the exception.
  if (!g_spawn_sync(
          nullptr, const_cast<gchar**>(argv.data()), nullptr,  // NOLINT: GLib takes these as char**
          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
          nullptr, nullptr, nullptr, nullptr, &status, nullptr) ||
      !g_spawn_check_wait_status(status, nullptr))
    throw std::runtime_error("openssl failed: " + command.at(1));
}

/// Answers a body a piece at a time.
class Pieces final : public net::BodySource {
 public:
  Pieces(std::string body, std::size_t size, std::optional<std::size_t> stallAfter)
      : body_(std::move(body)), size_(size), stallAfter_(stallAfter) {}
  void next(net::PieceSink sink) override {
    // Checked only between pieces, so the stall falls on a piece boundary: with pieces of 1000 and
    // a stall after 1500, 2000 bytes go out first. It also comes before the end check, so a stall
    // at exactly the body's size holds back the end.
    if (stallAfter_ && at_ >= *stallAfter_) {
      // Kept unanswered: the client waits for a piece that never comes.
      held_.push_back(std::move(sink));
      return;
    }
    if (at_ >= body_.size()) return sink.end();
    auto piece = body_.substr(at_, size_);
    at_ += piece.size();
    sink.give(std::move(piece));
  }

 private:
  std::string body_;
  std::size_t size_;
  std::size_t at_ = 0;
  std::optional<std::size_t> stallAfter_;
  std::vector<net::PieceSink> held_;
};

}  // namespace

SigningKey::SigningKey() {
  std::string pattern = (std::filesystem::temp_directory_path() / "signing-XXXXXX").string();
  // mkdtemp replaces the X's in the string's own buffer, so `pattern` holds the real path
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder");
  folder_ = pattern;
  const auto key = (folder_ / "key.pem").string();
  const auto pub = (folder_ / "public.der").string();
  run({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key});
  run({"openssl", "pkey", "-in", key, "-pubout", "-outform", "DER", "-out", pub});
  publicKey_ = base::toBase64(base::readFile(pub));
}

// Each call overwrites the same two files in the key's folder, so calls on one key must not
// overlap.
std::string SigningKey::sign(const std::string& bytes) const {
  const auto message = folder_ / "message";
  const auto signature = folder_ / "signature";
  base::writeFileAtomic(message, bytes);
  // Ed25519 signs the message itself rather than a digest of it, hence -rawin.
  run({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", (folder_ / "key.pem").string(), "-in", message.string(),
       "-out", signature.string()});
  return base::readFile(signature);
}

UpdateService::UpdateService() {
  const auto certificate = freshKzCertificate();
  pin_ = opensslPin(certificate.certificateFile);
  server_ = std::make_unique<net::ThreadedServer>(
      net::ThreadedServerOptions{.name = "update service", .tlsPem = certificate.pem},
      std::vector<net::ThreadedRoute>{
          {.prefix = "/",
           .handler = [shared = shared_, held = std::make_shared<std::vector<net::Reply>>()](net::ServerRequest request,
                                                                                             net::Reply reply) {
             std::optional<Answer> answer;
             {
               // The answer is copied out under the lock and sent after it is released, so a slow
               // reply never blocks the test or other requests. Paths without an answer are
               // recorded too.
               std::lock_guard lock(shared->lock);
               shared->asked.push_back(request.path);
               if (auto found = shared->answers.find(request.path); found != shared->answers.end())
                 answer = found->second;
             }
             if (!answer) return reply.send(net::ServerResponse::text(404, "Not found"));
             // Keeping the reply leaves the request open, with neither an answer nor an error.
             if (answer->hang) return held->push_back(std::move(reply));
             net::ServerResponse response{.status = answer->status, .headers = answer->headers};
             if (answer->pieces == 0) {
               response.body = answer->body;
               return reply.send(std::move(response));
             }
             reply.stream(std::move(response),
                          std::make_unique<Pieces>(answer->body, answer->pieces, answer->stallAfter));
           }}});
}

UpdateService::~UpdateService() { server_->stop(); }

net::HttpClientOptions UpdateService::clientOptions() const {
  net::HttpClientOptions options;
  // The pin is captured by value, so the options do not depend on this object's lifetime.
  options.certificateCheck = [pin = pin_](const net::PeerCertificate& peer) {
    return net::publicKeySha256(peer.der) == pin;
  };
  return options;
}

void UpdateService::answer(const std::string& path, Answer answer) {
  std::lock_guard lock(shared_->lock);
  shared_->answers[path] = std::move(answer);
}

void UpdateService::offerPackage(const SigningKey& key, const std::string& running, const std::string& version,
                                 const std::string& bytes, std::optional<std::size_t> stallAfter) {
  // Only the part before the first dot counts: "2.5.1" gives "/updates/2/". Without a dot, the
  // whole string is used.
  const std::string folder = "/updates/" + running.substr(0, running.find('.')) + "/";
  const std::string file = "kestrune_" + version + "_amd64.deb";
  const std::string feed = base::json::dump(base::Json{{"version", version},
                                                       {"deb",
                                                        {{"file", file},
                                                         {"sha512", base::digestHex(base::DigestKind::sha512, bytes)},
                                                         {"size", static_cast<std::int64_t>(bytes.size())}}}});
  answer(folder + "latest-linux.json", Answer{.body = feed});
  // Signs the very string served as the feed; dumping the JSON a second time could give other
  // bytes.
  answer(folder + "latest-linux.json.sig", Answer{.body = key.sign(feed)});
  // The feed's size and digest cover all of `bytes`, even when the body stalls partway.
  answer(folder + file, Answer{.body = bytes, .pieces = 1000, .stallAfter = stallAfter});
}

void UpdateService::remove(const std::string& path) {
  std::lock_guard lock(shared_->lock);
  shared_->answers.erase(path);
}

std::vector<std::string> UpdateService::asked() const {
  std::lock_guard lock(shared_->lock);
  return shared_->asked;
}

}  // namespace support
