/*
 * Reads the short guide's JSON into programmes. Title and description are Base64 of UTF-8 text,
 * the channel is plain text, and the times are epoch timestamps. Any programme that fails makes
 * the whole guide fail.
 */
#include "vantry/iptv/short_epg.hpp"

#include "baseworks/base64.hpp"
#include "baseworks/construct.hpp"
#include "baseworks/utf8.hpp"

namespace vantry {

using namespace baseworks;

namespace {

// A non-empty JSON text holding Base64 of UTF-8 text; absent otherwise.
std::optional<std::string> base64String(const JSONDictionary& json, std::string_view key) {
  // Absent, empty, or not Base64, or decoding to bytes that are not UTF-8, all become absent,
  // which required then reports as a missing key.
  auto encoded = nonEmptyString(json, key);
  if (!encoded) return std::nullopt;
  auto bytes = base64Decoded(*encoded);
  if (!bytes || !isValidUTF8(*bytes)) return std::nullopt;
  return bytes;
}

}  // namespace

IPTVLiveStreamChannelEPGProgramme::IPTVLiveStreamChannelEPGProgramme(const JSONDictionary& json)
    : title(required(base64String(json, "title"), "title")),
      channel(),
      description(required(base64String(json, "description"), "description")),
      startDate(required(dateFromSecondsSince1970(json, "start_timestamp"), "start_timestamp")),
      stopDate(required(dateFromSecondsSince1970(json, "stop_timestamp"), "stop_timestamp")) {
  // The channel id is read as plain text, not Base64.
  channel = required(nonEmptyString(json, "channel_id"), "channel_id");
}

// A missing "epg_listings" fails on that key, and an element that is not an object fails with
// InvalidValueError.
IPTVLiveStreamsEPG::IPTVLiveStreamsEPG(const JSONDictionary& json)
    : programmes(modelsThrowing<IPTVLiveStreamChannelEPGProgramme>(required(array(json, "epg_listings"), "epg_listings"))) {}

}  // namespace vantry
