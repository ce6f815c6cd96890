/*
 * Indexes a guide by channel so that "what is on now and next" needs a binary search and not a
 * scan. The constructor groups programme indices per channel, sorts them by start and then stop,
 * and records a running maximum of stop dates. nowAndNext searches that order for the first later
 * start, then walks back only while the running maximum says an earlier programme may still be on.
 * The returned pointers point into the guide the index owns, so they last as long as the index.
 */
#include "vantry/iptv/epg_index.hpp"

#include <algorithm>
#include <stdexcept>

namespace vantry {

IPTVGuideChannelSet guideChannels(const std::vector<IPTVAPIBasicLiveStream>& streams) {
  IPTVGuideChannelSet channels;
  for (const auto& stream : streams)
    if (const auto& id = stream.streamEPGChannel(); id && !id->empty()) channels.insert(*id);
  return channels;
}

IPTVGuideIndex::IPTVGuideIndex(IPTVLiveStreamsEPG guide) : guide_(std::move(guide)) {
  const auto& all = guide_.programmes;
  if (all.size() > UINT32_MAX) throw std::length_error("a guide indexes at most 2^32 programmes");
  for (std::uint32_t i = 0; i < all.size(); ++i) {
    // Lookup takes a string_view through the transparent hash and `equal_to<>`. A key string is
    // built only when a channel is first seen.
    auto it = byChannel_.find(std::string_view(all[i].channel));
    if (it == byChannel_.end()) it = byChannel_.emplace(all[i].channel, Channel{}).first;
    it->second.order.push_back(i);
  }
  for (auto& [name, channel] : byChannel_) {
    // stable_sort keeps document order among programmes with equal start and stop.
    std::stable_sort(channel.order.begin(), channel.order.end(), [&](std::uint32_t a, std::uint32_t b) {
      if (all[a].startDate != all[b].startDate) return all[a].startDate < all[b].startDate;
      return all[a].stopDate < all[b].stopDate;
    });
    channel.latestStopUpTo.reserve(channel.order.size());
    // Each entry is the latest stop among order[0..i]. For channel "a" in the tests, the stops 30,
    // 40, 180, 600, 270, 330 give 30, 40, 180, 600, 600, 600.
    for (std::uint32_t i : channel.order)
      channel.latestStopUpTo.push_back(channel.latestStopUpTo.empty()
                                           ? all[i].stopDate
                                           : std::max(channel.latestStopUpTo.back(), all[i].stopDate));
  }
}

IPTVNowAndNext IPTVGuideIndex::nowAndNext(std::string_view name, Date instant) const {
  auto found = byChannel_.find(name);
  if (found == byChannel_.end()) return {};
  const auto& all = guide_.programmes;
  const auto& channel = found->second;
  // The first programme that starts after the instant.
  auto after = std::upper_bound(channel.order.begin(), channel.order.end(), instant,
                                [&](Date t, std::uint32_t i) { return t < all[i].startDate; });
  IPTVNowAndNext result;
  if (after != channel.order.end()) result.next = &all[*after];
  // Walk back only while some earlier programme still runs at the instant.
  for (auto i = static_cast<std::size_t>(after - channel.order.begin()); i-- > 0;) {
    // If nothing up to i stops after the instant, no earlier programme can be on, so the walk
    // ends. At minute 280 on "a", Quiz (stop 270) is passed over and Marathon (stop 600) becomes
    // now.
    if (channel.latestStopUpTo[i] <= instant) break;
    if (all[channel.order[i]].stopDate > instant) {
      result.now = &all[channel.order[i]];
      break;
    }
  }
  return result;
}

std::vector<const IPTVLiveStreamChannelEPGProgramme*> IPTVGuideIndex::programmes(std::string_view name) const {
  std::vector<const IPTVLiveStreamChannelEPGProgramme*> out;
  if (auto found = byChannel_.find(name); found != byChannel_.end())
    for (std::uint32_t i : found->second.order) out.push_back(&guide_.programmes[i]);
  return out;
}

}  // namespace vantry
