#pragma once
// The IPTV models as the tool prints them with --json, one object per line, written straight into
// a LineOutput buffer: byte for byte what boost::json::serialize wrote for the document trees the
// commands used to build (the films', series' and categories' encoded forms; the lines of `iptv
// live`, `channel-name` and the guide's programmes). No newline is appended.

#include "vantry/iptv/catalogue_models.hpp"
#include "vantry/iptv/channel_information.hpp"
#include "vantry/iptv/epg_programme.hpp"

#include <string>

namespace cli {

// The encoded forms (boost::json::value_from of the model): optional fields only when present.
void appendJSON(std::string& out, const vantry::IPTVAPIBasicVideo& video);
void appendJSON(std::string& out, const vantry::IPTVAPIBasicSeries& series);
void appendJSON(std::string& out, const vantry::IPTVAPIMediaCategory& category);

// {"streamId","name" (clean),"originalName","quality","tokens","categoryId","added","streamIcon",
// "epgChannelId","catchupHours"}; absent texts and quality are null.
void appendLiveLine(std::string& out, const vantry::IPTVAPIBasicLiveStream& stream);
// {"name" (as given),"quality","tokens","cleanName"}.
void appendChannelNameLine(std::string& out, const vantry::ChannelInformation& info);
// {"channel","title","description","start","stop"}: instants in seconds since 1970, whole ones as
// integers.
void appendProgrammeLine(std::string& out, const vantry::IPTVLiveStreamChannelEPGProgramme& programme);

}  // namespace cli
