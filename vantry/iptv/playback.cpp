/*
 * Builds the addresses a player fetches for live channels, films, episodes and catch-up, each as a
 * real text and a masked twin. IPTVPlaybackAddressBuilder parses the account address once and
 * percent-encodes the user name and password. Every public function then goes through its path()
 * or query() layout. catchupAddress first checks the channel's archive hours, the duration and the
 * start against now(). Only then does it write the start with catchupStartText in the provider's
 * zone, or in UTC when info.zone() is null.
 */
#include "vantry/iptv/playback.hpp"

#include "netlace/errors.hpp"
#include "vantry/iptv/account_info.hpp"

#include <boost/url.hpp>
#include <date/tz.h>

#include <cmath>
#include <cstdio>
#include <ostream>

namespace vantry {

namespace {

// Stands in for both the user name and the password in the masked text.
constexpr std::string_view maskedCredential = "***";


}  // namespace

// Builds the real and the masked form of one address side by side, so that the masked one can never
// drift from what is sent.
class IPTVPlaybackAddressBuilder {
 public:
  // baseOf throws std::invalid_argument for an address without a host, so every address function
  // below can throw it. The credentials are encoded as path segments and reused unchanged in the
  // query layout.
  explicit IPTVPlaybackAddressBuilder(const IPTVAccount& account)
      : base_(baseOf(account.url())),
        username_(netlace::encodedPathSegment(account.username())),
        password_(netlace::encodedPathSegment(account.password())) {}

  // KIND/USER/PASS/REST
  IPTVPlaybackAddress path(std::string_view kind, std::string_view rest) const {
    auto make = [&](std::string_view user, std::string_view pass) {
      return base_ + std::string(kind) + "/" + std::string(user) + "/" + std::string(pass) + "/" + std::string(rest);
    };
    // The first string becomes url(), the second description(); swapping them would print the
    // secrets.
    return {make(username_, password_), make(maskedCredential, maskedCredential)};
  }

  // PATH?username=USER&password=PASS&REST
  IPTVPlaybackAddress query(std::string_view path, std::string_view rest) const {
    // `rest` is appended after "&" as given, so callers pass already formed "key=value" pairs.
    auto make = [&](std::string_view user, std::string_view pass) {
      return base_ + std::string(path) + "?username=" + std::string(user) + "&password=" + std::string(pass) + "&" +
             std::string(rest);
    };
    return {make(username_, password_), make(maskedCredential, maskedCredential)};
  }

 private:
  // The account's address with its path ending in "/" and no query or fragment.
  static std::string baseOf(const std::string& text) {
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty())
      throw std::invalid_argument("the IPTV account address \"" + netlace::redactedURL(text) +
                                  "\" is not an absolute address with a host");
    std::string base(parsed->encoded_origin());
    base += parsed->encoded_path();
    if (base.back() != '/') base += '/';
    return base;
  }

  std::string base_;
  std::string username_;
  std::string password_;
};

std::string_view rawValue(IPTVLiveStreamFormat format) { return format == IPTVLiveStreamFormat::ts ? "ts" : "m3u8"; }

// Streams only the masked form, so logs and test messages never show the credentials.
std::ostream& operator<<(std::ostream& out, const IPTVPlaybackAddress& address) { return out << address.description(); }

IPTVPlaybackAddress liveStreamAddress(const IPTVAccount& account, std::int64_t streamId, IPTVLiveStreamFormat format) {
  return IPTVPlaybackAddressBuilder(account).path("live", std::to_string(streamId) + "." + std::string(rawValue(format)));
}

IPTVPlaybackAddress videoAddress(const IPTVAccount& account, std::int64_t videoId, IPTVAPIVideoExtension extension) {
  return IPTVPlaybackAddressBuilder(account).path("movie", std::to_string(videoId) + "." + std::string(rawValue(extension)));
}

IPTVPlaybackAddress videoAddress(const IPTVAccount& account, const IPTVAPIBasicVideo& video) {
  return videoAddress(account, video.id, video.streamExtension);
}

IPTVPlaybackAddress videoAddress(const IPTVAccount& account, const IPTVAPIVideo& video) {
  return videoAddress(account, video.id, video.streamExtension);
}

IPTVPlaybackAddress episodeAddress(const IPTVAccount& account, std::int64_t episodeId, IPTVAPIVideoExtension extension) {
  return IPTVPlaybackAddressBuilder(account).path("series", std::to_string(episodeId) + "." + std::string(rawValue(extension)));
}

IPTVPlaybackAddress episodeAddress(const IPTVAccount& account, const IPTVAPISeriesEpisode& episode) {
  return episodeAddress(account, episode.id, episode.streamExtension);
}

std::string catchupStartText(Date start, const date::time_zone* zone) {
  using namespace std::chrono;
  // The bounds are the first instant of year 0 and of year 10000 in UTC. NaN and infinities are
  // refused as well.
  const double seconds = timeIntervalSince1970(start);
  // Years 0 to 9999 keep the four-digit form the providers parse.
  if (!std::isfinite(seconds) || seconds < -62167219200.0 || seconds >= 253402300800.0)
    throw IPTVCatchupError("the catch-up start is outside the years 0 to 9999");
  // floor, not truncation, drops the seconds; for example, 1711848659 becomes 1711848600, and
  // negative times go down to the earlier minute.
  const sys_seconds instant{std::chrono::seconds(static_cast<std::int64_t>(std::floor(seconds / 60) * 60))};
  // to_local applies the zone's offset in force at that instant; for example, 01:30Z on 2024-03-31
  // in Europe/London gives 02:30. A null zone leaves the time in UTC.
  const local_seconds local = zone ? local_seconds(zone->to_local(instant).time_since_epoch())
                                   : local_seconds(instant.time_since_epoch());
  const auto day = floor<days>(local);
  const date::year_month_day ymd{date::sys_days(day.time_since_epoch())};
  const date::hh_mm_ss<minutes> time{floor<minutes>(local - day)};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u:%02d-%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()));
  return text;
}

IPTVCatchupAddress catchupAddress(const IPTVAccount& account, const IPTVAPIBasicLiveStream& channel, Date start,
                                  std::int64_t minutes, const IPTVAccountInfo& info, IPTVCatchupForm form) {
  const std::string id = std::to_string(channel.streamId());
  // Zero or negative hours mean the channel keeps no archive.
  const std::int64_t hours = channel.catchupHoursDurationAvailability();
  if (hours <= 0)
    throw IPTVCatchupError("channel " + id + " keeps no archive (tv_archive_duration " + std::to_string(hours) + ")");
  if (minutes < 1) throw IPTVCatchupError("a catch-up lasts at least one minute, not " + std::to_string(minutes));
  const Date present = now();
  if (start > present)
    throw IPTVCatchupError("the catch-up start " + utcText(start) + " is after the present (" + utcText(present) + ")");
  // Only a start strictly before `oldest` or strictly after `present` is refused, so both edges
  // are accepted. For example, 2 hours before 1711850000 gives 1711842800.
  const Date oldest = present - std::chrono::duration<double>(static_cast<double>(hours) * 3600);
  if (start < oldest)
    throw IPTVCatchupError("the catch-up start " + utcText(start) + " is older than channel " + id + "'s archive of " +
                           std::to_string(hours) + " hours (from " + utcText(oldest) + ")");

  // A null zone writes the start in UTC; the result then names "UTC" and sets zoneIsFallback.
  const date::time_zone* zone = info.zone();
  const std::string startText = catchupStartText(start, zone);
  const IPTVPlaybackAddressBuilder builder(account);
  // For example, 45 minutes from "2024-03-31:02-30" on stream 1005 gives
  // "timeshift/USER/PASS/45/2024-03-31:02-30/1005.ts". The query form gives
  // "stream=1005&start=2024-03-31:02-30&duration=45".
  return {form == IPTVCatchupForm::path
              ? builder.path("timeshift", std::to_string(minutes) + "/" + startText + "/" + id + ".ts")
              : builder.query("streaming/timeshift.php",
                              "stream=" + id + "&start=" + startText + "&duration=" + std::to_string(minutes)),
          startText, zone ? info.timezone : "UTC", zone == nullptr};
}

}  // namespace vantry
