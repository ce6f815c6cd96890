#pragma once
// Where a player fetches a stream: live channels, films, episodes and catch-up of a channel's
// archive, as Xtream-style providers lay them out. These addresses carry the login in their path or
// query, so the value that holds one prints itself masked; only url() gives the real text.

#include "vantry/foundation/date.hpp"
#include "vantry/iptv/account.hpp"
#include "vantry/iptv/catalogue_models.hpp"

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantry {

struct IPTVAccountInfo;

// The container a live channel is fetched in.
enum class IPTVLiveStreamFormat { ts, m3u8 };
std::string_view rawValue(IPTVLiveStreamFormat format);

// The two layouts providers use for catch-up: "timeshift/USER/PASS/MIN/START/ID.ts" and
// "streaming/timeshift.php?username=...&password=...&stream=...&start=...&duration=...".
enum class IPTVCatchupForm { path, query };

// A playback address. Printing it (operator<<, description()) masks the user name and password.
class IPTVPlaybackAddress {
 public:
  // The real address, credentials included: hand it to the player, never to a log.
  const std::string& url() const { return url_; }
  // The same address with the user name and password replaced by "***".
  const std::string& description() const { return masked_; }

  bool operator==(const IPTVPlaybackAddress& other) const { return url_ == other.url_; }

 private:
  friend class IPTVPlaybackAddressBuilder;
  IPTVPlaybackAddress(std::string url, std::string masked) : url_(std::move(url)), masked_(std::move(masked)) {}
  std::string url_;
  std::string masked_;
};

std::ostream& operator<<(std::ostream& out, const IPTVPlaybackAddress& address);

// A catch-up address with what its start was written in.
struct IPTVCatchupAddress {
  IPTVPlaybackAddress address;
  std::string startText;  // "YYYY-MM-DD:HH-MM" in zoneName
  std::string zoneName;   // the provider's zone, or "UTC" when that zone is unknown here
  bool zoneIsFallback = false;
};

// A catch-up that cannot be asked for: a channel without an archive, a start outside it, a duration
// below one minute. The message names what was wrong.
class IPTVCatchupError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Live channel: "live/USER/PASS/ID.ts" (or ".m3u8").
IPTVPlaybackAddress liveStreamAddress(const IPTVAccount& account, std::int64_t streamId,
                                      IPTVLiveStreamFormat format = IPTVLiveStreamFormat::ts);
// Film: "movie/USER/PASS/ID.EXT", EXT the container extension.
IPTVPlaybackAddress videoAddress(const IPTVAccount& account, std::int64_t videoId, IPTVAPIVideoExtension extension);
IPTVPlaybackAddress videoAddress(const IPTVAccount& account, const IPTVAPIBasicVideo& video);
IPTVPlaybackAddress videoAddress(const IPTVAccount& account, const IPTVAPIVideo& video);
// Episode: "series/USER/PASS/ID.EXT".
IPTVPlaybackAddress episodeAddress(const IPTVAccount& account, std::int64_t episodeId, IPTVAPIVideoExtension extension);
IPTVPlaybackAddress episodeAddress(const IPTVAccount& account, const IPTVAPISeriesEpisode& episode);

// Catch-up of `minutes` from `start` on a channel that keeps an archive. The start is written in
// the provider's zone (`info.timezone`), to the minute (seconds are dropped); when this machine does
// not know that zone, UTC stands in and the result says so. Throws IPTVCatchupError when the
// channel keeps no archive, `minutes` is below 1, or `start` lies outside the archive (older than
// its hours, or after the present by the device context's clock).
IPTVCatchupAddress catchupAddress(const IPTVAccount& account, const IPTVAPIBasicLiveStream& channel, Date start,
                                  std::int64_t minutes, const IPTVAccountInfo& info,
                                  IPTVCatchupForm form = IPTVCatchupForm::path);

// "YYYY-MM-DD:HH-MM" of `start` in `zone` (UTC when null), seconds dropped.
std::string catchupStartText(Date start, const date::time_zone* zone);

}  // namespace vantry
