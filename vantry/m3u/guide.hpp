#pragma once
// Programme guides for a playlist: its XMLTV guides read while they stream, kept to the channels its
// entries match, and what is on now and next on an entry.
//
// An entry matches a guide channel by "tvg-id" (the channel's id, exactly, then ignoring case), then
// by "tvg-name" (a display name, then an id, ignoring case), then by the clean name of its title (a
// display name or the clean form of one, ignoring case). "tvg-shift" (hours) moves the guide's times.

#include "netlace/request.hpp"
#include "netlace/response.hpp"
#include "vantry/iptv/epg_index.hpp"
#include "vantry/iptv/xmltv_reader.hpp"
#include "vantry/m3u/playlist_reader.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vantry {

// The keys a playlist's entries are looked up by, gathered once from the entries.
class M3UGuideMatcher {
 public:
  M3UGuideMatcher() = default;
  explicit M3UGuideMatcher(const std::vector<M3UEntry>& entries);
  void add(const M3UEntry& entry);

  // Guide ids kept before any channel element is seen: each "tvg-id" as given and in lower case,
  // each "tvg-name" as given.
  const IPTVGuideChannelSet& ids() const { return ids_; }
  // Whether some entry would match a guide channel of this id and these display names.
  bool wants(std::string_view id, const std::vector<std::string>& displayNames) const;

 private:
  IPTVGuideChannelSet ids_;
  std::unordered_set<std::string> lowerIds_, lowerNames_, lowerCleanNames_;
};

// A guide's "channel" element: its id and display names.
struct M3UGuideChannel {
  std::string id;
  std::vector<std::string> displayNames;
};

// What one guide gave for a playlist: the programmes and channel elements of the matched channels.
struct M3UGuideData {
  IPTVLiveStreamsEPG guide;
  std::vector<M3UGuideChannel> channels;
};

// Reads one XMLTV guide (plain or gzip, by its magic bytes) keeping only what the matcher wants. A
// channel is known to be wanted once its "channel" element or the matcher's ids() say so, so a
// programme listed before its channel element (or in a guide without them) is kept only when its
// id is one of ids().
// Throws the guide reader's errors (EPGDecodingError, netlace::ResponseDecodingError).
class M3UGuideReader final : public netlace::BodySink {
 public:
  using ResultType = M3UGuideData;
  // `wanted` (optional) is shared by the guides of one playlist read one after another: a channel
  // that one guide's "channel" element matched is kept from the guides read after it too.
  explicit M3UGuideReader(std::shared_ptr<const M3UGuideMatcher> matcher,
                          std::shared_ptr<IPTVGuideChannelSet> wanted = nullptr);
  ~M3UGuideReader() override;

  void write(std::string_view chunk) override;
  void finish() override;
  ResultType takeResult();

 private:
  class ChannelSink;
  void feedXML(std::string_view xml);

  std::shared_ptr<const M3UGuideMatcher> matcher_;
  std::shared_ptr<IPTVGuideChannelSet> wanted_;
  std::unique_ptr<ChannelSink> channels_;
  std::unique_ptr<XMLTVGuideSink> programmes_;
  netlace::MaybeGzipStream decoder_;  // gzip guides are inflated on the way
};

void readM3UGuideFile(const std::string& path, M3UGuideReader& reader);

// A guide at an http(s) address, read while it downloads.
class M3UGuideRequest final : public netlace::NetworkRequest,
                              public netlace::StreamConstructibleResponse<M3UGuideReader> {
 public:
  M3UGuideRequest(std::string address, std::shared_ptr<const M3UGuideMatcher> matcher,
                  std::shared_ptr<IPTVGuideChannelSet> wanted = nullptr)
      : address_(std::move(address)), matcher_(std::move(matcher)), wanted_(std::move(wanted)) {}
  std::string urlBase() const override { return address_; }
  std::string urlPath() const override { return ""; }
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::GET; }
  int retryLimit() const override { return 2; }
  bool retryOnTimeoutFailure() const override { return true; }
  std::optional<std::size_t> maxResponseBytes() const override { return std::size_t{8} << 30; }
  std::shared_ptr<netlace::BodySink> makeBodySink() const { return std::make_shared<M3UGuideReader>(matcher_, wanted_); }

 private:
  std::string address_;
  std::shared_ptr<const M3UGuideMatcher> matcher_;
  std::shared_ptr<IPTVGuideChannelSet> wanted_;
};

enum class M3UGuideMatchKind { tvgId, tvgName, cleanName };
std::string_view rawValue(M3UGuideMatchKind kind);

struct M3UGuideMatch {
  std::string channel;  // the guide's channel id
  M3UGuideMatchKind by;
};

struct M3UNowAndNext {
  std::optional<M3UGuideMatch> match;
  // Times moved by the entry's "tvg-shift".
  std::optional<IPTVLiveStreamChannelEPGProgramme> now, next;
};

class M3UGuide {
 public:
  // Merges the guides (programmes of a channel found in several guides are all kept).
  explicit M3UGuide(std::vector<M3UGuideData> guides);

  std::optional<M3UGuideMatch> match(const M3UEntry& entry) const;
  M3UNowAndNext nowAndNext(const M3UEntry& entry, Date instant) const;
  std::size_t programmeCount() const { return index_.guide().programmes.size(); }

 private:
  std::optional<std::string> byLowerId(const std::string& lower) const;
  std::unordered_map<std::string, std::string> lowerIds_, lowerDisplayNames_, lowerCleanDisplayNames_;
  IPTVGuideIndex index_;
};

}  // namespace vantry
