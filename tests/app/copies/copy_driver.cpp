// One running copy of the program's sources over a shared profile, as a second start makes one:
//   copy_driver PROFILE NAME ADDRESS OTHER_ADDRESS USER PASSWORD
// opens the settings, the secrets and the application state of PROFILE, adds the Subsonic server at ADDRESS,
// waits for the other copy's server at OTHER_ADDRESS to appear and connect, names it "Named by NAME", then waits
// until its own server carries the other copy's name and both servers' secrets read back. Exits with 0 when all
// of that held, else prints what was missing and exits with 1.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app_state.hpp"
#include "app/secret_store.hpp"
#include "app/server_connections.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "core/combined_backend.hpp"
#include "state/app_settings.hpp"
#include "state/notices.hpp"

namespace {

constexpr auto kWait = std::chrono::seconds(60);

template <class T>
T await(base::Task<T> task) {
  return base::runSync(std::move(task), kWait);
}

std::shared_ptr<app::ServerSource> withUrl(const app::AppState& state, const std::string& url) {
  for (const auto& source : state.servers())
    if (source->saved.url == url) return source;
  return nullptr;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "copy_driver: %s\n", what.c_str());
  return 1;
}

int run(const std::filesystem::path& profile, const std::string& name, const std::string& address,
        const std::string& otherAddress, const std::string& user, const std::string& password) {
  auto settings = base::make<state::AppSettings>();
  await(settings->load(await(base::Preferences::open(profile / "preferences.db"))));
  auto secrets = base::make<app::SecretStore>(app::systemKeychain(), profile / "secrets.json");
  auto state = base::make<app::AppState>(app::AppState::Services{.settings = settings,
                                                                 .secrets = secrets,
                                                                 .combined = core::CombinedBackend::make(),
                                                                 .notices = base::make<state::Notices>(),
                                                                 .dataFolder = (profile / "data").string()});
  await(state->init());
  await(state->connections().connectSubsonic(address, user, password));
  auto own = withUrl(*state, address);
  if (!own) return fail(name + " could not add its server: " + state->error().value_or("no error"));

  // The other copy's server comes in through the preferences file, and opens with its secret from the file.
  std::shared_ptr<app::ServerSource> other;
  if (!base::runUntil(
          [&] {
            other = withUrl(*state, otherAddress);
            return other && other->backend();
          },
          kWait))
    return fail(name + " never saw the other copy's server " + (other ? "connect" : "at all"));
  await(state->connections().renameServer(other, "Named by " + name));

  const std::string otherName = name == "a" ? "b" : "a";
  if (!base::runUntil([&] { return own->saved.label == "Named by " + otherName; }, kWait))
    return fail(name + " never saw its server renamed by the other copy");
  for (const auto& source : {own, other}) {
    auto secret = await(secrets->read(source->saved.secretKey()));
    auto parsed = secret ? base::json::tryParse(*secret) : std::nullopt;
    if (!parsed || !parsed->contains("password") || (*parsed)["password"] != password)
      return fail(name + " lacks the secret of " + source->saved.tag);
  }
  // Every change of this copy is saved by now: the other copy reads what it needs from the files.
  state->dispose();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: copy_driver PROFILE NAME ADDRESS OTHER_ADDRESS USER PASSWORD\n");
    return 2;
  }
  try {
    return run(argv[1], argv[2], argv[3], argv[4], argv[5], argv[6]);
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}
