/*
 * Writes the IPTV models as one-line JSON objects appended to a caller's string, field by field in
 * a fixed order, each key written as one literal together with its leading comma. Escaping and
 * number formatting are left to the json_writer helpers. Each object opens with a key that is
 * always written, so every later key can carry its comma unconditionally.
 */
#include "cli/iptv_json.hpp"

#include "cli/json_writer.hpp"

#include <string_view>

namespace cli {

namespace {

// Keys and punctuation are written as literals: none of them needs an escape.
void key(std::string& out, std::string_view text) { out.append(text); }

// An empty optional drops both key and value, so its comma appears only with a value: series {1,
// absent, 0, absent} gives {"id":1,"lastModified":0}.
template <class T>
void optionalInteger(std::string& out, std::string_view keyText, const std::optional<T>& value) {
  if (!value) return;
  key(out, keyText);
  appendJSONInteger(out, *value);
}

// A missing quality is kept as an explicit null, because the live and channel-name lines always
// carry the "quality" key.
void quality(std::string& out, const std::optional<vantry::Quality>& q) {
  if (q) appendSerializedJSONString(out, vantry::rawValue(*q));
  else out += "null";
}

// Commas go only between entries, so an empty vector gives [].
void tokens(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    appendSerializedJSONString(out, texts[i]);
  }
  out += ']';
}

}  // namespace

void appendJSON(std::string& out, const vantry::IPTVAPIBasicVideo& v) {
  key(out, "{\"id\":");
  appendJSONInteger(out, v.id);
  key(out, ",\"name\":");
  appendSerializedJSONString(out, v.name);
  optionalInteger(out, ",\"categoryId\":", v.categoryId);
  key(out, ",\"streamExtension\":");
  appendSerializedJSONString(out, vantry::rawValue(v.streamExtension));
  optionalInteger(out, ",\"tmdbID\":", v.tmdbID);
  // The poster is the only optional text in a film and, like the optional integers, is left out
  // entirely when absent rather than written as null.
  if (v.posterURL) {
    key(out, ",\"posterURL\":");
    appendSerializedJSONString(out, *v.posterURL);
  }
  optionalInteger(out, ",\"releaseYear\":", v.releaseYear);
  key(out, ",\"additionTimestamp\":");
  appendJSONInteger(out, v.additionTimestamp);
  out += '}';
}

void appendJSON(std::string& out, const vantry::IPTVAPIBasicSeries& s) {
  key(out, "{\"id\":");
  appendJSONInteger(out, s.id);
  optionalInteger(out, ",\"tmdbID\":", s.tmdbID);
  key(out, ",\"lastModified\":");
  appendJSONInteger(out, s.lastModified);
  optionalInteger(out, ",\"categoryID\":", s.categoryID);
  out += '}';
}

void appendJSON(std::string& out, const vantry::IPTVAPIMediaCategory& c) {
  key(out, "{\"id\":");
  appendJSONInteger(out, c.id);
  key(out, ",\"name\":");
  appendSerializedJSONString(out, c.name);
  out += '}';
}

void appendLiveLine(std::string& out, const vantry::IPTVAPIBasicLiveStream& s) {
  // The parsed form gives the clean name, quality and tokens, while "originalName" comes from
  // info() itself, so the two names differ whenever parsing trimmed anything.
  const auto& parsed = s.info().parsedInfo();
  key(out, "{\"streamId\":");
  appendJSONInteger(out, s.streamId());
  key(out, ",\"name\":");
  appendSerializedJSONString(out, parsed.cleanName);
  key(out, ",\"originalName\":");
  appendSerializedJSONString(out, s.info().originalName());
  key(out, ",\"quality\":");
  quality(out, parsed.quality);
  key(out, ",\"tokens\":");
  tokens(out, parsed.tokens);
  key(out, ",\"categoryId\":");
  appendJSONInteger(out, s.categoryId());
  key(out, ",\"added\":");
  appendJSONInteger(out, s.added());
  key(out, ",\"streamIcon\":");
  appendSerializedJSONOptionalString(out, s.streamIcon());
  key(out, ",\"epgChannelId\":");
  appendSerializedJSONOptionalString(out, s.streamEPGChannel());
  key(out, ",\"catchupHours\":");
  appendJSONInteger(out, s.catchupHoursDurationAvailability());
  out += '}';
}

void appendChannelNameLine(std::string& out, const vantry::ChannelInformation& info) {
  const auto& parsed = info.parsedInfo();
  key(out, "{\"name\":");
  // Here "name" is the text as given and the clean form goes last as "cleanName", the reverse of
  // the live line's naming.
  appendSerializedJSONString(out, info.originalName());
  key(out, ",\"quality\":");
  quality(out, parsed.quality);
  key(out, ",\"tokens\":");
  tokens(out, parsed.tokens);
  key(out, ",\"cleanName\":");
  appendSerializedJSONString(out, parsed.cleanName);
  out += '}';
}

void appendProgrammeLine(std::string& out, const vantry::IPTVLiveStreamChannelEPGProgramme& p) {
  key(out, "{\"channel\":");
  appendSerializedJSONString(out, p.channel);
  key(out, ",\"title\":");
  appendSerializedJSONString(out, p.title);
  key(out, ",\"description\":");
  appendSerializedJSONOptionalString(out, p.description);
  key(out, ",\"start\":");
  // Instants go through the number writer, not the integer one, so a start at 0.25 seconds keeps
  // its fraction.
  appendSerializedJSONNumber(out, vantry::timeIntervalSince1970(p.startDate));
  key(out, ",\"stop\":");
  appendSerializedJSONNumber(out, vantry::timeIntervalSince1970(p.stopDate));
  out += '}';
}

}  // namespace cli
