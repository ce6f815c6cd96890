#pragma once
// The programme guide as one flat list of programmes, read from the full XMLTV guide (streamed, see
// xmltv_reader.hpp) or from the short guide of one live stream (JSON with Base64 texts).

#include "baseworks/json.hpp"
#include "vantry/foundation/date.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantry {

struct IPTVAccountInfo;
class XMLKeyedContainer;

// A guide whose data cannot be read. what() is the description alone ("Date string does not conform
// to expected format", "No value associated with key \"title\""); where it happened is apart.
class EPGDecodingError : public std::runtime_error {
 public:
  enum class Kind { keyNotFound, dataCorrupted };
  EPGDecodingError(Kind kind, std::string key, const std::string& description, std::string codingPath = {});
  Kind kind() const noexcept { return kind_; }
  const std::string& key() const noexcept { return key_; }
  // For example "programme[41].start" (0-based index in document order); empty when unknown.
  const std::string& codingPath() const noexcept { return codingPath_; }
  std::string description() const { return what(); }
  // The same error with its place in the guide.
  EPGDecodingError at(std::string codingPath) const;

 private:
  Kind kind_;
  std::string key_;
  std::string codingPath_;
};

struct IPTVLiveStreamChannelEPGProgramme {
  std::string title;
  std::string channel;  // the channel identifier the programme belongs to
  std::optional<std::string> description;
  Date startDate;
  Date stopDate;

  IPTVLiveStreamChannelEPGProgramme(std::string title, std::string channel, std::optional<std::string> description,
                                    Date startDate, Date stopDate);
  // The short-guide reading ("title" and "description" in Base64, "start_timestamp",
  // "stop_timestamp", "channel_id"); defined beside the short-guide request.
  explicit IPTVLiveStreamChannelEPGProgramme(const baseworks::JSONDictionary& json);

  // The XML reading of one "programme" element: attributes "start", "stop", "channel" and the texts
  // of the child elements "title" and "desc" (absent "desc" leaves no description). Throws
  // EPGDecodingError.
  static IPTVLiveStreamChannelEPGProgramme decode(const XMLKeyedContainer& container);
  // The child elements whose text decode() reads; the reader keeps no other element's text.
  static constexpr std::string_view xmlChildKeys[] = {"title", "desc"};

  // The dates moved by the account's daylight-saving correction.
  Date startDateWithOffset(const IPTVAccountInfo& account) const;
  Date endDateWithOffset(const IPTVAccountInfo& account) const;

  bool operator==(const IPTVLiveStreamChannelEPGProgramme&) const = default;
};

// What an XMLTV guide says of a programme beyond the list's fields. Read only for a reader that asks
// for it (XMLTVGuideSink::setDetailedProgrammeHandler), so the in-memory list stays as small as before.
struct IPTVGuideEpisodeNumber {
  std::string system;  // the "system" attribute ("xmltv_ns", "onscreen", ...); empty when absent
  std::string value;

  bool operator==(const IPTVGuideEpisodeNumber&) const = default;
};

struct IPTVGuideProgrammeDetails {
  std::optional<std::string> subTitle;  // the first "sub-title"
  std::vector<std::string> categories;  // every non-empty "category", in document order
  std::vector<IPTVGuideEpisodeNumber> episodeNumbers;
  std::optional<std::string> icon;  // the first "icon" with a "src"

  bool operator==(const IPTVGuideProgrammeDetails&) const = default;
};

// One "channel" element of an XMLTV guide.
struct IPTVGuideChannel {
  std::string id;                         // the "id" attribute, what programmes name in "channel"
  std::vector<std::string> displayNames;  // every non-empty "display-name", in document order
  std::optional<std::string> icon;        // the first "icon" with a "src"

  bool operator==(const IPTVGuideChannel&) const = default;
};

struct IPTVLiveStreamsEPG {
  std::vector<IPTVLiveStreamChannelEPGProgramme> programmes;  // in document order

  IPTVLiveStreamsEPG() = default;
  explicit IPTVLiveStreamsEPG(std::vector<IPTVLiveStreamChannelEPGProgramme> programmes)
      : programmes(std::move(programmes)) {}
  // The short-guide reading: every entry of "epg_listings" must read, or the guide fails; defined
  // beside the short-guide request.
  explicit IPTVLiveStreamsEPG(const baseworks::JSONDictionary& json);

  bool operator==(const IPTVLiveStreamsEPG&) const = default;
};

// Encoded form: "start" and "stop" as "yyyyMMddHHmmss Z" texts in the device's zone, "channel",
// "title", and "desc" only when present; the guide writes its list under "programme". Reading it
// back throws EPGDecodingError for a date text of another form.
void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const IPTVLiveStreamChannelEPGProgramme& p);
IPTVLiveStreamChannelEPGProgramme tag_invoke(boost::json::value_to_tag<IPTVLiveStreamChannelEPGProgramme>,
                                             const boost::json::value& json);
void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const IPTVLiveStreamsEPG& guide);
IPTVLiveStreamsEPG tag_invoke(boost::json::value_to_tag<IPTVLiveStreamsEPG>, const boost::json::value& json);

}  // namespace vantry
