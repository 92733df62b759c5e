// The casting stage: the cast controller, with the speaker families it searches and the notices it gives.
#include "cast/cast_controller.hpp"
#include "cast/google_cast_discovery.hpp"
#include "cast/sonos_speaker.hpp"
#include "cast/upnp_discovery.hpp"
#include "start/start_stages.hpp"

namespace start {
namespace {

// Each search yields a vector of its own target type, and vectors of different pointer types do
// not convert into one another, so the results are moved over one by one as base pointers. The
// task is taken by value: the coroutine's frame then owns it while it is awaited.
template <class Found>
base::Task<std::vector<std::shared_ptr<cast::CastTarget>>> targets(Found found) {
  std::vector<std::shared_ptr<cast::CastTarget>> out;
  for (auto& target : co_await std::move(found)) out.push_back(std::move(target));
  co_return out;
}

}  // namespace

base::Task<> startCasting(std::shared_ptr<StartContext> context) {
  // Held weakly, so the callbacks below do not keep these services alive; once one is gone, its
  // calls do nothing.
  std::weak_ptr<state::Notices> notices = context->notices;
  std::weak_ptr<state::AppSettings> settings = context->settings;
  cast::CastController::Families families;
  // The finder, the reader and the controller share this one keys object; the lambdas' copies of
  // the pointer keep it alive as long as they exist.
  auto keys = std::make_shared<cast::CastKeys>(context->preferences);
  families.keys = keys;
  families.finders[0] = [] { return targets(cast::findSonos()); };
  families.finders[1] = [keys] { return targets(cast::findGoogleCast(std::chrono::seconds(2), keys)); };
  families.finders[2] = [] { return targets(cast::findUpnp()); };
  // Readers turn a target's JSON back into a target, chosen by the family's name. The spelled-out
  // return type gives all three the same base pointer.
  families.readers["sonos"] = [](const base::Json& object) -> std::shared_ptr<cast::CastTarget> {
    return cast::SonosGroup::fromJson(object);
  };
  families.readers["cast"] = [keys](const base::Json& object) -> std::shared_ptr<cast::CastTarget> {
    return cast::GoogleCastTarget::fromJson(object, keys);
  };
  families.readers["upnp"] = [](const base::Json& object) -> std::shared_ptr<cast::CastTarget> {
    return cast::UpnpTarget::fromJson(object);
  };
  // Made last, because the families are moved into it. It takes the player and preferences as the
  // context holds them now, so both have to be set before this stage runs.
  context->casting =
      base::make<cast::CastController>(context->player, context->preferences,
                                       cast::CastNotices{.say =
                                                             [notices](std::string text) {
                                                               if (auto held = notices.lock())
                                                                 held->say(std::move(text));
                                                             },
                                                         .working =
                                                             [notices](std::optional<std::string> text) {
                                                               // An empty optional is passed on like a text, so the
                                                               // notices see it too.
                                                               if (auto held = notices.lock())
                                                                 held->working(std::move(text));
                                                             },
                                                         .castingTo =
                                                             [settings](std::optional<std::string> name) {
                                                               if (auto held = settings.lock())
                                                                 held->setCastingTo(std::move(name));
                                                             }},
                                       std::move(families));
  // Nothing is awaited here; this statement is what makes the function a coroutine.
  co_return;
}

}  // namespace start
