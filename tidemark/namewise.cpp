/*
 * Finds season and episode numbers in a video title. It tries three case-insensitive patterns in
 * turn and converts their two captured digit groups. Results can be remembered per exact title in
 * a map guarded by a mutex. Lookup and store each take the lock separately, so two threads may
 * both compute the same title; both then store the same value.
 */
#include "tidemark/namewise.hpp"

#include "baseworks/regex.hpp"

#include <charconv>
#include <vector>

namespace tidemark {

namespace {

// Season first, episode second; tried in order, the first that matches wins.
const std::vector<baseworks::Regex>& episodePatterns() {
  // The lambda runs once, on first use; C++ static initialisation keeps concurrent first callers
  // waiting for it.
  static const auto patterns = [] {
    std::vector<baseworks::Regex> out;
    // S01E02, s1e2, S01 E02, S01.E02 (not inside a longer word or number)
    out.emplace_back(R"((?<![\p{L}\p{N}])s(\d{1,4})[ ._-]?e(\d{1,4})(?!\p{N}))", baseworks::Regex::caseInsensitive);
    // 1x02 (not part of a resolution such as 1920x1080)
    out.emplace_back(R"((?<![\p{L}\p{N}])(\d{1,2})x(\d{2,3})(?![\p{L}\p{N}]))", baseworks::Regex::caseInsensitive);
    // Season 1 Episode 2, Season 1, Episode 2
    out.emplace_back(R"((?<![\p{L}\p{N}])season\s*(\d{1,4})\s*[,.:-]?\s*episode\s*(\d{1,4})(?!\p{N}))",
                     baseworks::Regex::caseInsensitive);
    return out;
  }();
  return patterns;
}

// A group that did not take part, or digits that do not convert completely into an int, give no
// number. For example "02" gives 2.
std::optional<int> number(const std::optional<std::string>& digits) {
  if (!digits) return std::nullopt;
  int value = 0;
  auto [ptr, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), value);
  if (ec != std::errc() || ptr != digits->data() + digits->size()) return std::nullopt;
  return value;
}

// Example: for "Show S02 E10" the first pattern matches "S02 E10" with groups "02" and "10",
// giving season 2, episode 10. For "Movie 1920x1080" no pattern matches, because digits sit around
// the x.
VideoMetadata compute(std::string_view name) {
  for (const auto& pattern : episodePatterns()) {
    auto match = pattern.firstMatch(name);
    if (!match) continue;
    auto season = number((*match)[1]);
    auto episode = number((*match)[2]);
    // If a pattern matches but a group fails to convert, the next pattern is tried.
    if (season && episode) return {VideoMetadata::Kind::episode, season, episode};
  }
  // A default VideoMetadata has kind unknown and both numbers empty.
  return {};
}

}  // namespace

std::optional<VideoMetadata> NamewiseCache::metadata(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(name);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void NamewiseCache::store(const std::string& name, const VideoMetadata& metadata) {
  std::lock_guard lock(mutex_);
  // insert_or_assign replaces any earlier entry for the same title.
  entries_.insert_or_assign(name, metadata);
}

VideoMetadata Namewise::videoMetadataForName(std::string_view name, NamewiseCache* cache) {
  if (cache) {
    if (auto known = cache->metadata(std::string(name))) return *known;
  }
  VideoMetadata metadata = compute(name);
  // Non-episode results are stored too, so an unrecognised title is not matched again.
  if (cache) cache->store(std::string(name), metadata);
  return metadata;
}

}  // namespace tidemark
