#pragma once
// What the kit knows of the device: time zone, language, region, calendar, clock, app name and
// version. Read from the environment by default; the app (or a test) may install its own.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace date {
class time_zone;
}

namespace vantry {

struct DeviceContext {
  std::string timeZone = "UTC";              // an IANA zone name
  std::optional<std::string> languageCode;   // for example "en"
  std::optional<std::string> regionCode;     // for example "US"
  std::string calendar = "gregorian";        // the only calendar the kit computes with
  std::function<std::chrono::system_clock::time_point()> clock;  // empty: the system clock
  // The app's bundle name and version; empty when the app gives none (services that want them then
  // hear "UnknownApp v0.0", never another program's name).
  std::string appName;
  std::string appVersion;

  // TZ (or the OS zone database's current zone), and LC_ALL / LC_MESSAGES / LANG.
  static DeviceContext fromEnvironment();
  // The installed context; fromEnvironment() until something is installed.
  static DeviceContext current();
  static void install(DeviceContext context);

  std::chrono::system_clock::time_point now() const;
  // The zone named by timeZone, UTC when the name is unknown.
  const date::time_zone* zone() const;
};

// Installs a context for the life of the object and restores the previous one (tests).
class ScopedDeviceContext {
 public:
  explicit ScopedDeviceContext(DeviceContext context);
  ~ScopedDeviceContext();
  ScopedDeviceContext(const ScopedDeviceContext&) = delete;
  ScopedDeviceContext& operator=(const ScopedDeviceContext&) = delete;

 private:
  DeviceContext previous_;
};

// Splits a POSIX locale name such as "pt_BR.UTF-8" into language and region.
std::pair<std::optional<std::string>, std::optional<std::string>> languageAndRegion(const std::string& localeName);

}  // namespace vantry
