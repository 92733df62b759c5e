// The casting service the rest of the program sees: the speakers the searches found (kept for the next start), a
// cast started to one of them, ended on request, and every way a cast ends by itself turned into a short notice.
// Made once at start-up; UI thread only.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json_fwd.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "cast/cast_keys.hpp"
#include "cast/cast_records.hpp"
#include "cast/cast_session.hpp"
#include "cast/keep_awake.hpp"

namespace base {
class Preferences;
}  // namespace base

namespace cast {

/// What the controller needs of the playback engine.
class CastPlayback {
 public:
  virtual ~CastPlayback() = default;
  /// Whether an audiobook is what plays (or is loaded) now.
  virtual bool holdsBook() const = 0;
  /// Hands the castable player the session's opener and waits for its hand-over.
  virtual base::Task<> castTo(CastSessionOpener opener) = 0;
  virtual bool casting() const = 0;
  virtual bool castConnecting() const = 0;
  /// Ends casting: plays on here afterwards when `resume` and the speaker played; `ended` when the session has
  /// ended itself.
  virtual base::Task<> stopCasting(bool resume, bool ended) = 0;
  /// Reads the speaker's volume into the volume the player shows while casting.
  virtual base::Task<> refreshCastVolume() = 0;
  /// Called when an audiobook starts, just before the engine stops casting without resuming.
  virtual void setOnBookPlays(std::function<void()> hook) = 0;
};

/// How the controller speaks to the user and the settings.
struct CastNotices {
  /// A short notice.
  std::function<void(std::string)> say;
  /// A busy notice with this text, or none to end it.
  std::function<void(std::optional<std::string>)> working;
  /// The name of the speaker being cast to, or none (kept in the settings).
  std::function<void(std::optional<std::string>)> castingTo;
};

/// One family's search: the targets found, in the order found.
using CastFinder = std::function<base::Task<std::vector<std::shared_ptr<CastTarget>>>()>;
/// One family's reader of its kept JSON form; throws on a damaged object.
using CastTargetReader = std::function<std::shared_ptr<CastTarget>(const base::Json& object)>;
/// Opens the files served to the target for one cast.
using CastHostOpener = std::function<base::Task<std::shared_ptr<CastFiles>>(std::shared_ptr<CastTarget> target)>;

class CastController : public base::Object, public base::ChangeNotifier {
 public:
  /// The families, in the order they win at one address: Sonos groups, Google Cast devices, UPnP renderers.
  struct Families {
    std::array<CastFinder, 3> finders;
    /// By the "type" of a kept object ("sonos", "cast", "upnp").
    std::map<std::string, CastTargetReader> readers;
    /// The keys of the devices trusted on first use, which `trustAgain` forgets.
    std::shared_ptr<CastKeys> keys;
  };

  /// `openHost` and `keepAwake` are the real ones unless given.
  CastController(std::shared_ptr<CastPlayback> playback, std::shared_ptr<base::Preferences> preferences,
                 CastNotices notices, Families families, CastHostOpener openHost = {},
                 std::shared_ptr<KeepAwake> keepAwake = {});
  ~CastController() override;

  /// One search of every family; nothing while one runs.
  base::Task<> search();
  /// Starts casting to the target.
  base::Task<> castTo(std::shared_ptr<CastTarget> target);
  /// Ends casting and plays on here.
  base::Task<> backToComputer();
  /// Forgets the key trusted for a speaker that presented another, and casts to it: the key it presents now is
  /// trusted from then on.
  base::Task<> trustAgain(std::shared_ptr<CastTarget> target);
  /// Whether the speaker was refused in this run for presenting another key than the trusted one.
  bool untrusted(const CastTarget& target) const { return untrusted_.contains(target.id()); }
  /// Lets the inhibitor go.
  void dispose();

  const std::vector<std::shared_ptr<CastTarget>>& speakers() const { return speakers_; }
  bool searching() const { return searching_; }
  const std::shared_ptr<CastTarget>& castingTo() const { return castingTo_; }
  const std::shared_ptr<CastTarget>& connectingTo() const { return connectingTo_; }
  KeepAwake& keepAwake() const { return *keepAwake_; }

  /// The folder of the files made for speakers, in the user's private temporary folder.
  static std::filesystem::path workingFolder();

 private:
  std::vector<std::shared_ptr<CastTarget>> listed() const;
  static bool sameList(const std::vector<std::shared_ptr<CastTarget>>& a,
                       const std::vector<std::shared_ptr<CastTarget>>& b);
  void keep();
  void readKept();
  base::Task<> runFinder(std::size_t index);
  base::Task<> ended(std::shared_ptr<CastTarget> target, CastEnd why);
  void cannotPlay(const std::shared_ptr<CastTarget>& target, const CastItem& item);
  void bookPlays();
  void on(std::shared_ptr<CastTarget> target);
  void connecting(std::shared_ptr<CastTarget> target);

  std::shared_ptr<CastPlayback> playback_;
  std::shared_ptr<base::Preferences> preferences_;
  CastNotices notices_;
  Families families_;
  CastHostOpener openHost_;
  std::shared_ptr<KeepAwake> keepAwake_;
  std::array<std::vector<std::shared_ptr<CastTarget>>, 3> found_;
  std::vector<std::shared_ptr<CastTarget>> speakers_;
  bool searching_ = false;
  std::shared_ptr<CastTarget> castingTo_;
  std::shared_ptr<CastTarget> connectingTo_;
  std::set<std::string> untrusted_;
};

}  // namespace cast
