/*
 * Keeps one process-wide device context (zone name, language, region and an optional clock) behind
 * a shared mutex. current() builds it from the environment on first use unless install() set one
 * earlier. fromEnvironment takes the zone from TZ, then /etc/localtime or /etc/timezone, then the
 * date library's current zone, then "UTC". Zone names are checked as files under the zone
 * directory, so the zone database does not have to load. ScopedDeviceContext saves the present
 * context and installs another until it is destroyed.
 */
#include "vantry/foundation/device_context.hpp"

#include <date/tz.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <mutex>
#include <shared_mutex>

namespace vantry {

namespace {

std::shared_mutex& contextMutex() {
  static std::shared_mutex m;
  return m;
}

std::optional<DeviceContext>& installed() {
  static std::optional<DeviceContext> c;
  return c;
}

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

// The zone database is loaded (every zone file listed) on its first use, a few milliseconds: names
// are checked against the files instead, so that a process that never converts a local time never
// loads it. zone() still falls back to UTC for a name the database does not know.
constexpr const char* zoneDirectory = "/usr/share/zoneinfo/";

// Empty, absolute and ".." names are refused, so the joined path stays inside the zone directory;
// the error_code form reports a failure as false instead of throwing.
bool knownZone(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(zoneDirectory + name, ec);
}

// What /etc/localtime links to under the zone directory, else the name in /etc/timezone.
std::optional<std::string> systemZone() {
  std::error_code ec;
  const auto target = std::filesystem::read_symlink("/etc/localtime", ec).string();
  if (const auto at = target.find("zoneinfo/"); !ec && at != std::string::npos) {
    // 9 is the length of "zoneinfo/": "/usr/share/zoneinfo/Europe/Paris" gives "Europe/Paris".
    auto name = target.substr(at + 9);
    if (knownZone(name)) return name;
  }
  std::ifstream file("/etc/timezone");
  std::string name;
  if (std::getline(file, name)) {
    // Trailing blanks, tabs and CR are cut; a line of only those becomes empty and is refused.
    name.erase(name.find_last_not_of(" \t\r") + 1);
    if (knownZone(name)) return name;
  }
  return std::nullopt;
}

}  // namespace

// E.g. "pt_BR.UTF-8" gives "pt" and "BR", "de" gives "de" with no region, and "_US" gives no
// language but region "US".
std::pair<std::optional<std::string>, std::optional<std::string>> languageAndRegion(const std::string& localeName) {
  std::string name = localeName.substr(0, localeName.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return {std::string("en"), std::nullopt};
  std::optional<std::string> language, region;
  auto sep = name.find_first_of("_-");
  language = name.substr(0, sep);
  if (sep != std::string::npos && sep + 1 < name.size()) region = name.substr(sep + 1);
  if (language->empty()) language.reset();
  return {language, region};
}

DeviceContext DeviceContext::fromEnvironment() {
  DeviceContext c;
  std::string tz = envOr("TZ", "");
  if (!tz.empty() && tz.front() == ':') tz.erase(0, 1);
  if (!tz.empty() && knownZone(tz)) {
    c.timeZone = tz;
  } else if (auto system = systemZone()) {
    c.timeZone = *system;
  } else {
    try {
      c.timeZone = std::string(date::current_zone()->name());
    } catch (const std::exception&) {
      c.timeZone = "UTC";
    }
  }
  // LC_ALL wins over LC_MESSAGES, which wins over LANG; an empty value counts as unset.
  std::string locale = envOr("LC_ALL", envOr("LC_MESSAGES", envOr("LANG", "")));
  auto [language, region] = languageAndRegion(locale);
  c.languageCode = language;
  c.regionCode = region;
  return c;
}

// A shared lock serves the common case; if nothing is installed, the check is repeated under the
// exclusive lock, since another thread may have installed a context in between. A copy is
// returned.
DeviceContext DeviceContext::current() {
  {
    std::shared_lock lock(contextMutex());
    if (installed()) return *installed();
  }
  std::unique_lock lock(contextMutex());
  if (!installed()) installed() = fromEnvironment();
  return *installed();
}

void DeviceContext::install(DeviceContext context) {
  std::unique_lock lock(contextMutex());
  installed() = std::move(context);
}

std::chrono::system_clock::time_point DeviceContext::now() const {
  return clock ? clock() : std::chrono::system_clock::now();
}

// locate_zone throws for a name the database lacks; UTC is used then.
const date::time_zone* DeviceContext::zone() const {
  try {
    return date::locate_zone(timeZone);
  } catch (const std::exception&) {
    return date::locate_zone("UTC");
  }
}

// previous_ is taken before installing, so the destructor always leaves a context installed, even
// if none was before.
ScopedDeviceContext::ScopedDeviceContext(DeviceContext context) : previous_(DeviceContext::current()) {
  DeviceContext::install(std::move(context));
}

ScopedDeviceContext::~ScopedDeviceContext() { DeviceContext::install(std::move(previous_)); }

}  // namespace vantry
