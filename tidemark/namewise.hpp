#pragma once
// Video metadata derived from a title: whether it names a series episode, and which one.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tidemark {

struct VideoMetadata {
  enum class Kind { unknown, episode };
  Kind kind = Kind::unknown;
  std::optional<int> seasonNumber;   // set for an episode
  std::optional<int> episodeNumber;  // set for an episode

  bool isEpisode() const { return kind == Kind::episode; }
  bool operator==(const VideoMetadata&) const = default;
};

// Remembers the metadata of titles already seen; safe to share between threads.
class NamewiseCache {
 public:
  std::optional<VideoMetadata> metadata(const std::string& name) const;
  void store(const std::string& name, const VideoMetadata& metadata);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, VideoMetadata, std::less<>> entries_;
};

class Namewise {
 public:
  // Recognises "S01E02", "s1e2", "S01 E02", "1x02" and "Season 1 Episode 2" (any letter case,
  // separated from surrounding words). Without a cache nothing is remembered.
  static VideoMetadata videoMetadataForName(std::string_view name, NamewiseCache* cache = nullptr);
};

}  // namespace tidemark
