// Every call to a KZ Server before this device has a token, for one address: its capabilities, making the owner
// with the setup code, signing in, joining with an invite, checking a code, asking for a recovery code, resetting a
// password, the rights statement and pairing. Codes are proved by the code exchange where the server offers it, so
// that only their first four characters travel.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "backends/kzserver/access.hpp"
#include "backends/kzserver/server_key.hpp"
#include "base/json.hpp"
#include "base/object.hpp"
#include "base/task.hpp"

namespace backends::kzserver {

/// The capabilities answer.
struct KzServerFacts {
  /// The server's key as it announces it, lower-cased.
  std::optional<std::string> serverId;
  std::string name = "KZ Server";
  bool setUp = true;
  std::set<std::string> features;

  bool offers(std::string_view feature) const { return features.contains(std::string(feature)); }
  bool hasAccounts() const { return offers("accounts"); }
  bool exchangesCodes() const { return offers("code-exchange"); }
  bool checksCodes() const { return offers("code-check"); }
  bool recovers() const { return offers("recovery"); }
};

/// The signed-in person.
struct KzMe {
  std::string name;
  bool owner = false;
  KzAccess access;
  std::string deviceId;

  /// {"user": {"id", "name", "role"}, "device": {"id"}, "access"?}; fails with a FormatError for another shape.
  static KzMe fromJson(const base::Json& value);
};

struct KzSignedIn {
  std::string token;
  KzMe me;
};

/// What a checked code is for: a reset code names its person; anything else is not a reset code.
struct KzCodeFor {
  bool reset = false;
  std::optional<std::string> userName;
  bool owner = false;
  friend bool operator==(const KzCodeFor&, const KzCodeFor&) = default;
};

struct KzRights {
  std::int64_t version = 0;
  std::string text;
};

/// This device as sign-in bodies describe it: {"name": the host name or "Kestrune", "platform": "linux"}.
base::Json kzThisDevice();

/// The code as both sides keep it: upper case, without white space and dashes.
std::string kzKeptCode(std::string_view code);

class KzServerDoor : public base::Object {
 public:
  /// `base` is the server's https address. With `client` (a source's own), requests go through it and codes are
  /// sent as typed; otherwise through a client of the door's own, pinned to `key` (or to the first key seen).
  explicit KzServerDoor(std::string base, std::shared_ptr<KzHttp> client = nullptr,
                        std::optional<std::string> key = std::nullopt);

  /// Closes the door's own client; a given client is its owner's to close.
  void close();

  base::Task<KzServerFacts> facts();
  base::Task<KzSignedIn> setUp(std::string code, std::string userName, std::string password);
  base::Task<KzSignedIn> signIn(std::string userName, std::string password);
  base::Task<KzSignedIn> accept(std::string code, std::string userName, std::string password, bool historyHidden,
                                std::int64_t rightsVersion);
  base::Task<KzSignedIn> resetPassword(std::string code, std::string password, bool signOutOthers);
  base::Task<KzSignedIn> pair(std::string secret);
  base::Task<KzCodeFor> checkCode(std::string code);
  /// When the recovery code asked for runs out; none when the server does not say.
  base::Task<std::optional<std::chrono::system_clock::time_point>> askRecovery();
  base::Task<KzRights> rights();

  const std::string& base() const { return base_; }
  const std::shared_ptr<KzServerKey>& key() const { return key_; }
  const std::optional<KzServerFacts>& knownFacts() const { return facts_; }

 private:
  struct Proof {
    std::string proof;
    base::Json said;
  };

  base::Task<std::optional<base::Json>> sendJson(std::string method, std::string path,
                                                 std::optional<base::Json> body = std::nullopt);
  base::Task<KzSignedIn> signedIn(std::string path, base::Json body);
  base::Task<KzSignedIn> signedWith(std::string code, std::string path, base::Json body);
  base::Task<std::optional<Proof>> prove(std::string code);

  std::string base_;
  std::shared_ptr<KzServerKey> key_;
  std::shared_ptr<KzHttp> http_;
  bool ownClient_ = false;
  base::Json device_;
  std::map<std::string, Proof> proofs_;
  std::optional<KzServerFacts> facts_;
};

}  // namespace backends::kzserver
