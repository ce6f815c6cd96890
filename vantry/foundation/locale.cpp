/*
 * Derives the language and region sent with requests from an optional process-wide override and
 * the installed DeviceContext. The override lives in function-local statics guarded by one mutex,
 * so a read or write from any thread sees a whole value.
 */
#include "vantry/foundation/locale.hpp"

#include "vantry/foundation/device_context.hpp"

#include <mutex>

namespace vantry {

namespace {
// Function-local statics are built on first use, so the mutex and the value exist even when called
// during another file's static initialization.
std::mutex& overrideMutex() {
  static std::mutex m;
  return m;
}
std::optional<std::string>& overrideValue() {
  static std::optional<std::string> v;
  return v;
}
}  // namespace

std::optional<std::string> TMDBAPIKitOverrides::languageOverride() {
  std::lock_guard lock(overrideMutex());
  return overrideValue();
}

void TMDBAPIKitOverrides::setLanguageOverride(std::optional<std::string> language) {
  std::lock_guard lock(overrideMutex());
  overrideValue() = std::move(language);
}

std::optional<std::string> Locale::tmdbLanguageCode() {
  // The override wins even when the device has a language; the region always comes from the
  // device.
  if (auto o = TMDBAPIKitOverrides::languageOverride()) return o;
  return DeviceContext::current().languageCode;
}

std::optional<std::string> Locale::tmdbRegion() { return DeviceContext::current().regionCode; }

std::optional<std::string> Locale::tmdbLangage() {
  auto language = tmdbLanguageCode();
  auto region = tmdbRegion();
  // Example: language "pt" and region "BR" give "pt-BR"; with no region the result is absent, not
  // a bare "pt".
  if (!language || !region) return std::nullopt;
  return *language + "-" + *region;
}

}  // namespace vantry
