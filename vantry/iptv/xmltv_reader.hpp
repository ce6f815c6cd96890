#pragma once
// The XMLTV guide read while it streams in. The bytes go to expat chunk by chunk (gzip data, known by
// its magic bytes, is inflated on the way); each "programme" child of the root is gathered into a
// keyed container, decoded, handed over and dropped. Memory stays at one programme plus the output,
// whatever the size of the guide. Other elements (channel, icon, category, credits...) keep nothing
// unless a handler asks for channels or for the programmes' details; those are handed over and
// dropped the same way.

#include "netlace/gzip.hpp"
#include "netlace/xml.hpp"
#include "vantry/foundation/date.hpp"
#include "vantry/iptv/epg_programme.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vantry {

// Guide channel identifiers (XMLTV "channel" attributes, the live list's "epg_channel_id" values),
// looked up without a copy of the text being read.
struct IPTVGuideChannelHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using IPTVGuideChannelSet = std::unordered_set<std::string, IPTVGuideChannelHash, std::equal_to<>>;

// One element presented by name: its attributes, and the text of its first child element of each
// name the model asked for (surrounding XML whitespace trimmed; nested elements' text included).
class XMLKeyedContainer {
 public:
  // An attribute of that name first, then a child element's text.
  std::optional<std::string_view> text(std::string_view key) const;
  // Throws EPGDecodingError (keyNotFound) naming the key when there is neither.
  std::string_view requiredText(std::string_view key) const;

 private:
  friend class XMLTVGuideSink;
  struct Attribute {
    std::string name;
    std::string value;
  };
  struct Child {
    std::string_view name;
    std::string text;
    bool present = false;
  };
  // Buffers are kept between elements so that a programme costs no allocation of its own.
  std::vector<Attribute> attributes_;
  std::size_t attributeCount_ = 0;
  std::vector<Child> children_;
};

// "yyyyMMddHHmmss Z" (foundation's DateText::xmltv): a guide holds two such dates per programme.
std::optional<Date> xmltvDate(std::string_view text);

class XMLTVGuideSink final : public netlace::XMLStreamSink {
 public:
  using ResultType = IPTVLiveStreamsEPG;
  using ProgrammeHandler = std::function<void(IPTVLiveStreamChannelEPGProgramme&&)>;
  // The details are the reader's own buffer, valid during the call only.
  using DetailedProgrammeHandler =
      std::function<void(IPTVLiveStreamChannelEPGProgramme&&, const IPTVGuideProgrammeDetails& details)>;
  using ChannelHandler = std::function<void(IPTVGuideChannel&&)>;
  // Called after each chunk with the bytes received so far (on the thread that feeds the sink).
  using ProgressHandler = std::function<void(std::uint64_t bytesReceived)>;

  // Gathers the programmes into the result.
  XMLTVGuideSink();
  // Hands each programme to `handler` as soon as it is read and keeps none (the result stays empty).
  explicit XMLTVGuideSink(ProgrammeHandler handler);
  ~XMLTVGuideSink() override;
  void setProgressHandler(ProgressHandler progress) { progress_ = std::move(progress); }
  // Keeps only the programmes of these channels (null: every channel). Others are skipped as they
  // are read, before any of their text is gathered or decoded, so a broken programme of a skipped
  // channel does not fail the guide; one without a "channel" attribute counts as another channel.
  void setChannelFilter(std::shared_ptr<const IPTVGuideChannelSet> channels) { channels_ = std::move(channels); }
  // Hands each programme with its details (sub-title, categories, episode numbers, icon) to
  // `handler` instead of the plain handler or the result.
  void setDetailedProgrammeHandler(DetailedProgrammeHandler handler) { detailedHandler_ = std::move(handler); }
  // Hands over each "channel" child of the root (those of the filter only, when there is one). A
  // channel without an "id" fails the guide with EPGDecodingError, as a programme without "channel"
  // does. Without a handler channels are not read at all.
  void setChannelHandler(ChannelHandler handler) { channelHandler_ = std::move(handler); }

  // Throw EPGDecodingError for a programme that does not read (the guide fails as a whole: no
  // partial guide), netlace::ResponseDecodingError for malformed XML or a declared entity.
  void write(std::string_view chunk) override;
  void finish() override;
  ResultType takeResult();

  // The longest text of one element (a title, a description) that a guide may hold.
  static constexpr std::size_t maxElementTextBytes = 4u << 20;

  std::uint64_t bytesReceived() const { return bytesReceived_; }  // as given to write()
  std::uint64_t xmlBytes() const { return xmlBytes_; }            // after inflating
  std::size_t programmeCount() const { return programmeCount_; }  // kept and skipped
  std::size_t skippedProgrammeCount() const { return skippedProgrammeCount_; }

 protected:
  void startElement(std::string_view name, const netlace::XMLAttributes& attributes) override;
  void endElement(std::string_view name) override;
  void characters(std::string_view text) override;

 private:
  void writeChunk(std::string_view chunk);
  void feedXML(std::string_view xml);
  void deliverProgramme();
  void startDetailElement(std::string_view name, const netlace::XMLAttributes& attributes);
  void startChannelChild(std::string_view name, const netlace::XMLAttributes& attributes);
  void deliverChannel();

  ProgrammeHandler handler_;
  DetailedProgrammeHandler detailedHandler_;
  ChannelHandler channelHandler_;
  ProgressHandler progress_;
  std::shared_ptr<const IPTVGuideChannelSet> channels_;
  IPTVLiveStreamsEPG result_;
  XMLKeyedContainer container_;
  int depth_ = 0;
  bool inProgramme_ = false;
  int capture_ = -1;  // index into the container's children, or -1
  // Details and channels: the text being gathered (null when none) and its element's name.
  std::string* detailCapture_ = nullptr;
  std::string_view detailKey_;
  IPTVGuideProgrammeDetails details_;
  bool inChannel_ = false;
  IPTVGuideChannel channel_;
  std::size_t channelCount_ = 0;
  std::size_t programmeCount_ = 0;
  std::size_t skippedProgrammeCount_ = 0;
  std::uint64_t bytesReceived_ = 0;
  std::uint64_t xmlBytes_ = 0;

  netlace::MaybeGzipStream decoder_;  // gzip guides are inflated on the way
};

// Reads a guide file, plain or gzip, through the same streaming reader. `progress` (when set) is
// called now and then with the bytes read so far and the file's size. Throws std::runtime_error
// naming the path when the file cannot be read, and the reader's errors otherwise.
void readXMLTVFile(const std::string& path, XMLTVGuideSink& sink,
                   const std::function<void(std::uint64_t read, std::uint64_t total)>& progress = {});
IPTVLiveStreamsEPG readXMLTVFile(const std::string& path);
// The same, keeping only the programmes of `channels`.
IPTVLiveStreamsEPG readXMLTVFile(const std::string& path, const IPTVGuideChannelSet& channels);

}  // namespace vantry
