#pragma once
// Extended M3U playlists read while they stream in: bytes are pushed chunk by chunk (gzip data, known
// by its magic bytes, is inflated on the way), complete lines are read as they appear and each entry
// is handed over as soon as its address line arrives. Memory stays at one line plus one entry,
// whatever the size of the playlist; what the caller keeps is its own.

#include "netlace/gzip.hpp"
#include "netlace/request.hpp"
#include "netlace/response.hpp"
#include "vantry/iptv/channel_information.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantry {

// A key and its value exactly as the playlist wrote them (quotes removed).
struct M3UAttribute {
  std::string key;
  std::string value;
  bool operator==(const M3UAttribute&) const = default;
};
using M3UAttributes = std::vector<M3UAttribute>;

// The value of the first attribute whose key matches without regard to letter case.
std::optional<std::string_view> m3uAttribute(const M3UAttributes& attributes, std::string_view key);

// The "#EXTM3U" line: playlist-wide settings, defaults for every entry.
struct M3UPlaylistHeader {
  bool present = false;       // an "#EXTM3U" line was read
  M3UAttributes attributes;   // as given (a later "#EXTM3U" line adds its new keys)
  // "url-tvg" and "x-tvg-url", each possibly a comma-separated list, in order, without repeats.
  std::vector<std::string> guideAddresses;
  std::optional<double> tvgShift;  // hours
  std::optional<std::string> catchup;
  std::optional<std::int64_t> catchupDays;
  std::optional<std::string> catchupSource;
};

// One channel (or film, radio station...) of a playlist.
class M3UEntry {
 public:
  std::string title;                  // after the first comma outside quotes, as given
  std::optional<double> duration;     // "#EXTINF:<duration>", usually -1 or 0
  M3UAttributes attributes;           // every attribute of the "#EXTINF" line, as given
  // "#EXTVLCOPT:key=value" and "#KODIPROP:key=value" lines of the entry, in order.
  std::vector<std::pair<std::string, std::string>> options;
  std::optional<std::string> tvgId, tvgName, tvgLogo, tvgChno;
  std::optional<std::string> group;   // "group-title", else the entry's "#EXTGRP:"
  // The header's defaults apply where the entry has none. "timeshift" stands in for catchup-days.
  std::optional<std::string> catchup;
  std::optional<std::int64_t> catchupDays;
  std::optional<std::string> catchupSource;
  std::optional<double> tvgShift;     // hours, the entry's or the header's
  std::string url;                    // the address line as given (a "|" suffix kept)
  std::size_t line = 0;               // line number of the address line, from 1

  // The title through the channel-name parser (quality, tokens, clean name), parsed on first read
  // (safe from several threads). Empty for an entry not made by the reader.
  const ChannelInformation& channel() const;

 private:
  friend class M3UPlaylistReader;
  std::shared_ptr<const ChannelInformation> channel_;  // shared by copies of the entry
};

struct M3UPlaylist {
  M3UPlaylistHeader header;
  std::vector<M3UEntry> entries;
};

// Input that is not a channel list, or a line that cannot be read. The message names the line.
class M3UReadError : public std::runtime_error {
 public:
  enum class Kind { notAPlaylist, mediaPlaylist, lineTooLong, gzip };
  M3UReadError(Kind kind, std::size_t line, const std::string& message)
      : std::runtime_error(message), kind_(kind), line_(line) {}
  Kind kind() const noexcept { return kind_; }
  std::size_t line() const noexcept { return line_; }

 private:
  Kind kind_;
  std::size_t line_;
};

class M3UPlaylistReader final : public netlace::BodySink {
 public:
  using ResultType = M3UPlaylist;
  using EntryHandler = std::function<void(M3UEntry&&)>;
  using HeaderHandler = std::function<void(const M3UPlaylistHeader&)>;

  // The longest line a playlist may hold; a longer one ends the read.
  static constexpr std::size_t maxLineBytes = std::size_t{1} << 20;

  // Gathers the entries into the result.
  M3UPlaylistReader();
  // Hands each entry to `handler` as soon as it is read and keeps none.
  explicit M3UPlaylistReader(EntryHandler handler);
  ~M3UPlaylistReader() override;
  M3UPlaylistReader(const M3UPlaylistReader&) = delete;
  M3UPlaylistReader& operator=(const M3UPlaylistReader&) = delete;

  // Called once the header is known (before the first entry), or at the end for a playlist without.
  void setHeaderHandler(HeaderHandler handler) { headerHandler_ = std::move(handler); }

  // Throw M3UReadError.
  void write(std::string_view chunk) override;
  void finish() override;
  ResultType takeResult();

  const M3UPlaylistHeader& header() const { return header_; }
  std::uint64_t bytesReceived() const { return bytesReceived_; }
  std::uint64_t textBytes() const { return textBytes_; }   // after inflating
  std::size_t entryCount() const { return entryCount_; }
  // "#EXTINF" lines that no address followed (another "#EXTINF" or the end came first).
  std::size_t unfinishedEntryCount() const { return unfinishedEntries_; }
  // Lines in which invalid UTF-8 was replaced by U+FFFD.
  std::size_t repairedLineCount() const { return repairedLines_; }

 private:
  void writeChunk(std::string_view chunk);
  void feedText(std::string_view text);
  void line(std::string_view text, bool knownValid);
  void headerLine(std::string_view rest);
  void entryLine(std::string_view rest);
  void addressLine(std::string_view text);
  void announceHeader();
  void setField(std::optional<std::string>& field, std::size_t slot, std::string_view value);
  void recycleEntry();

  EntryHandler handler_;
  HeaderHandler headerHandler_;
  M3UPlaylist result_;
  M3UPlaylistHeader& header_ = result_.header;
  M3UEntry entry_;
  bool entryOpen_ = false;      // an "#EXTINF" awaits its address
  bool headerAnnounced_ = false;
  bool sawContent_ = false;     // a non-blank line was read
  std::string extgrp_;
  bool hasExtgrp_ = false;
  std::vector<std::pair<std::string_view, std::string_view>> attributeViews_;  // of the line being read
  // What the handler left of the last entry, reused by the next so that a handler that keeps
  // nothing costs no allocation per entry: the strings of the optional fields (by field), and
  // the list of attributes, and attributes and options whose strings keep their room.
  std::string spareFields_[7];
  std::vector<M3UAttribute> lastAttributes_;
  std::vector<M3UAttribute> spareAttributes_;
  std::vector<std::pair<std::string, std::string>> spareOptions_;
  std::shared_ptr<ChannelInformation> spareChannel_;  // also held by the entry until it is handed

  std::string partial_;         // a line cut by the end of a chunk
  bool lastWasCR_ = false;      // a "\n" right after it ends nothing
  std::size_t lineNumber_ = 0;
  std::size_t entryCount_ = 0;
  std::size_t unfinishedEntries_ = 0;
  std::size_t repairedLines_ = 0;
  std::uint64_t bytesReceived_ = 0;
  std::uint64_t textBytes_ = 0;

  netlace::MaybeGzipStream decoder_;  // gzip playlists are inflated on the way
};

// Reads a playlist file, plain or gzip, through the same reader. Throws std::runtime_error naming
// the path when the file cannot be read, and the reader's errors otherwise.
void readM3UFile(const std::string& path, M3UPlaylistReader& reader);
M3UPlaylist readM3UFile(const std::string& path);

// A playlist at an http(s) address, read while it downloads. An address with credentials in it
// (an Xtream panel's "get.php?username=..&password=..") appears redacted in every error.
class M3UPlaylistRequest final : public netlace::NetworkRequest,
                                 public netlace::StreamConstructibleResponse<M3UPlaylistReader> {
 public:
  // Gathers the entries into the result.
  explicit M3UPlaylistRequest(std::string address) : address_(std::move(address)) {}
  // Hands each entry to `handler` while the playlist downloads (on the transfer thread); the result
  // then holds the header only. A failed transfer is not tried again, so no entry is handed twice.
  M3UPlaylistRequest(std::string address, M3UPlaylistReader::EntryHandler handler,
                     M3UPlaylistReader::HeaderHandler headerHandler = {})
      : address_(std::move(address)), handler_(std::move(handler)), headerHandler_(std::move(headerHandler)) {}

  std::string urlBase() const override { return address_; }
  std::string urlPath() const override { return ""; }
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::GET; }
  int retryLimit() const override { return handler_ ? 0 : 2; }
  bool retryOnTimeoutFailure() const override { return !handler_; }
  // Streamed: the cap only ends a runaway transfer.
  std::optional<std::size_t> maxResponseBytes() const override { return std::size_t{4} << 30; }

  std::shared_ptr<netlace::BodySink> makeBodySink() const;

 private:
  std::string address_;
  M3UPlaylistReader::EntryHandler handler_;
  M3UPlaylistReader::HeaderHandler headerHandler_;
};

}  // namespace vantry
