#pragma once
// The language and region that TMDB requests send, and the app's language override.

#include <optional>
#include <string>

namespace vantry {

struct TMDBAPIKitOverrides {
  // Process-wide, absent at start; each read or write takes the whole value under one lock.
  static std::optional<std::string> languageOverride();
  static void setLanguageOverride(std::optional<std::string> language);
};

struct Locale {
  // The override when set, else the device's language code.
  static std::optional<std::string> tmdbLanguageCode();
  // The device's region code.
  static std::optional<std::string> tmdbRegion();
  // Language, "-", region; absent when either is absent.
  static std::optional<std::string> tmdbLangage();
};

}  // namespace vantry
