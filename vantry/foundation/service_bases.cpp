/*
 * Maps a service's short name to its base address. The backend's comes from an environment
 * override read once; the rest come from a fixed table; any other name, including "iptv" from
 * serviceNames, gives nothing. isWebAddress accepts text that parses as an absolute URI with an
 * http or https scheme and a non-empty host.
 */
#include "vantry/foundation/service_bases.hpp"

#include "baseworks/text.hpp"

#include <map>

#include <boost/url/parse.hpp>

namespace vantry {

bool isWebAddress(const std::string& text) {
  auto parsed = boost::urls::parse_uri(text);
  return parsed && (parsed->scheme() == "http" || parsed->scheme() == "https") && !parsed->encoded_host().empty();
}


const std::string& backendBaseURL() {
  // Read on the first call and kept, so later changes to the environment variable are not seen.
  static const std::string value = baseworks::processInfoValue("LUMENO_BASE_URL_OVERRIDE", "https://lumeno.supabase.co/");
  return value;
}

std::optional<std::string> serviceBaseAddress(const std::string& name) {
  static const std::map<std::string, std::string> fixed = {
      {"putio", "https://api.put.io/v2/"},
      {"putio-upload", "https://upload.put.io/v2/"},
      {"tmdb", "https://api.themoviedb.org/3/"},
      {"tmdb-image", "https://image.tmdb.org/t/p/"},
      {"trakt", "https://api.trakt.tv/"},
      {"opensubtitles", "https://api.opensubtitles.com/api/v1/"},
      {"web", "https://vantry.app/"},
      {"referral", "https://api.sponsa.app/"},
  };
  // Checked before the table, which has no "backend" entry.
  if (name == "backend") return backendBaseURL();
  auto it = fixed.find(name);
  if (it == fixed.end()) return std::nullopt;
  return it->second;
}

const std::vector<std::string>& serviceNames() {
  // "iptv" is listed here even though serviceBaseAddress gives it no address.
  static const std::vector<std::string> names = {"backend", "iptv",   "putio",         "putio-upload", "tmdb",
                                                 "tmdb-image", "trakt", "opensubtitles", "web",          "referral"};
  return names;
}

}  // namespace vantry
