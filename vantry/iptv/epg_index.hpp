#pragma once
// A look-up over a guide: for a channel and an instant, the programme on then and the one after it.
// Built once from a guide (a filtered one is enough for the channels a player shows).

#include "vantry/iptv/catalogue_models.hpp"
#include "vantry/iptv/epg_programme.hpp"
#include "vantry/iptv/xmltv_reader.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantry {

// The guide identifiers of a live list (its non-empty "epg_channel_id" values): what a guide read
// for that list needs to keep.
IPTVGuideChannelSet guideChannels(const std::vector<IPTVAPIBasicLiveStream>& streams);

struct IPTVNowAndNext {
  const IPTVLiveStreamChannelEPGProgramme* now = nullptr;   // start <= instant < stop
  const IPTVLiveStreamChannelEPGProgramme* next = nullptr;  // the first to start after the instant
};

class IPTVGuideIndex {
 public:
  explicit IPTVGuideIndex(IPTVLiveStreamsEPG guide);

  // When programmes overlap (merged guides do that), "now" is the latest-starting one that is on;
  // an unknown channel gives neither. Dates are compared as the guide states them.
  IPTVNowAndNext nowAndNext(std::string_view channel, Date instant) const;
  // The channel's programmes by start (then stop), document order among equals.
  std::vector<const IPTVLiveStreamChannelEPGProgramme*> programmes(std::string_view channel) const;
  bool hasChannel(std::string_view channel) const { return byChannel_.find(channel) != byChannel_.end(); }
  const IPTVLiveStreamsEPG& guide() const { return guide_; }

 private:
  struct Channel {
    std::vector<std::uint32_t> order;    // indices into the guide, by start
    std::vector<Date> latestStopUpTo;    // the latest stop among order[0...i]
  };
  IPTVLiveStreamsEPG guide_;
  std::unordered_map<std::string, Channel, IPTVGuideChannelHash, std::equal_to<>> byChannel_;
};

}  // namespace vantry
