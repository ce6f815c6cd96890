#include "vantry/m3u/playlist_reader.hpp"

#include "baseworks/text.hpp"
#include "baseworks/utf8.hpp"

#include "netlace/gzip.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace vantry {

namespace {

constexpr bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

using baseworks::equalsIgnoringASCIICase;

// Sets a string that may hold room from an earlier entry: cheaper than assign(), which allows for
// the source overlapping the string.
void overwrite(std::string& s, std::string_view value) {
  s.clear();
  s.append(value);
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringASCIICase(text.substr(0, prefix.size()), prefix);
}

std::optional<double> number(std::string_view text) {
  text = trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // A whole number of a few digits, as nearly every duration is written ("-1", "0"), is exact as a
  // double and needs no general parse.
  std::string_view digits = text.substr(!text.empty() && text.front() == '-' ? 1 : 0);
  if (!digits.empty() && digits.size() <= 9 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::int64_t whole = 0;
    for (char c : digits) whole = whole * 10 + (c - '0');
    const auto value = static_cast<double>(whole);
    return digits.size() < text.size() ? -value : value;
  }
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> integer(std::string_view text) {
  text = trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// key="value", key='value' and bare key=value pairs separated by blanks; with `title`, the text after
// the first comma outside quotes ends the attributes. A quote left open runs to the end of the line;
// words without "=" and stray quotes are passed over (so a value whose closing quote was lost takes
// the next attribute's key with it, and the attributes after that still read).
// `out` gets views into `s`.
void parseAttributes(std::string_view s, std::vector<std::pair<std::string_view, std::string_view>>& out, std::string* title) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  // One table look-up per byte of a key, the longest scan here.
  static constexpr auto keyEnds = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {' ', '\t', '\f', '\v', ',', '=', '"', '\''}) t[c] = true;
    return t;
  }();
  auto isKeyEnd = [](char c) { return keyEnds[static_cast<unsigned char>(c)]; };
  while (i < n) {
    while (i < n && isBlank(s[i])) ++i;
    if (i >= n) break;
    if (s[i] == ',') {
      if (title) {
        overwrite(*title, trimmed(s.substr(i + 1)));
        return;
      }
      ++i;
      continue;
    }
    const std::size_t keyStart = i;
    while (i < n && !isKeyEnd(s[i])) ++i;
    std::string_view key = s.substr(keyStart, i - keyStart);
    if (i < n && s[i] == '=') {
      ++i;
      std::string_view value;
      if (i < n && (s[i] == '"' || s[i] == '\'')) {
        const char quote = s[i++];
        std::size_t close = s.find(quote, i);
        if (close == std::string_view::npos) close = n;
        value = s.substr(i, close - i);
        i = close < n ? close + 1 : n;
      } else {
        const std::size_t valueStart = i;
        while (i < n && !isBlank(s[i]) && s[i] != ',') ++i;
        value = s.substr(valueStart, i - valueStart);
      }
      if (!key.empty()) out.emplace_back(key, value);
    } else if (key.empty()) {
      ++i;
    }
  }
}

}  // namespace

std::optional<std::string_view> m3uAttribute(const M3UAttributes& attributes, std::string_view key) {
  for (const auto& a : attributes)
    if (equalsIgnoringASCIICase(a.key, key)) return std::string_view(a.value);
  return std::nullopt;
}

const ChannelInformation& M3UEntry::channel() const {
  if (!channel_) {
    static const ChannelInformation empty("");
    return empty;
  }
  return *channel_;
}

// ---------------------------------------------------------------------------------------------

M3UPlaylistReader::M3UPlaylistReader() : decoder_([this](std::string_view text) { feedText(text); }) {}
M3UPlaylistReader::M3UPlaylistReader(EntryHandler handler) : M3UPlaylistReader() { handler_ = std::move(handler); }
M3UPlaylistReader::~M3UPlaylistReader() = default;

void M3UPlaylistReader::write(std::string_view chunk) {
  bytesReceived_ += chunk.size();
  writeChunk(chunk);
}

void M3UPlaylistReader::writeChunk(std::string_view chunk) {
  try {
    decoder_.write(chunk);
  } catch (const netlace::GzipDataError& e) {
    // What inflated before the fault was read first, so the error names the same line however the
    // bytes were cut into chunks.
    throw M3UReadError(M3UReadError::Kind::gzip, lineNumber_ + 1, std::string("the playlist's gzip data is corrupt: ") + e.what());
  }
}

void M3UPlaylistReader::feedText(std::string_view text) {
  textBytes_ += text.size();
  const char* const base = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::size_t nextCR = 0;  // where the next CR is (n: none), once sought
  bool crSought = false;
  // The chunk's text up to its last LF is checked as UTF-8 once, rather than line by line: the lines
  // are cut at ASCII bytes, so when the whole is valid each of them is. (Otherwise every line is
  // checked, and the bad ones repaired, on its own.)
  std::size_t validEnd = 0;
  if (const std::size_t lastLF = text.rfind('\n'); lastLF != std::string_view::npos && baseworks::isValidUTF8(text.substr(0, lastLF)))
    validEnd = lastLF;
  auto tooLong = [&] {
    throw M3UReadError(M3UReadError::Kind::lineTooLong, lineNumber_ + 1,
                       "line " + std::to_string(lineNumber_ + 1) + " of the playlist is longer than " +
                           std::to_string(maxLineBytes) + " bytes");
  };
  while (i < n) {
    if (lastWasCR_) {
      lastWasCR_ = false;
      if (base[i] == '\n') {
        ++i;
        continue;
      }
    }
    const char* nl = static_cast<const char*>(std::memchr(base + i, '\n', n - i));
    const std::size_t end = nl ? static_cast<std::size_t>(nl - base) : n;
    // The next CR is looked for once and kept: most playlists hold none, and then each line is
    // read once rather than twice.
    if (!crSought || nextCR < i) {
      crSought = true;
      const void* found = std::memchr(base + i, '\r', n - i);
      nextCR = found ? static_cast<std::size_t>(static_cast<const char*>(found) - base) : n;
    }
    const char* cr = nextCR < end ? base + nextCR : nullptr;
    std::size_t lineEnd, next;
    if (cr) {
      lineEnd = static_cast<std::size_t>(cr - base);
      if (nl && lineEnd + 1 == end) {
        next = end + 1;  // CRLF
      } else {
        next = lineEnd + 1;  // a lone CR, or one whose LF may start the next chunk
        if (next == n) lastWasCR_ = true;
      }
    } else if (nl) {
      lineEnd = end;
      next = end + 1;
    } else {
      // The line goes on in the next chunk.
      if (partial_.size() + (n - i) > maxLineBytes) tooLong();
      partial_.append(base + i, n - i);
      return;
    }
    std::string_view piece(base + i, lineEnd - i);
    if (!partial_.empty()) {
      if (partial_.size() + piece.size() > maxLineBytes) tooLong();
      partial_.append(piece);
      line(partial_, false);
      partial_.clear();
    } else {
      if (piece.size() > maxLineBytes) tooLong();
      line(piece, lineEnd <= validEnd);
    }
    i = next;
  }
}

void M3UPlaylistReader::finish() {
  try {
    decoder_.finish();
  } catch (const netlace::GzipDataError&) {
    throw M3UReadError(M3UReadError::Kind::gzip, lineNumber_ + 1, "the playlist's gzip data is truncated");
  }
  if (!partial_.empty()) {
    std::string last;
    last.swap(partial_);
    line(last, false);
  }
  if (entryOpen_) {
    ++unfinishedEntries_;
    entryOpen_ = false;
  }
  announceHeader();
}

M3UPlaylist M3UPlaylistReader::takeResult() { return std::move(result_); }

void M3UPlaylistReader::line(std::string_view raw, bool knownValid) {
  ++lineNumber_;
  std::string repaired;
  if (!knownValid && !baseworks::isValidUTF8(raw)) {
    repaired = baseworks::repairedUTF8(raw);
    raw = repaired;
    ++repairedLines_;
  }
  if (lineNumber_ == 1 && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
  std::string_view text = trimmed(raw);
  if (text.empty()) return;
  const bool first = !sawContent_;
  sawContent_ = true;
  if (text.front() != '#') {
    if (first && (text.front() == '<' || text.front() == '{')) {
      std::string start = baseworks::repairedUTF8(text.substr(0, 40));
      throw M3UReadError(M3UReadError::Kind::notAPlaylist, lineNumber_,
                         "this is not an M3U playlist: line " + std::to_string(lineNumber_) + " starts with \"" + start + "\"");
    }
    return addressLine(text);
  }
  if (startsWithIgnoringCase(text, "#EXTINF:")) return entryLine(text.substr(8));
  if (startsWithIgnoringCase(text, "#EXTM3U") && (text.size() == 7 || isBlank(text[7]))) return headerLine(text.substr(7));
  auto option = [&](std::string_view rest) {
    rest = trimmed(rest);
    const std::size_t eq = rest.find('=');
    const std::string_view key = eq == std::string_view::npos ? rest : trimmed(rest.substr(0, eq));
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : trimmed(rest.substr(eq + 1));
    if (spareOptions_.empty()) {
      entry_.options.emplace_back(std::string(key), std::string(value));
    } else {
      auto& o = entry_.options.emplace_back(std::move(spareOptions_.back()));
      spareOptions_.pop_back();
      overwrite(o.first, key);
      overwrite(o.second, value);
    }
  };
  if (startsWithIgnoringCase(text, "#EXTVLCOPT:")) return option(text.substr(11));
  if (startsWithIgnoringCase(text, "#KODIPROP:")) return option(text.substr(10));
  if (startsWithIgnoringCase(text, "#EXTGRP:")) {
    extgrp_.assign(trimmed(text.substr(8)));
    hasExtgrp_ = true;
    return;
  }
  if (startsWithIgnoringCase(text, "#EXT-X-TARGETDURATION") || startsWithIgnoringCase(text, "#EXT-X-STREAM-INF")) {
    throw M3UReadError(M3UReadError::Kind::mediaPlaylist, lineNumber_,
                       "this is an HLS stream playlist, not a channel list (line " + std::to_string(lineNumber_) + ": " +
                           std::string(text.substr(0, text.find(':'))) + ")");
  }
  // Other tags (#EXT-X-..., #PLAYLIST, comments) say nothing a channel list needs.
}

void M3UPlaylistReader::headerLine(std::string_view rest) {
  attributeViews_.clear();
  parseAttributes(rest, attributeViews_, nullptr);
  header_.present = true;
  for (const auto& [key, value] : attributeViews_) {
    M3UAttribute a{std::string(key), std::string(value)};
    const bool known = m3uAttribute(header_.attributes, a.key).has_value();
    if (equalsIgnoringASCIICase(a.key, "url-tvg") || equalsIgnoringASCIICase(a.key, "x-tvg-url")) {
      std::string_view list = a.value;
      while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view one = trimmed(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        // An address holds no blanks; what follows one is a neighbour run into it by a lost quote.
        one = one.substr(0, std::find_if(one.begin(), one.end(), isBlank) - one.begin());
        if (!one.empty() && std::find(header_.guideAddresses.begin(), header_.guideAddresses.end(), one) ==
                                header_.guideAddresses.end())
          header_.guideAddresses.emplace_back(one);
      }
    } else if (!known) {
      if (equalsIgnoringASCIICase(a.key, "tvg-shift")) header_.tvgShift = number(a.value);
      else if (equalsIgnoringASCIICase(a.key, "catchup")) header_.catchup = a.value;
      else if (equalsIgnoringASCIICase(a.key, "catchup-days")) header_.catchupDays = integer(a.value);
      else if (equalsIgnoringASCIICase(a.key, "catchup-source")) header_.catchupSource = a.value;
    }
    if (!known) header_.attributes.push_back(std::move(a));
  }
}

void M3UPlaylistReader::announceHeader() {
  if (headerAnnounced_) return;
  headerAnnounced_ = true;
  if (headerHandler_) headerHandler_(header_);
}

void M3UPlaylistReader::entryLine(std::string_view rest) {
  announceHeader();
  if (entryOpen_) {
    // Players drop an entry whose address never came; so do we, counting it.
    ++unfinishedEntries_;
    recycleEntry();
    hasExtgrp_ = false;
  }
  entryOpen_ = true;
  std::size_t i = 0;
  while (i < rest.size() && isBlank(rest[i])) ++i;
  std::size_t durationEnd = i;
  while (durationEnd < rest.size() && !isBlank(rest[durationEnd]) && rest[durationEnd] != ',') ++durationEnd;
  entry_.duration = number(rest.substr(i, durationEnd - i));
  // Gathered as views first, so that the entry's list is allocated once at its size: a playlist kept
  // whole holds one list per entry.
  attributeViews_.clear();
  parseAttributes(rest.substr(durationEnd), attributeViews_, &entry_.title);
  // The last entry's list, when the handler left it, is written over in place.
  auto& attributes = entry_.attributes;
  if (attributes.empty()) attributes.swap(lastAttributes_);
  const std::size_t count = attributeViews_.size();
  while (attributes.size() > count) {
    spareAttributes_.push_back(std::move(attributes.back()));
    attributes.pop_back();
  }
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    overwrite(attributes[i].key, attributeViews_[i].first);
    overwrite(attributes[i].value, attributeViews_[i].second);
  }
  if (attributes.size() == count) return;
  attributes.reserve(count);
  for (std::size_t i = attributes.size(); i < count; ++i) {
    const auto& [key, value] = attributeViews_[i];
    if (spareAttributes_.empty()) {
      attributes.push_back({std::string(key), std::string(value)});
      continue;
    }
    M3UAttribute& a = attributes.emplace_back(std::move(spareAttributes_.back()));
    spareAttributes_.pop_back();
    overwrite(a.key, key);
    overwrite(a.value, value);
  }
}

// Sets a field not set yet, in the string the same field had in the previous entry when the handler
// left it.
void M3UPlaylistReader::setField(std::optional<std::string>& field, std::size_t slot, std::string_view value) {
  if (field) return;
  overwrite(field.emplace(std::move(spareFields_[slot])), value);
}

// Clears the entry for the next one, keeping the room of what the handler did not take.
void M3UPlaylistReader::recycleEntry() {
  M3UEntry& e = entry_;
  e.title.clear();
  e.url.clear();
  e.duration.reset();
  e.catchupDays.reset();
  e.tvgShift.reset();
  e.line = 0;
  std::optional<std::string>* fields[] = {&e.tvgId, &e.tvgName, &e.tvgLogo, &e.tvgChno, &e.group, &e.catchup, &e.catchupSource};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    if (!*fields[i]) continue;
    if ((*fields[i])->capacity() > spareFields_[i].capacity()) spareFields_[i] = std::move(**fields[i]);
    fields[i]->reset();
  }
  if (lastAttributes_.empty()) lastAttributes_.swap(e.attributes);
  e.attributes.clear();
  for (auto& o : e.options) spareOptions_.push_back(std::move(o));
  e.options.clear();
  e.channel_.reset();
}

void M3UPlaylistReader::addressLine(std::string_view text) {
  announceHeader();
  M3UEntry& e = entry_;
  overwrite(e.url, text);
  e.line = lineNumber_;
  std::optional<std::string_view> timeshift, days;
  for (const auto& a : e.attributes) {
    const std::string& k = a.key;
    auto set = [&](std::optional<std::string>& field, std::size_t slot) { setField(field, slot, a.value); };
    // By length first: every attribute of every entry comes through here.
    switch (k.size()) {
      case 6:
        if (equalsIgnoringASCIICase(k, "tvg-id")) set(e.tvgId, 0);
        break;
      case 7:
        if (equalsIgnoringASCIICase(k, "catchup")) set(e.catchup, 5);
        break;
      case 8:
        if (equalsIgnoringASCIICase(k, "tvg-name")) set(e.tvgName, 1);
        else if (equalsIgnoringASCIICase(k, "tvg-logo")) set(e.tvgLogo, 2);
        else if (equalsIgnoringASCIICase(k, "tvg-chno")) set(e.tvgChno, 3);
        break;
      case 9:
        if (equalsIgnoringASCIICase(k, "timeshift")) {
          if (!timeshift) timeshift = a.value;
        } else if (equalsIgnoringASCIICase(k, "tvg-shift")) {
          if (!e.tvgShift) e.tvgShift = number(a.value);
        }
        break;
      case 11:
        if (equalsIgnoringASCIICase(k, "group-title")) set(e.group, 4);
        break;
      case 12:
        if (equalsIgnoringASCIICase(k, "catchup-days") && !days) days = a.value;
        break;
      case 14:
        if (equalsIgnoringASCIICase(k, "catchup-source")) set(e.catchupSource, 6);
        break;
      default:
        break;
    }
  }
  if (hasExtgrp_) setField(e.group, 4, extgrp_);
  if (days) e.catchupDays = integer(*days);
  if (!e.catchupDays && timeshift) e.catchupDays = integer(*timeshift);
  if (!e.catchupDays) e.catchupDays = header_.catchupDays;
  if (header_.catchup) setField(e.catchup, 5, *header_.catchup);
  if (header_.catchupSource) setField(e.catchupSource, 6, *header_.catchupSource);
  if (!e.tvgShift) e.tvgShift = header_.tvgShift;
  // The last entry's channel object, when the handler kept no copy of the entry, serves again.
  if (spareChannel_ && spareChannel_.use_count() == 1) {
    std::atomic_thread_fence(std::memory_order_acquire);  // after whatever its last other holder did
    spareChannel_->reset(e.title);
  } else {
    spareChannel_ = std::make_shared<ChannelInformation>(e.title);
  }
  e.channel_ = spareChannel_;

  ++entryCount_;
  if (handler_) {
    handler_(std::move(e));
  } else {
    result_.entries.push_back(std::move(e));
  }
  recycleEntry();
  entryOpen_ = false;
  hasExtgrp_ = false;
}

// ---------------------------------------------------------------------------------------------

void readM3UFile(const std::string& path, M3UPlaylistReader& reader) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) throw std::runtime_error("cannot open the playlist file \"" + path + "\": " + std::strerror(errno));
  std::vector<char> buffer(1 << 20);
  for (;;) {
    std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (n > 0) reader.write(std::string_view(buffer.data(), n));
    if (n < buffer.size()) {
      if (std::ferror(file.get()))
        throw std::runtime_error("cannot read the playlist file \"" + path + "\": " + std::strerror(errno));
      break;
    }
  }
  reader.finish();
}

M3UPlaylist readM3UFile(const std::string& path) {
  M3UPlaylistReader reader;
  readM3UFile(path, reader);
  return reader.takeResult();
}

std::shared_ptr<netlace::BodySink> M3UPlaylistRequest::makeBodySink() const {
  auto reader = handler_ ? std::make_shared<M3UPlaylistReader>(handler_) : std::make_shared<M3UPlaylistReader>();
  if (headerHandler_) reader->setHeaderHandler(headerHandler_);
  return reader;
}

}  // namespace vantry
