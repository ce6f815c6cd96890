#pragma once
// For the tests and the benchmark of the JSON lines: the document trees the commands serialized per
// line before the lines were written straight from the models, kept as they were (the lines must
// stay byte for byte what these serialize to).

#include "vantry/iptv/catalogue_models.hpp"
#include "vantry/iptv/channel_information.hpp"
#include "vantry/iptv/epg_programme.hpp"

#include <boost/json.hpp>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace cli::testing {

inline boost::json::value textOrNull(const std::optional<std::string>& text) {
  return text ? boost::json::value(*text) : boost::json::value(nullptr);
}

inline boost::json::value qualityOrNull(const std::optional<vantry::Quality>& quality) {
  return quality ? boost::json::value(vantry::rawValue(*quality)) : boost::json::value(nullptr);
}

inline boost::json::object treeLiveLine(const vantry::IPTVAPIBasicLiveStream& s) {
  const auto& parsed = s.info().parsedInfo();
  return {{"streamId", s.streamId()},
          {"name", parsed.cleanName},
          {"originalName", s.info().originalName()},
          {"quality", qualityOrNull(parsed.quality)},
          {"tokens", boost::json::array(parsed.tokens.begin(), parsed.tokens.end())},
          {"categoryId", s.categoryId()},
          {"added", s.added()},
          {"streamIcon", textOrNull(s.streamIcon())},
          {"epgChannelId", textOrNull(s.streamEPGChannel())},
          {"catchupHours", s.catchupHoursDurationAvailability()}};
}

inline boost::json::object treeChannelNameLine(const vantry::ChannelInformation& info) {
  const auto& parsed = info.parsedInfo();
  return {{"name", info.originalName()},
          {"quality", qualityOrNull(parsed.quality)},
          {"tokens", boost::json::array(parsed.tokens.begin(), parsed.tokens.end())},
          {"cleanName", parsed.cleanName}};
}

inline boost::json::value treeInstant(vantry::Date date) {
  double seconds = vantry::timeIntervalSince1970(date);
  if (std::trunc(seconds) == seconds && std::fabs(seconds) < 9e15) return static_cast<std::int64_t>(seconds);
  return seconds;
}

inline boost::json::object treeProgrammeLine(const vantry::IPTVLiveStreamChannelEPGProgramme& p) {
  boost::json::object o;
  o["channel"] = p.channel;
  o["title"] = p.title;
  o["description"] = textOrNull(p.description);
  o["start"] = treeInstant(p.startDate);
  o["stop"] = treeInstant(p.stopDate);
  return o;
}

}  // namespace cli::testing
