/*
 * Builds catch-up (archive) playback addresses for playlist entries, and masks logins in stream
 * addresses before they are shown. m3uCatchupAddress picks a convention from the entry's catch-up
 * name, its archive days or its catch-up source. It checks the asked span against the present and
 * the archive length, and shifts it by any catchup-correction hours. It then rewrites the stream
 * address, split by AddressParts, or fills the source template through expandM3UCatchupTemplate,
 * which hands each braced token to expandToken. Error messages show addresses only through
 * errorAddress, which masks them with appendMaskedM3UAddress or cuts them to their origin.
 */
#include "vantry/m3u/catchup.hpp"

#include "baseworks/text.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <vector>

namespace vantry {

namespace {

// Written in place of each masked range; its three bytes are what the reserve in
// appendMaskedM3UAddress counts per range.
constexpr std::string_view mask = "***";

// ASCII letters lower-cased (convention names and query keys are ASCII).
std::string lowered(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = baseworks::asciiLowercased(c);
  return out;
}

using baseworks::equalsIgnoringASCIICase;

// Query keys whose values are masked. The whole key is compared, ignoring ASCII case, so
// "Password" and "API_KEY" match but "username2" does not.
bool isCredentialKey(std::string_view key) {
  static const std::array<std::string_view, 16> keys = {"username", "user",   "password", "pass",    "pwd",
                                                        "passwd",   "token",  "key",      "apikey",  "api_key",
                                                        "auth",     "sig",    "signature", "secret", "login",
                                                        "access_token"};
  return std::any_of(keys.begin(), keys.end(), [&](std::string_view k) { return equalsIgnoringASCIICase(key, k); });
}

// False on an empty view, so an empty segment or one like ".ts" is never a stream id.
bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "1477" or "1477.ts": the stream id segment of an Xtream address.
bool isStreamIdSegment(std::string_view s) {
  const auto dot = s.find('.');
  // The part before the first dot must be digits, and a dot needs something after it: "1477" and
  // "1477.ts" pass, "1477." and "ts.1477" do not.
  return allDigits(s.substr(0, dot)) && (dot == std::string_view::npos || dot + 1 < s.size());
}

// The first of two characters from `from` on: memchr for one, then for the other only up to where
// the first was found. (std::string_view::find_first_of calls memchr on its set once per character,
// which shows when every address of a large playlist is masked.)
std::size_t findEither(std::string_view s, char a, char b, std::size_t from = 0) {
  constexpr auto npos = std::string_view::npos;
  if (from >= s.size()) return npos;
  const char* const start = s.data() + from;
  std::size_t length = s.size() - from;
  std::size_t found = npos;
  // Shortening the length to the first hit makes the second search look only before it, so
  // whichever character comes first wins: in "a/b?c" with '/' and '?' the result is 1, found
  // without scanning past it.
  if (const void* p = std::memchr(start, a, length)) found = length = static_cast<std::size_t>(static_cast<const char*>(p) - start);
  if (const void* p = std::memchr(start, b, length)) found = static_cast<std::size_t>(static_cast<const char*>(p) - start);
  // The hit is counted from `from`, so it is shifted back to a position within the whole view.
  return found == npos ? npos : from + found;
}

// Byte by byte: path segments are a few bytes long, shorter than a call to memchr is worth.
void splitInto(std::string_view s, char separator, std::vector<std::string_view>& out) {
  // Appends to `out` without clearing it. Empty pieces are kept, so n separators give n + 1
  // pieces: "a//b" gives "a", "", "b", and an empty view gives one empty piece; text() relies on
  // this to rebuild the address.
  std::size_t at = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != separator) continue;
    out.push_back(s.substr(at, i - at));
    at = i + 1;
  }
  out.push_back(s.substr(at));
}

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> out;
  splitInto(s, separator, out);
  return out;
}

// An address taken apart just enough to rewrite it: origin, path segments, query, "|" suffix.
struct AddressParts {
  std::string origin;  // "http://host:port" (user information included), empty for a relative address
  bool rooted = false;  // the path starts with "/"
  // Path segments after the leading "/", with empty ones kept so doubled and trailing slashes
  // survive a rebuild.
  std::vector<std::string> segments;
  std::string query;   // with its "?", or empty
  std::string suffix;  // "#..." and "|..." kept as they stand

  static AddressParts of(std::string_view address) {
    AddressParts p;
    const auto bar = address.find('|');
    if (bar != std::string_view::npos) {
      p.suffix = std::string(address.substr(bar));
      address = address.substr(0, bar);
    }
    const auto hash = address.find('#');
    if (hash != std::string_view::npos) {
      p.suffix.insert(0, std::string(address.substr(hash)));
      address = address.substr(0, hash);
    }
    const auto scheme = address.find("://");
    std::size_t pathStart = 0;
    if (scheme != std::string_view::npos && findEither(address, '/', '?') > scheme) {
      pathStart = findEither(address, '/', '?', scheme + 3);
      if (pathStart == std::string_view::npos) pathStart = address.size();
      p.origin = std::string(address.substr(0, pathStart));
    }
    std::string_view rest = address.substr(pathStart);
    const auto q = rest.find('?');
    if (q != std::string_view::npos) {
      p.query = std::string(rest.substr(q));
      rest = rest.substr(0, q);
    }
    p.rooted = !rest.empty() && rest.front() == '/';
    if (p.rooted) rest.remove_prefix(1);
    if (p.rooted || !rest.empty())
      for (auto s : split(rest, '/')) p.segments.emplace_back(s);
    return p;
  }

  // Gives back the address it was made from, byte for byte, until something is changed.
  std::string text() const {
    std::string out = origin;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      // A slash precedes each segment of a rooted path and only separates segments otherwise.
      if (rooted || i > 0) out += '/';
      out += segments[i];
    }
    return out + query + suffix;
  }
};

using CivilTime = DateFields;

CivilTime civil(Date date) { return utcFields(date); }

std::string twoDigits(unsigned v) {
  char buffer[8];
  // Only the last two decimal digits are kept, zero-padded: 7 gives "07" and 2024 gives "24",
  // which the two-letter year form uses.
  std::snprintf(buffer, sizeof buffer, "%02u", v % 100);
  return buffer;
}

std::string yearText(int year) {
  char buffer[16];
  // Padded to at least four digits: 987 gives "0987".
  std::snprintf(buffer, sizeof buffer, "%04d", year);
  return buffer;
}

// Floor rather than truncation, so a fractional time before 1970 rounds down: -0.5 becomes -1.
std::int64_t wholeSeconds(Date date) { return static_cast<std::int64_t>(std::floor(timeIntervalSince1970(date))); }

// FORMAT of "{utc:FORMAT}": the letters Y m d H M S stand for the fields.
std::string formatLetters(std::string_view format, Date date) {
  const CivilTime t = civil(date);
  std::string out;
  for (char c : format) {
    switch (c) {
      case 'Y': out += yearText(t.year); break;
      case 'm': out += twoDigits(t.month); break;
      case 'd': out += twoDigits(t.day); break;
      case 'H': out += twoDigits(t.hour); break;
      case 'M': out += twoDigits(t.minute); break;
      case 'S': out += twoDigits(t.second); break;
      default: out += c;
    }
  }
  return out;
}

// FORMAT of "${(b)FORMAT}": runs of yyyy MM dd HH mm ss (Java's letters).
std::string formatJavaStyle(std::string_view format, Date date) {
  const CivilTime t = civil(date);
  std::string out;
  for (std::size_t i = 0; i < format.size();) {
    const char c = format[i];
    std::size_t run = 1;
    while (i + run < format.size() && format[i + run] == c) ++run;
    switch (c) {
      case 'y': out += run == 2 ? twoDigits(static_cast<unsigned>(t.year)) : yearText(t.year); break;
      case 'M': out += twoDigits(t.month); break;
      case 'd': out += twoDigits(t.day); break;
      case 'H': out += twoDigits(t.hour); break;
      case 'm': out += twoDigits(t.minute); break;
      case 's': out += twoDigits(t.second); break;
      default: out.append(run, c);
    }
    i += run;
  }
  return out;
}

std::optional<std::string> expandToken(std::string_view token, const M3UCatchupTimes& times) {
  // All values are whole seconds: duration is end minus start, and offset is how far the present
  // lies past the start.
  const std::int64_t start = wholeSeconds(times.start), end = wholeSeconds(times.end), now = wholeSeconds(times.now);
  const std::int64_t duration = end - start, offset = now - start;
  auto divided = [](std::int64_t value, std::string_view divider) -> std::optional<std::string> {
    // The divider must be digits only and at most nine of them, so stoll cannot overflow; zero is
    // refused. The quotient is truncated: a duration of 5400 with "duration:60" gives "90".
    if (!allDigits(divider) || divider.size() > 9) return std::nullopt;
    const std::int64_t d = std::stoll(std::string(divider));
    if (d == 0) return std::nullopt;
    return std::to_string(value / d);
  };
  if (token == "utc" || token == "start" || token == "utcstart") return std::to_string(start);
  if (token == "utcend" || token == "end") return std::to_string(end);
  if (token == "lutc" || token == "now" || token == "timestamp") return std::to_string(now);
  if (token == "duration") return std::to_string(duration);
  if (token == "offset") return std::to_string(offset);
  // A single letter formats the start time; any other single character is unknown.
  if (token.size() == 1) {
    const CivilTime t = civil(times.start);
    switch (token[0]) {
      case 'Y': return yearText(t.year);
      case 'm': return twoDigits(t.month);
      case 'd': return twoDigits(t.day);
      case 'H': return twoDigits(t.hour);
      case 'M': return twoDigits(t.minute);
      case 'S': return twoDigits(t.second);
      default: return std::nullopt;
    }
  }
  // "(b)" formats the start and "(e)" the end, with the Java-style letters.
  if (token.rfind("(b)", 0) == 0) return formatJavaStyle(token.substr(3), times.start);
  if (token.rfind("(e)", 0) == 0) return formatJavaStyle(token.substr(3), times.end);
  // What is left must be NAME:ARGUMENT, where the argument is a divider for duration and offset
  // and a letter format for the times.
  const auto colon = token.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view name = token.substr(0, colon), argument = token.substr(colon + 1);
  if (name == "duration") return divided(duration, argument);
  if (name == "offset") return divided(offset, argument);
  if (name == "utc" || name == "start") return formatLetters(argument, times.start);
  if (name == "utcend" || name == "end") return formatLetters(argument, times.end);
  if (name == "lutc" || name == "now" || name == "timestamp") return formatLetters(argument, times.now);
  // Unknown tokens give nothing, and the caller then keeps the token's text as it stands.
  return std::nullopt;
}

// An address as an error may show it: masked, and cut to its origin when masking finds nothing (a
// path or query of an unknown shape may still hold a login).
std::string errorAddress(const std::string& address) {
  // Masking changed something, so the masked form is shown.
  const std::string masked = maskedM3UAddress(address);
  if (masked != address) return masked;
  const AddressParts parts = AddressParts::of(address);
  return parts.origin.empty() ? std::string("(a relative address)") : parts.origin + "/...";
}

// Names a channel in error messages: its title, else its tvg id, else its line in the playlist.
std::string entryName(const M3UEntry& entry) {
  if (!entry.title.empty()) return "\"" + entry.title + "\"";
  if (entry.tvgId) return "\"" + *entry.tvgId + "\"";
  return "at line " + std::to_string(entry.line);
}

// Reads an attribute as hours; the whole text must be one finite number: "1.5" gives 1.5, while
// "2h", "inf" and a missing attribute give nothing. The exceptions stod throws for text without a
// number or out of range also give nothing.
std::optional<double> hours(const M3UAttributes& attributes, std::string_view key) {
  auto value = m3uAttribute(attributes, key);
  if (!value) return std::nullopt;
  try {
    std::size_t used = 0;
    const std::string text(*value);
    double h = std::stod(text, &used);
    if (used != text.size() || !std::isfinite(h)) return std::nullopt;
    return h;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// Works on views of the address and writes straight into the caller's text: the tool masks every
// address of a playlist it prints. What is masked is found first, as byte ranges of the address; the
// text between them is copied whole, and an address with nothing to mask is copied as it stands.
bool appendMaskedM3UAddress(std::string& out, std::string_view address) {
  constexpr auto npos = std::string_view::npos;
  // The "|" and "#" parts are never searched for logins; the final copy after the last range
  // carries them over unchanged.
  const auto cut = findEither(address, '|', '#');
  const std::string_view main = address.substr(0, cut);
  std::string_view origin;
  std::size_t pathStart = 0;
  const auto scheme = main.find("://");
  // The same origin rule as in AddressParts::of.
  if (scheme != npos && findEither(main, '/', '?') > scheme) {
    pathStart = findEither(main, '/', '?', scheme + 3);
    if (pathStart == npos) pathStart = main.size();
    origin = main.substr(0, pathStart);
  }
  std::string_view rest = main.substr(pathStart), query;
  if (const auto q = rest.find('?'); q != npos) {
    query = rest.substr(q);
    rest = rest.substr(0, q);
  }
  const bool rooted = !rest.empty() && rest.front() == '/';
  if (rooted) rest.remove_prefix(1);
  // Both vectors keep their capacity between calls on one thread and are cleared on each call;
  // their views point into `address` and are used only within the call.
  thread_local std::vector<std::string_view> s;
  s.clear();
  if (rooted || !rest.empty()) splitInto(rest, '/', s);

  // The ranges replaced by the mask, in order.
  thread_local std::vector<std::pair<std::size_t, std::size_t>> masked;
  masked.clear();
  // The position of a view inside `address`, valid since every view here is cut from it.
  auto offset = [&](std::string_view part) { return static_cast<std::size_t>(part.data() - address.data()); };

  if (scheme != npos && origin.find('@') != npos) {
    const auto at = origin.rfind('@');
    if (at > scheme) masked.emplace_back(scheme + 3, at);
  }
  std::size_t maskAt = npos;  // the user name segment; the password follows it
  static const std::array<std::string_view, 4> kinds = {"live", "movie", "series", "timeshift"};
  // The first segment naming a kind decides; the search needs at least three segments after it.
  for (std::size_t i = 0; i + 3 < s.size() && maskAt == npos; ++i) {
    for (auto kind : kinds) {
      if (!equalsIgnoringASCIICase(s[i], kind)) continue;
      // KIND/USER/PASS/ID.EXT, or timeshift/USER/PASS/MIN/START/ID.EXT.
      const bool fits = kind == "timeshift" ? i + 5 < s.size() : i + 4 == s.size() && isStreamIdSegment(s.back());
      if (fits) maskAt = i + 1;
      // A kind name that does not fit ends the check of this segment; the following segments are
      // still tried.
      break;
    }
  }
  // ".../USER/PASS/ID": the bare Xtream form. A numbered stream under two other segments is masked
  // the same way: showing too little is the safe mistake.
  if (maskAt == npos && s.size() >= 3 && isStreamIdSegment(s.back())) maskAt = s.size() - 3;
  if (maskAt != npos) {
    for (std::size_t i = maskAt; i <= maskAt + 1; ++i) masked.emplace_back(offset(s[i]), offset(s[i]) + s[i].size());
  }
  // A lone "?" has no pairs. Only non-empty values of credential keys are masked:
  // "?username=a&x=1&password=b" masks "a" and "b".
  if (query.size() > 1) {
    std::string_view pairs = query.substr(1);
    for (;;) {
      const auto amp = pairs.find('&');
      const std::string_view pair = pairs.substr(0, amp);
      const auto eq = pair.find('=');
      if (eq != npos && eq + 1 < pair.size() && isCredentialKey(pair.substr(0, eq)))
        masked.emplace_back(offset(pair) + eq + 1, offset(pair) + pair.size());
      if (amp == npos) break;
      pairs = pairs.substr(amp + 1);
    }
  }

  // Nothing found: the address is copied whole, and false tells the caller that nothing was
  // hidden.
  if (masked.empty()) {
    out.append(address);
    return false;
  }
  out.reserve(out.size() + address.size() + 3 * masked.size());
  std::size_t copied = 0;
  // Ranges were added in address order, user information, then path, then query, so copying can
  // walk forward from the end of the last range.
  for (const auto& [begin, end] : masked) {
    out.append(address.substr(copied, begin - copied)).append(mask);
    copied = end;
  }
  out.append(address.substr(copied));
  return true;
}

std::string maskedM3UAddress(std::string_view address) {
  std::string out;
  appendMaskedM3UAddress(out, address);
  return out;
}

std::ostream& operator<<(std::ostream& out, const M3UPlaybackAddress& address) { return out << address.description(); }

// Names are compared lower-cased, so "Flussonic-HLS" matches; an unknown name gives nothing, which
// m3uCatchupAddress turns into an error.
std::optional<M3UCatchupConvention> m3uCatchupConvention(std::string_view name) {
  const std::string n = lowered(name);
  if (n == "default" || n == "vod") return M3UCatchupConvention::templated;
  if (n == "append") return M3UCatchupConvention::append;
  if (n == "shift" || n == "timeshift") return M3UCatchupConvention::shift;
  if (n == "flussonic" || n == "flussonic-hls" || n == "flussonic-ts" || n == "fs") return M3UCatchupConvention::flussonic;
  if (n == "xc") return M3UCatchupConvention::xc;
  return std::nullopt;
}

// Fills "{TOKEN}" and "${TOKEN}" from the times and copies other text. With a start of 1700000000
// and 90 minutes, "?s={utc}&d={duration:60}" becomes "?s=1700000000&d=90".
std::string expandM3UCatchupTemplate(std::string_view text, const M3UCatchupTimes& times) {
  std::string out;
  out.reserve(text.size() + 32);
  std::size_t i = 0;
  while (i < text.size()) {
    // A "$" counts only when a "{" follows it; otherwise it is plain text.
    const bool dollar = text[i] == '$' && i + 1 < text.size() && text[i + 1] == '{';
    if (text[i] != '{' && !dollar) {
      out += text[i++];
      continue;
    }
    const std::size_t open = dollar ? i + 1 : i;
    // The token ends at the first "}", so "{a{b}" reads the token "a{b".
    const std::size_t close = text.find('}', open);
    if (close == std::string_view::npos) {
      // With an unclosed brace, the rest is copied as it stands.
      out.append(text.substr(i));
      break;
    }
    auto value = expandToken(text.substr(open + 1, close - open - 1), times);
    if (value) {
      out += *value;
    } else {
      // An unknown token is kept whole, "$" and braces included.
      out.append(text.substr(i, close + 1 - i));
    }
    i = close + 1;
  }
  return out;
}

M3UCatchupAddress m3uCatchupAddress(const M3UEntry& entry, const M3UPlaylistHeader& header, Date start,
                                    std::int64_t minutes, Date now, M3UFlussonicForm flussonicForm) {
  const std::string name = entryName(entry);
  // Checked before the convention, so a zero or negative length fails even for a channel without
  // catch-up.
  if (minutes < 1) throw M3UCatchupError("a catch-up lasts at least one minute, not " + std::to_string(minutes));
  std::optional<M3UCatchupConvention> convention;
  // An explicit convention name wins; otherwise positive archive days mean shift, and a catch-up
  // source alone means the template. Without any of these the channel has no catch-up.
  if (entry.catchup) {
    convention = m3uCatchupConvention(*entry.catchup);
    if (!convention)
      throw M3UCatchupError("channel " + name + " names the catch-up convention \"" + *entry.catchup +
                            "\", which is none of default, append, shift, flussonic, xc");
  } else if (entry.catchupDays && *entry.catchupDays > 0) {
    convention = M3UCatchupConvention::shift;
  } else if (entry.catchupSource) {
    convention = M3UCatchupConvention::templated;
  } else {
    throw M3UCatchupError("channel " + name + " has no catch-up");
  }
  if (start > now) throw M3UCatchupError("the catch-up of channel " + name + " starts after the present");
  // Checked only for positive archive days: with 2 days, a start 49 hours before now is refused.
  if (entry.catchupDays && *entry.catchupDays > 0 &&
      timeIntervalSince1970(now) - timeIntervalSince1970(start) > static_cast<double>(*entry.catchupDays) * 86400)
    throw M3UCatchupError("channel " + name + " keeps " + std::to_string(*entry.catchupDays) +
                          " day(s) of archive; the start is older");

  // The entry's hours come before the header's, and a malformed entry value falls back to the
  // header. The correction moves start and end but not now: 1 hour on a 30-minute span from 10:00
  // gives 11:00 to 11:30.
  double correction = 0;
  if (auto h = hours(entry.attributes, "catchup-correction")) correction = *h;
  else if (auto hh = hours(header.attributes, "catchup-correction")) correction = *hh;
  const auto shift = std::chrono::duration<double>(correction * 3600);
  const M3UCatchupTimes times{start + shift, start + shift + std::chrono::duration<double>(minutes * 60.0), now};

  // Parsed once; the convention cases below edit these parts and rebuild the address with text().
  AddressParts stream = AddressParts::of(entry.url);
  // Only the conventions that use the source require it, so a missing or empty source fails only
  // there.
  auto needSource = [&]() -> const std::string& {
    if (!entry.catchupSource || entry.catchupSource->empty())
      throw M3UCatchupError("channel " + name + " has catch-up \"" + entry.catchup.value_or("") +
                            "\" without a catch-up source");
    return *entry.catchupSource;
  };
  std::string url;
  switch (*convention) {
    case M3UCatchupConvention::templated: {
      url = expandM3UCatchupTemplate(needSource(), times);
      break;
    }
    case M3UCatchupConvention::append: {
      const std::string suffix = stream.suffix;
      stream.suffix.clear();
      url = stream.text() + expandM3UCatchupTemplate(needSource(), times) + suffix;
      break;
    }
    case M3UCatchupConvention::shift: {
      // The times go into the query, after "?" or "&" depending on whether the address already has
      // a query.
      stream.query += stream.query.empty() ? "?" : "&";
      stream.query += expandM3UCatchupTemplate("utc={utc}&lutc={lutc}", times);
      url = stream.text();
      break;
    }
    case M3UCatchupConvention::flussonic: {
      // ".../STREAM/index.m3u8" (or mono, video...) and ".../STREAM/mpegts" or ".../STREAM/NAME.ts".
      if (stream.origin.empty() || stream.segments.size() < 2)
        throw M3UCatchupError("channel " + name + ": the address " + errorAddress(entry.url) +
                              " is not a Flussonic stream address (.../STREAM/index.m3u8 or .../STREAM/mpegts)");
      std::string& last = stream.segments.back();
      // A name must precede ".m3u8", so a bare ".m3u8" is neither form.
      const bool hls = last.size() > 5 && last.compare(last.size() - 5, 5, ".m3u8") == 0;
      const bool ts = last == "mpegts" || (last.size() > 3 && last.compare(last.size() - 3, 3, ".ts") == 0);
      if (!hls && !ts)
        throw M3UCatchupError("channel " + name + ": the address " + errorAddress(entry.url) +
                              " is not a Flussonic stream address (.../STREAM/index.m3u8 or .../STREAM/mpegts)");
      const bool relative = flussonicForm == M3UFlussonicForm::relative;
      if (hls) {
        const std::string stem = last.substr(0, last.size() - 5);
        // The absolute form of "index.m3u8" for 60 minutes from 1700000000 becomes
        // "index-1700000000-3600.m3u8".
        last = stem + (relative ? "-timeshift_rel-{offset}" : "-{utc}-{duration}") + ".m3u8";
      } else {
        // A transport stream segment is replaced whole, dropping its own name.
        last = relative ? "timeshift_rel-{offset}.ts" : "archive-{utc}-{duration}.ts";
      }
      // Only the new last segment is expanded, so braces elsewhere in the address stay as they
      // are.
      last = expandM3UCatchupTemplate(last, times);
      url = stream.text();
      break;
    }
    case M3UCatchupConvention::xc: {
      // ".../USER/PASS/ID" or ".../live/USER/PASS/ID.EXT" (a panel may sit below a path).
      auto& s = stream.segments;
      if (stream.origin.empty() || s.size() < 3 || !isStreamIdSegment(s.back()))
        throw M3UCatchupError("channel " + name + ": the address " + errorAddress(entry.url) +
                              " is not an Xtream stream address (HOST/USER/PASS/ID or HOST/live/USER/PASS/ID.EXT)");
      const std::string last = s.back();
      const auto dot = last.find('.');
      const std::string id = last.substr(0, dot);
      // A stream id without an extension gets "ts": "1477" gives "1477.ts" in the result.
      const std::string extension = dot == std::string::npos ? "ts" : last.substr(dot + 1);
      const std::string user = s[s.size() - 3], pass = s[s.size() - 2];
      s.resize(s.size() - 3);
      // One "live" segment above the login is dropped, ignoring case, while any panel path above
      // it stays.
      if (!s.empty() && lowered(s.back()) == "live") s.pop_back();
      for (std::string part : {std::string("timeshift"), user, pass, std::to_string(minutes),
                               expandM3UCatchupTemplate("{Y}-{m}-{d}:{H}-{M}", times), id + "." + extension})
        s.push_back(std::move(part));
      url = stream.text();
      break;
    }
  }
  // The convention used is returned with the address.
  return {M3UPlaybackAddress(std::move(url)), *convention};
}

}  // namespace vantry
