/*
 * Builds guide programmes from an XMLTV element and converts them to and from JSON. Both readers
 * parse dates through xmltvDate. A date that fails to parse throws a dataCorrupted
 * EPGDecodingError naming the field. The JSON writer emits dates as ISO 8601 text under the same
 * keys the reader asks for. The offset methods shift a stored date by the account's server time
 * offset.
 */
#include "vantry/iptv/epg_programme.hpp"

#include "baseworks/construct.hpp"
#include "vantry/iptv/account_info.hpp"
#include "vantry/iptv/xmltv_reader.hpp"

namespace vantry {

namespace {

constexpr const char* badDateDescription = "Date string does not conform to expected format";

// Turns an unparseable date into a decoding error that carries the key of the field, such as
// "start" or "stop".
Date requiredDate(std::string_view text, const char* key) {
  auto date = xmltvDate(text);
  if (!date) throw EPGDecodingError(EPGDecodingError::Kind::dataCorrupted, key, badDateDescription);
  return *date;
}

}  // namespace

// The description becomes the `what()` text, while the kind, the key and the coding path are kept
// apart.
EPGDecodingError::EPGDecodingError(Kind kind, std::string key, const std::string& description, std::string codingPath)
    : std::runtime_error(description), kind_(kind), key_(std::move(key)), codingPath_(std::move(codingPath)) {}

// Returns a copy with the same kind, key and message, placed at a new coding path.
EPGDecodingError EPGDecodingError::at(std::string codingPath) const {
  return EPGDecodingError(kind_, key_, what(), std::move(codingPath));
}

IPTVLiveStreamChannelEPGProgramme::IPTVLiveStreamChannelEPGProgramme(std::string title, std::string channel,
                                                                     std::optional<std::string> description,
                                                                     Date startDate, Date stopDate)
    : title(std::move(title)),
      channel(std::move(channel)),
      description(std::move(description)),
      startDate(startDate),
      stopDate(stopDate) {}

// Both date texts are fetched and parsed before "channel" and "title" are read. A guide with a bad
// start and no channel therefore reports the date.
IPTVLiveStreamChannelEPGProgramme IPTVLiveStreamChannelEPGProgramme::decode(const XMLKeyedContainer& container) {
  auto startText = container.requiredText("start");
  auto stopText = container.requiredText("stop");
  Date start = requiredDate(startText, "start");
  Date stop = requiredDate(stopText, "stop");
  auto channel = container.requiredText("channel");
  auto title = container.requiredText("title");
  // XMLTV makes "desc" optional and many guides leave it out for some programmes; a missing one
  // leaves the description absent rather than failing the whole guide.
  auto desc = container.text("desc");
  return IPTVLiveStreamChannelEPGProgramme(std::string(title), std::string(channel),
                                           desc ? std::optional<std::string>(std::string(*desc)) : std::nullopt,
                                           start, stop);
}

Date IPTVLiveStreamChannelEPGProgramme::startDateWithOffset(const IPTVAccountInfo& account) const {
  // The offset is read as seconds, because `duration<double>` has the default period, and is added
  // to the stored date.
  return startDate + std::chrono::duration<double>(account.serverTimeOffset);
}

// The stop date is shifted by the same offset as the start date.
Date IPTVLiveStreamChannelEPGProgramme::endDateWithOffset(const IPTVAccountInfo& account) const {
  return stopDate + std::chrono::duration<double>(account.serverTimeOffset);
}

// The dates are written as ISO 8601 text. The description is passed to `put` as an optional.
void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const IPTVLiveStreamChannelEPGProgramme& p) {
  baseworks::JSONDictionary o;
  o["start"] = iso8601String(p.startDate);
  o["stop"] = iso8601String(p.stopDate);
  o["channel"] = p.channel;
  o["title"] = p.title;
  baseworks::put(o, "desc", p.description);
  json = std::move(o);
}

IPTVLiveStreamChannelEPGProgramme tag_invoke(boost::json::value_to_tag<IPTVLiveStreamChannelEPGProgramme>,
                                             const boost::json::value& json) {
  const auto* o = json.if_object();
  if (!o) throw baseworks::InvalidValueError("programme", "the encoded programme is not an object");
  // Each of these keys must hold a string, otherwise `required` rejects it under that key.
  auto text = [&](const char* key) { return baseworks::required(baseworks::string(*o, key), key); };
  Date start = requiredDate(text("start"), "start");
  Date stop = requiredDate(text("stop"), "stop");
  // An absent "desc" leaves the description empty and does not fail.
  return IPTVLiveStreamChannelEPGProgramme(text("title"), text("channel"), baseworks::string(*o, "desc"), start, stop);
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const IPTVLiveStreamsEPG& guide) {
  baseworks::JSONDictionary o;
  // The programmes are stored as an array under "programme", which the decoder below requires.
  o["programme"] = baseworks::disassembledJSON(guide.programmes);
  json = std::move(o);
}

IPTVLiveStreamsEPG tag_invoke(boost::json::value_to_tag<IPTVLiveStreamsEPG>, const boost::json::value& json) {
  const auto* o = json.if_object();
  if (!o) throw baseworks::InvalidValueError("programme", "the encoded guide is not an object");
  const auto& list = baseworks::required(baseworks::array(*o, "programme"), "programme");
  IPTVLiveStreamsEPG guide;
  guide.programmes.reserve(list.size());
  // Each element is decoded in turn, so the first bad programme stops the whole guide.
  for (const auto& element : list) guide.programmes.push_back(boost::json::value_to<IPTVLiveStreamChannelEPGProgramme>(element));
  return guide;
}

}  // namespace vantry
