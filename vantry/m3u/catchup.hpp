#pragma once
// Catch-up (archive) addresses of playlist entries, in the conventions players read from the
// "catchup" attribute, and the masking of credentials in playlist addresses.

#include "vantry/foundation/date.hpp"
#include "vantry/m3u/playlist_reader.hpp"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantry {

// The address with credentials replaced by "***": user information, the user name and password
// segments of Xtream-style paths ("live/USER/PASS/ID.ts", ".../USER/PASS/ID" with a numeric ID,
// "timeshift/USER/PASS/..."),
// and query values of credential keys (username, password, token, key, auth, signature...).
std::string maskedM3UAddress(std::string_view address);
// The same appended to `out`; whether anything was hidden (otherwise the address is appended as is).
bool appendMaskedM3UAddress(std::string& out, std::string_view address);

// A playback address from a playlist. Printing it (operator<<, description()) masks credentials.
class M3UPlaybackAddress {
 public:
  explicit M3UPlaybackAddress(std::string url) : url_(std::move(url)), masked_(maskedM3UAddress(url_)) {}
  // The real address: hand it to the player, never to a log.
  const std::string& url() const { return url_; }
  const std::string& description() const { return masked_; }
  bool operator==(const M3UPlaybackAddress& other) const { return url_ == other.url_; }

 private:
  std::string url_;
  std::string masked_;
};

std::ostream& operator<<(std::ostream& out, const M3UPlaybackAddress& address);

enum class M3UCatchupConvention {
  templated,  // "default" (and "vod"): the catch-up source is the whole address
  append,     // the catch-up source is appended to the stream address
  shift,      // "?utc={utc}&lutc={lutc}" appended ("shift", "timeshift")
  flussonic,  // "flussonic", "flussonic-hls", "flussonic-ts", "fs": the archive in the stream's path
  xc,         // an Xtream address rewritten to "timeshift/USER/PASS/MIN/YYYY-MM-DD:HH-MM/ID.EXT"
};
// Absent for a name no player uses.
std::optional<M3UCatchupConvention> m3uCatchupConvention(std::string_view name);

// Flussonic archive forms: by range ("index-START-DURATION.m3u8", "archive-START-DURATION.ts") or
// relative to the present ("index-timeshift_rel-OFFSET.m3u8", "timeshift_rel-OFFSET.ts").
enum class M3UFlussonicForm { range, relative };

// The instants a template is filled from (seconds since 1970 in the tokens).
struct M3UCatchupTimes {
  Date start;
  Date end;
  Date now;
};

// Fills a catch-up template. Tokens: {utc} {start} ${start} (start), {utcend} {end} ${end} (end),
// {lutc} {now} {timestamp} ${now} ${timestamp} (the present), {duration} ${duration} (seconds),
// {duration:N} (seconds divided by N), {offset} ${offset} (seconds from start to the present, also
// {offset:N}), {Y} {m} {d} {H} {M} {S} (the start's fields in UTC), {utc:FORMAT} {utcend:FORMAT}
// {lutc:FORMAT} {start:FORMAT} {end:FORMAT} (FORMAT's letters Y m d H M S replaced by fields in UTC),
// ${(b)FORMAT} ${(e)FORMAT} (start, end; FORMAT's yyyy MM dd HH mm ss in UTC). Anything else is
// copied as it stands. Never fails.
std::string expandM3UCatchupTemplate(std::string_view text, const M3UCatchupTimes& times);

// A catch-up that cannot be asked for; the message names what was wrong (addresses masked).
class M3UCatchupError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct M3UCatchupAddress {
  M3UPlaybackAddress address;
  M3UCatchupConvention convention;
};

// The address of `minutes` of the entry's archive from `start`, `now` being the present. The
// convention is the entry's "catchup" (header default included); without one, an entry with
// catchup days (or "timeshift") uses shift and one with a catch-up source the template.
// "catchup-correction" (hours, entry or header) moves the instants written. A "|" suffix of the
// stream address (headers for the player) stays at the end. Throws M3UCatchupError when the entry
// has no catch-up, `minutes` is below 1, `start` lies in the future or before its catchup days,
// the convention needs a catch-up source the entry lacks, or its address does not have the shape
// the convention rewrites.
M3UCatchupAddress m3uCatchupAddress(const M3UEntry& entry, const M3UPlaylistHeader& header, Date start,
                                    std::int64_t minutes, Date now,
                                    M3UFlussonicForm flussonicForm = M3UFlussonicForm::range);

}  // namespace vantry
