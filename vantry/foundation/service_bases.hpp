#pragma once
// The real base address of every service the kit talks to, by the short name the tool and the
// sandbox use. Each service's ...APIConstants take their value from here, so a rewrite of the
// address named here reaches every request of that service.

#include <optional>
#include <string>
#include <vector>

namespace vantry {

// backend, putio, putio-upload, tmdb, tmdb-image, trakt, opensubtitles, web, referral. IPTV
// providers have no fixed address (each account names its own), so "iptv" has none.
std::optional<std::string> serviceBaseAddress(const std::string& name);
const std::vector<std::string>& serviceNames();

// True for an absolute http or https address with a host.
bool isWebAddress(const std::string& text);

// LUMENO_BASE_URL_OVERRIDE when set (verbatim), else "https://lumeno.supabase.co/"; read once.
const std::string& backendBaseURL();

}  // namespace vantry
