#pragma once
// A live channel's name as the provider sends it ("UK: BBC One FHD (Backup)"), split on first read
// into a picture quality, codec and remark tokens, and a clean display name.

#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <functional>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace vantry {

class M3UPlaylistReader;

// In case order; the order decides which alias a name shows first.
enum class Quality { low, sd, hd, fhd, _4k, _480p, _720p, _1080p };

std::string_view rawValue(Quality quality);
std::optional<Quality> enumFromRawValue(std::string_view raw, std::type_identity<Quality>);
const std::vector<Quality>& allQualities();
// The forms under which a quality is recognised in names, in order.
const std::vector<std::string>& aliases(Quality quality);
// Every alias, exactly as written (case kept), to its quality; built once per process.
const std::unordered_map<std::string, Quality>& qualityLowerCasedMap();

enum class Token { H265, HEVC, Dolby51 };

std::string_view rawValue(Token token);
std::optional<Token> enumFromRawValue(std::string_view raw, std::type_identity<Token>);
const std::vector<Token>& allTokens();

// Both encode as their raw texts.
void tag_invoke(boost::json::value_from_tag, boost::json::value& json, Quality quality);
Quality tag_invoke(boost::json::value_to_tag<Quality>, const boost::json::value& json);
void tag_invoke(boost::json::value_from_tag, boost::json::value& json, Token token);
Token tag_invoke(boost::json::value_to_tag<Token>, const boost::json::value& json);

struct ChannelParsedInfo {
  std::optional<Quality> quality;
  std::vector<std::string> tokens;
  std::string cleanName;
  bool operator==(const ChannelParsedInfo&) const = default;
};

// The clean-up patterns applied last, in order, each case-insensitive.
namespace MediaNameCleaner {
const std::vector<std::string>& regexPatterns();
}

// Shared by reference (it is neither copied nor moved); thread-safe. Costs one trimmed text until a
// parsed value is first read; the parse then runs once, whichever thread asks first.
class ChannelInformation {
 public:
  explicit ChannelInformation(std::string_view name);
  ChannelInformation(const ChannelInformation&) = delete;
  ChannelInformation& operator=(const ChannelInformation&) = delete;

  const std::string& originalName() const { return originalName_; }
  const ChannelParsedInfo& parsedInfo() const;
  const std::string& name() const { return parsedInfo().cleanName; }
  std::optional<Quality> quality() const { return parsedInfo().quality; }
  const std::vector<std::string>& tokens() const { return parsedInfo().tokens; }

  // Never fails; the clean name may be empty for a name made only of removed parts.
  static ChannelParsedInfo parseName(std::string_view name);

  bool operator==(const ChannelInformation& other) const { return originalName_ == other.originalName_; }

 private:
  // The playlist reader gives the object of an entry nobody kept to the next entry: as if made anew
  // for `name`, keeping the room of its strings. Only for an object no one else holds.
  friend class M3UPlaylistReader;
  void reset(std::string_view name);

  std::string originalName_;
  // Set once, under a lock shared with a few other objects; read without a lock once set. (A
  // once-flag would cost a system call per object on first use.)
  mutable std::atomic<bool> parsedReady_{false};
  mutable std::optional<ChannelParsedInfo> parsed_;
};

}  // namespace vantry

template <>
struct std::hash<vantry::ChannelInformation> {
  std::size_t operator()(const vantry::ChannelInformation& info) const noexcept {
    return std::hash<std::string>{}(info.originalName());
  }
};
