#include "updates/update_target.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>
#include <glib.h>

namespace updates {

namespace fs = std::filesystem;

namespace {

// What both installers share: giving up (starting the program again only when asked) and waiting about 60 s for
// the program's process to end. `$RELAUNCH` is the program to start again.
constexpr const char* kShared = R"sh(
give_up() {
  if [ "$relaunch" = 1 ]; then
    setsid "$RELAUNCH" >/dev/null 2>&1 </dev/null &
  fi
  exit 1
}
waited=0
while kill -0 "$pid" 2>/dev/null; do
  waited=$((waited + 1))
  if [ "$waited" -gt 300 ]; then exit 1; fi
  sleep 0.2
done
)sh";

// The package, run as the user: $1 the process, $2 the package, $3 its SHA-512, $4 relaunch, $5 the root script.
constexpr const char* kPackageBody = R"sh(
command -v pkexec >/dev/null 2>&1 || give_up
printf '%s  %s\n' "$sum" "$file" | sha512sum -c --status || give_up
pkexec /bin/sh -c "$root" kestrune-install "$file" "$sum" || give_up
rm -f -- "$file"
if [ "$relaunch" = 1 ]; then
  setsid "$RELAUNCH" >/dev/null 2>&1 </dev/null &
fi
exit 0
)sh";

// The part that runs as root: $1 the package, $2 its SHA-512. It installs its own copy, checked again, and only a
// package of ours.
constexpr const char* kRootScript = R"sh(set -e
sum=$2
copy=$(mktemp --suffix=.deb /var/tmp/kestrune-update-XXXXXX)
trap 'rm -f -- "$copy"' EXIT
cp -- "$1" "$copy"
printf '%s  %s\n' "$sum" "$copy" | sha512sum -c --status
[ "$(dpkg-deb -f "$copy" Package)" = kestrune ]
DEBIAN_FRONTEND=noninteractive apt-get install -y "$copy"
)sh";

// The AppImage: $1 the process, $2 the download, $3 its SHA-512, $4 the AppImage, $5 relaunch. The new file is
// staged beside the old one and moved over it only once checked, so that a failure keeps the old one.
constexpr const char* kAppImageBody = R"sh(
dir=$(dirname -- "$target") || give_up
stage=$(mktemp "$dir/.kestrune-update.XXXXXX") || give_up
trap 'rm -f -- "$stage"' EXIT
cp -- "$file" "$stage" || give_up
printf '%s  %s\n' "$sum" "$stage" | sha512sum -c --status || give_up
chmod 755 "$stage" || give_up
mv -f -- "$stage" "$target" || give_up
rm -f -- "$file"
if [ "$relaunch" = 1 ]; then
  setsid "$RELAUNCH" >/dev/null 2>&1 </dev/null &
fi
exit 0
)sh";

std::string quoted(const std::string& text) {
  gchar* quoted = g_shell_quote(text.c_str());
  std::string result(quoted);
  g_free(quoted);
  return result;
}

/// A file of our own can be made in the folder and removed again.
bool writableFolder(const fs::path& folder, long processId) {
  const auto probe = folder / fmt::format(".kestrune-write-test-{}", processId);
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return ::unlink(probe.c_str()) == 0;
}

/// `path` lies inside `folder` (both with links resolved).
bool inside(const fs::path& path, const fs::path& folder) {
  std::error_code error;
  const auto root = fs::canonical(folder, error);
  if (error) return false;
  const auto file = fs::weakly_canonical(path, error);
  if (error) return false;
  auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  return rootEnd == root.end() && fileAt != file.end();
}

std::string packageOuter(const std::string& launcher) {
  return fmt::format("pid=$1 file=$2 sum=$3 relaunch=$4 root=$5\nRELAUNCH={}\n{}{}", quoted(launcher), kShared,
                     kPackageBody);
}

std::string appImageOuter() {
  return fmt::format("pid=$1 file=$2 sum=$3 target=$4 relaunch=$5\nRELAUNCH=$target\n{}{}", kShared, kAppImageBody);
}

}  // namespace

std::optional<std::string> environmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

TargetInputs TargetInputs::ofThisProcess() {
  TargetInputs inputs;
  std::error_code error;
  inputs.executable = fs::read_symlink("/proc/self/exe", error);
  inputs.processId = static_cast<long>(::getpid());
  inputs.environment = environmentValue;
  return inputs;
}

UpdateTarget UpdateTarget::linux(const TargetInputs& inputs) {
  UpdateTarget target;
  target.processId_ = inputs.processId;
  target.packagedLauncher_ = inputs.packagedLauncher;
  const auto env = [&](const std::string& name) {
    return inputs.environment ? inputs.environment(name).value_or("") : std::string();
  };
  const auto appImage = env("APPIMAGE");
  const auto appDir = env("APPDIR");
  // A copy started by another program's AppImage inherits its variables: only a copy running from inside the
  // mounted image is that image.
  if (!appImage.empty() && !appDir.empty() && fs::path(appDir).is_absolute() && inside(inputs.executable, appDir)) {
    std::error_code error;
    const fs::path file = appImage;
    target.appImage_ = true;
    target.appImagePath_ = file;
    target.updatable_ =
        file.is_absolute() && fs::is_regular_file(file, error) && writableFolder(file.parent_path(), inputs.processId);
    return target;
  }
  target.feedKey_ = "deb";
  std::error_code error;
  target.updatable_ = inputs.executable == inputs.packagedExecutable && fs::exists(inputs.dpkgList, error);
  return target;
}

InstallCommand UpdateTarget::installer(const fs::path& file, bool relaunch, const std::string& sha512) const {
  const std::string pid = std::to_string(processId_);
  const std::string again = relaunch ? "1" : "0";
  if (appImage_)
    return {"/bin/sh",
            {"-c", appImageOuter(), "kestrune-update", pid, file.string(), sha512, appImagePath_.string(), again}};
  return {"/bin/sh",
          {"-c", packageOuter(packagedLauncher_), "kestrune-update", pid, file.string(), sha512, again, kRootScript}};
}

}  // namespace updates
