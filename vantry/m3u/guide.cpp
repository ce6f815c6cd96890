/*
 * Narrows XMLTV guides to the channels a playlist uses, then matches playlist entries to guide
 * channels to report the programme now and next. M3UGuideMatcher indexes each entry's tvg-id,
 * tvg-name and clean name, exactly and lower-cased. M3UGuideReader pushes chunks through a
 * gzip-aware decoder into two sinks. ChannelSink adds the ids of wanted channel elements to a set
 * shared with the programme sink, which keeps only programmes of ids in that set. Calls go write,
 * finish, then takeResult. M3UGuide merges the readers' results, and its first-come maps decide
 * which guide channel an entry gets.
 */
#include "vantry/m3u/guide.hpp"

#include "baseworks/text.hpp"
#include "netlace/xml.hpp"

#include "netlace/gzip.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace vantry {

namespace {

// All name comparisons in this file go through this one lower-casing, so both sides of every
// look-up are folded alike.
std::string lower(std::string_view text) { return baseworks::lowercased(text); }

// Reduces a guide display name to the clean name parseName derives, so "BBC One HD"-style
// decorations compare against an entry's channel name.
std::string lowerClean(std::string_view name) { return lower(ChannelInformation::parseName(name).cleanName); }

}  // namespace

// ---- matcher --------------------------------------------------------------------------------------

M3UGuideMatcher::M3UGuideMatcher(const std::vector<M3UEntry>& entries) {
  // Entries are added in order, but the sets ignore duplicates, so order changes nothing.
  for (const auto& e : entries) add(e);
}

// Each entry field is stored only when present and non-empty, so an empty tvg-id never matches a
// guide channel with an empty or missing id.
void M3UGuideMatcher::add(const M3UEntry& entry) {
  if (entry.tvgId && !entry.tvgId->empty()) {
    ids_.insert(*entry.tvgId);
    lowerIds_.insert(lower(*entry.tvgId));
    // Guides mostly write ids in lower case; this keeps "BBC1.uk" working without a channel element.
    ids_.insert(lower(*entry.tvgId));
  }
  if (entry.tvgName && !entry.tvgName->empty()) {
    lowerNames_.insert(lower(*entry.tvgName));
    ids_.insert(*entry.tvgName);  // old lists write the guide's id there
  }
  // The entry's channel name is stored lowered; wants compares it with guide display names both as
  // written and cleaned.
  if (!entry.channel().name().empty()) lowerCleanNames_.insert(lower(entry.channel().name()));
}

// Tries cheapest first: the id exactly, then lowered against tvg-ids and tvg-names, then each
// display name lowered and cleaned. For example, tvg-name "BBC One" makes id "bbc1.uk" wanted if
// one of its display names is "bbc one".
bool M3UGuideMatcher::wants(std::string_view id, const std::vector<std::string>& displayNames) const {
  if (ids_.contains(id)) return true;
  const std::string lowerId = lower(id);
  if (lowerIds_.contains(lowerId) || lowerNames_.contains(lowerId)) return true;
  for (const auto& name : displayNames) {
    const std::string l = lower(name);
    if (lowerNames_.contains(l) || lowerCleanNames_.contains(l)) return true;
    if (lowerCleanNames_.contains(lowerClean(name))) return true;
  }
  return false;
}

// ---- reader ---------------------------------------------------------------------------------------

// Gathers "channel" elements (id and display names) and marks the wanted ones.
class M3UGuideReader::ChannelSink final : public netlace::XMLStreamSink {
 public:
  // Holds references, so the matcher and set must outlive the sink; the reader owns both through
  // shared pointers.
  ChannelSink(const M3UGuideMatcher& matcher, IPTVGuideChannelSet& wanted) : matcher_(matcher), wanted_(wanted) {}
  std::vector<M3UGuideChannel> channels;

 protected:
  // depth_ counts open elements, so depth 2 is a child of the root and depth 3 a child of that.
  // Channel elements nested anywhere else are ignored, and a missing id becomes empty.
  void startElement(std::string_view name, const netlace::XMLAttributes& attributes) override {
    ++depth_;
    if (depth_ == 2 && name == "channel") {
      inChannel_ = true;
      current_ = {};
      current_.id = std::string(netlace::attribute(attributes, "id").value_or(""));
    } else if (depth_ == 3 && inChannel_ && name == "display-name") {
      capturing_ = true;
      text_.clear();
    }
  }
  // The depth is tested before it is decremented, so the closing element is judged at the level it
  // was opened.
  void endElement(std::string_view) override {
    if (depth_ == 3 && capturing_) {
      capturing_ = false;
      current_.displayNames.push_back(text_);
    } else if (depth_ == 2 && inChannel_) {
      inChannel_ = false;
      // A channel with no id, or one the playlist does not want, is dropped whole. A wanted id
      // joins the shared set before later programmes are filtered.
      if (!current_.id.empty() && matcher_.wants(current_.id, current_.displayNames)) {
        wanted_.insert(current_.id);
        channels.push_back(std::move(current_));
      }
    }
    --depth_;
  }
  // Text may arrive in several pieces, so each piece fills only the room left under 4096 bytes.
  void characters(std::string_view text) override {
    // A display name is a few words; a runaway one is cut rather than held.
    if (capturing_ && text_.size() < 4096) text_.append(text.substr(0, 4096 - text_.size()));
  }

 private:
  const M3UGuideMatcher& matcher_;
  IPTVGuideChannelSet& wanted_;
  int depth_ = 0;
  bool inChannel_ = false;
  bool capturing_ = false;
  M3UGuideChannel current_;
  std::string text_;
};

// channels_ dereferences matcher_ and wanted_, so both must already be initialised when it is
// built. A null wanted set is replaced by a fresh empty one.
M3UGuideReader::M3UGuideReader(std::shared_ptr<const M3UGuideMatcher> matcher, std::shared_ptr<IPTVGuideChannelSet> wanted)
    : matcher_(std::move(matcher)),
      wanted_(wanted ? std::move(wanted) : std::make_shared<IPTVGuideChannelSet>()),
      channels_(std::make_unique<ChannelSink>(*matcher_, *wanted_)),
      programmes_(std::make_unique<XMLTVGuideSink>()),
      decoder_([this](std::string_view xml) { feedXML(xml); }) {
  // The set grows while the channel elements are read, before the programmes that follow them.
  wanted_->insert(matcher_->ids().begin(), matcher_->ids().end());
  // The sink receives the shared set itself, so ids the ChannelSink adds later still admit the
  // programmes that follow their channel elements.
  programmes_->setChannelFilter(wanted_);
}

M3UGuideReader::~M3UGuideReader() = default;

// Each decoded piece of XML reaches both sinks, channels first, so a channel's id is in the set
// before the same piece's programmes are filtered.
void M3UGuideReader::feedXML(std::string_view xml) {
  channels_->write(xml);
  programmes_->write(xml);
}

// Gzip failures are rethrown as the guide's own corruption error, so callers handle one error
// type.
void M3UGuideReader::write(std::string_view chunk) {
  try {
    decoder_.write(chunk);
  } catch (const netlace::GzipDataError& e) {
    throw EPGDecodingError(EPGDecodingError::Kind::dataCorrupted, "", std::string("The guide's gzip data is corrupt: ") + e.what());
  }
}

// The decoder is flushed first because its last output must still reach both sinks before they
// finish.
void M3UGuideReader::finish() {
  try {
    decoder_.finish();
  } catch (const netlace::GzipDataError&) {
    throw EPGDecodingError(EPGDecodingError::Kind::dataCorrupted, "", "The guide's gzip data is truncated");
  }
  channels_->finish();
  programmes_->finish();
}

// Moves the channel list out, so it is meant to be called once, after finish.
M3UGuideData M3UGuideReader::takeResult() { return {programmes_->takeResult(), std::move(channels_->channels)}; }

// Reads in 1 MiB chunks. A short read ends the loop, and ferror tells a failure from end of file.
// For example, a 2.5 MiB file is read as 1, 1 and 0.5 MiB, then finish is called.
void readM3UGuideFile(const std::string& path, M3UGuideReader& reader) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) throw std::runtime_error("cannot open the guide file \"" + path + "\": " + std::strerror(errno));
  std::vector<char> buffer(1 << 20);
  for (;;) {
    std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (n > 0) reader.write(std::string_view(buffer.data(), n));
    if (n < buffer.size()) {
      if (std::ferror(file.get()))
        throw std::runtime_error("cannot read the guide file \"" + path + "\": " + std::strerror(errno));
      break;
    }
  }
  reader.finish();
}

// ---- look-up --------------------------------------------------------------------------------------

std::string_view rawValue(M3UGuideMatchKind kind) {
  // Gives the playlist attribute (or "clean name") that produced a match.
  switch (kind) {
    case M3UGuideMatchKind::tvgId: return "tvg-id";
    case M3UGuideMatchKind::tvgName: return "tvg-name";
    case M3UGuideMatchKind::cleanName: return "clean name";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

namespace {
// One guide is moved whole. Otherwise only the programmes are moved into a fresh guide, and every
// other field stays default. The guides' channel lists are left untouched for the constructor.
IPTVLiveStreamsEPG merged(std::vector<M3UGuideData>& guides) {
  if (guides.size() == 1) return std::move(guides.front().guide);
  IPTVLiveStreamsEPG all;
  for (auto& g : guides)
    for (auto& p : g.guide.programmes) all.programmes.push_back(std::move(p));
  return all;
}
}  // namespace

// emplace never replaces an existing key, so the first guide to claim a lowered id or display name
// keeps it. Programme channel ids are indexed before channel elements.
M3UGuide::M3UGuide(std::vector<M3UGuideData> guides) : index_(guides.empty() ? IPTVLiveStreamsEPG{} : merged(guides)) {
  // The first guide to name a channel or a display name keeps it.
  for (const auto& p : index_.guide().programmes) lowerIds_.emplace(lower(p.channel), p.channel);
  for (const auto& g : guides) {
    for (const auto& c : g.channels) {
      lowerIds_.emplace(lower(c.id), c.id);
      for (const auto& name : c.displayNames) {
        lowerDisplayNames_.emplace(lower(name), c.id);
        lowerCleanDisplayNames_.emplace(lowerClean(name), c.id);
      }
    }
  }
}

// Maps a lowered id to the id as the guide spelled it, so index look-ups use the exact key.
std::optional<std::string> M3UGuide::byLowerId(const std::string& lowerId) const {
  auto it = lowerIds_.find(lowerId);
  if (it == lowerIds_.end()) return std::nullopt;
  return it->second;
}

// Order decides the result: the exact tvg-id known to the index, then tvg-id ignoring case, then
// tvg-name as a display name, then tvg-name as an id, then the clean name against display names as
// written and cleaned. The kind reports which field matched.
std::optional<M3UGuideMatch> M3UGuide::match(const M3UEntry& entry) const {
  if (entry.tvgId && !entry.tvgId->empty()) {
    if (index_.hasChannel(*entry.tvgId)) return M3UGuideMatch{*entry.tvgId, M3UGuideMatchKind::tvgId};
    if (auto id = byLowerId(lower(*entry.tvgId))) return M3UGuideMatch{*id, M3UGuideMatchKind::tvgId};
  }
  if (entry.tvgName && !entry.tvgName->empty()) {
    const std::string l = lower(*entry.tvgName);
    if (auto it = lowerDisplayNames_.find(l); it != lowerDisplayNames_.end())
      return M3UGuideMatch{it->second, M3UGuideMatchKind::tvgName};
    if (auto id = byLowerId(l)) return M3UGuideMatch{*id, M3UGuideMatchKind::tvgName};
  }
  const std::string& clean = entry.channel().name();
  if (!clean.empty()) {
    const std::string l = lower(clean);
    if (auto it = lowerDisplayNames_.find(l); it != lowerDisplayNames_.end())
      return M3UGuideMatch{it->second, M3UGuideMatchKind::cleanName};
    if (auto it = lowerCleanDisplayNames_.find(l); it != lowerCleanDisplayNames_.end())
      return M3UGuideMatch{it->second, M3UGuideMatchKind::cleanName};
  }
  return std::nullopt;
}

// tvg-shift is hours, possibly fractional. The guide is asked at instant minus the shift, and the
// answers are moved forward by it. With a shift of 2, asking at 22:00 queries 20:00, and a
// 19:30–20:30 programme is reported as 21:30–22:30.
M3UNowAndNext M3UGuide::nowAndNext(const M3UEntry& entry, Date instant) const {
  M3UNowAndNext out;
  out.match = match(entry);
  if (!out.match) return out;
  const auto shift = std::chrono::duration<double>(entry.tvgShift.value_or(0) * 3600);
  auto answer = index_.nowAndNext(out.match->channel, instant - shift);
  auto shifted = [&](const IPTVLiveStreamChannelEPGProgramme* p) -> std::optional<IPTVLiveStreamChannelEPGProgramme> {
    if (!p) return std::nullopt;
    // Works on a copy so the shift never alters the programmes held in the index.
    IPTVLiveStreamChannelEPGProgramme copy = *p;
    copy.startDate += shift;
    copy.stopDate += shift;
    return copy;
  };
  out.now = shifted(answer.now);
  out.next = shifted(answer.next);
  return out;
}

}  // namespace vantry
