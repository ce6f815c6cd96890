/*
 * Reads an XMLTV guide as a stream of parser events. XMLTVGuideSink hands the raw bytes to a
 * MaybeGzipStream, whose output comes back through feedXML into the XML parser, which calls
 * startElement, characters and endElement. A programme under the root has its attributes and the
 * first child of each model-listed name copied into a reused XMLKeyedContainer; at its end tag it
 * is decoded and passed to the detailed handler, else the plain handler, else the result. Channels
 * and programme details are gathered only when their handlers are set, and the channel filter
 * skips programmes before anything is gathered. readXMLTVFile feeds a file through the same sink
 * in 1 MiB reads.
 */
#include "vantry/iptv/xmltv_reader.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace vantry {

namespace {

// Only these four characters count as whitespace; a form feed or any non-ASCII space is kept as
// text.
constexpr bool isXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns a view into `s`, so the text it views must stay alive and unchanged while the result is
// used.
std::string_view trimmedXMLSpace(std::string_view s) {
  while (!s.empty() && isXMLSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isXMLSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The end is found first, so the leading scan stops at the kept part: "  ab \n" gives end 4 and
// begin 2, then erase(4) leaves "  ab" and erase(0, 2) leaves "ab". Erasing the front first would
// shift the end index.
void trimInPlace(std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && isXMLSpace(text[end - 1])) --end;
  std::size_t begin = 0;
  while (begin < end && isXMLSpace(text[begin])) ++begin;
  text.erase(end);
  text.erase(0, begin);
}

// Trims every detail and drops those left empty, so a sub-title or category made only of spaces
// reads as absent.
void trimDetails(IPTVGuideProgrammeDetails& d) {
  if (d.subTitle) {
    trimInPlace(*d.subTitle);
    if (d.subTitle->empty()) d.subTitle.reset();
  }
  for (auto& category : d.categories) trimInPlace(category);
  std::erase_if(d.categories, [](const std::string& category) { return category.empty(); });
  for (auto& number : d.episodeNumbers) trimInPlace(number.value);
  std::erase_if(d.episodeNumbers, [](const IPTVGuideEpisodeNumber& number) { return number.value.empty(); });
}

}  // namespace

std::optional<Date> xmltvDate(std::string_view t) { return parseDate(DateText::xmltv, t); }

// ---------------------------------------------------------------------------------------------

std::optional<std::string_view> XMLKeyedContainer::text(std::string_view key) const {
  for (std::size_t i = 0; i < attributeCount_; ++i)
    if (attributes_[i].name == key) return std::string_view(attributes_[i].value);
  // A child counts only if it appeared in this programme; its text is trimmed by view, without a
  // copy.
  for (const auto& child : children_)
    if (child.present && child.name == key) return trimmedXMLSpace(child.text);
  return std::nullopt;
}

std::string_view XMLKeyedContainer::requiredText(std::string_view key) const {
  if (auto value = text(key)) return *value;
  throw EPGDecodingError(EPGDecodingError::Kind::keyNotFound, std::string(key),
                         "No value associated with key \"" + std::string(key) + "\"");
}

// ---------------------------------------------------------------------------------------------

// Inflating on a thread of its own overlaps with the parsing; the handlers stay on the caller's.
XMLTVGuideSink::XMLTVGuideSink()
    : decoder_([this](std::string_view xml) { feedXML(xml); }, netlace::MaybeGzipStream::Inflation::background) {
  // One child slot per key the model lists, created once in that order and reused for every
  // programme; the slot names are views of those keys.
  for (auto key : IPTVLiveStreamChannelEPGProgramme::xmlChildKeys) container_.children_.push_back({key, {}, false});
}

// Delegating keeps the decoder wiring and child slots of the default constructor.
XMLTVGuideSink::XMLTVGuideSink(ProgrammeHandler handler) : XMLTVGuideSink() { handler_ = std::move(handler); }

XMLTVGuideSink::~XMLTVGuideSink() = default;

void XMLTVGuideSink::write(std::string_view chunk) {
  // The count is of bytes as given, compressed or not; progress is reported after the chunk is
  // processed, so a chunk that throws reports nothing.
  bytesReceived_ += chunk.size();
  writeChunk(chunk);
  if (progress_) progress_(bytesReceived_);
}

namespace {

// Inflated in the background, a corrupt stream may surface from finish() as well as from write().
EPGDecodingError guideGzipError(const netlace::GzipDataError& e) {
  // Both kinds become dataCorrupted; only a corrupt stream carries the gzip message, while any
  // other kind reads as truncation, with the fixed text the tests expect.
  if (e.kind() == netlace::GzipDataError::Kind::corrupt)
    return EPGDecodingError(EPGDecodingError::Kind::dataCorrupted, "", std::string("The guide's gzip data is corrupt: ") + e.what());
  return EPGDecodingError(EPGDecodingError::Kind::dataCorrupted, "", "The guide's gzip data is truncated");
}

}  // namespace

// Only gzip errors are converted; XML and programme errors raised while the decoder passes
// inflated bytes on are of other types and pass through unchanged.
void XMLTVGuideSink::writeChunk(std::string_view chunk) {
  try {
    decoder_.write(chunk);
  } catch (const netlace::GzipDataError& e) {
    throw guideGzipError(e);
  }
}

// The decoder is finished first, so its last inflated bytes reach the XML parser before the parser
// is told the document has ended.
void XMLTVGuideSink::finish() {
  try {
    decoder_.finish();
  } catch (const netlace::GzipDataError& e) {
    throw guideGzipError(e);
  }
  XMLStreamSink::finish();
}

IPTVLiveStreamsEPG XMLTVGuideSink::takeResult() { return std::move(result_); }

void XMLTVGuideSink::feedXML(std::string_view xml) {
  // Counts the inflated XML bytes, as opposed to the bytes received.
  xmlBytes_ += xml.size();
  XMLStreamSink::write(xml);
}

void XMLTVGuideSink::startElement(std::string_view name, const netlace::XMLAttributes& attributes) {
  // depth_ counts open elements: the root is 1, its children 2, theirs 3. Deeper elements are not
  // tracked here, but their text still reaches characters and joins whatever capture is open.
  ++depth_;
  if (depth_ == 2) {
    if (name != "programme") {
      if (channelHandler_ && name == "channel") {
        // The index is taken before the id check, so the error names this channel: the second
        // channel of the document fails as channel[1].id.
        const std::size_t index = channelCount_++;
        auto id = netlace::attribute(attributes, "id");
        if (!id)
          throw EPGDecodingError(EPGDecodingError::Kind::keyNotFound, "id", "No value associated with key \"id\"",
                                 "channel[" + std::to_string(index) + "].id");
        // A channel outside the filter leaves inChannel_ false, so its children are ignored.
        if (channels_ && !channels_->contains(*id)) return;
        inChannel_ = true;
        channel_.id.assign(*id);
      }
      return;
    }
    if (channels_) {
      auto channel = netlace::attribute(attributes, "channel");
      // The filter is searched with the attribute's view through the transparent hash, without
      // copying the text.
      if (!channel || !channels_->contains(*channel)) {
        ++programmeCount_;  // keeps the document index of later programmes' errors
        ++skippedProgrammeCount_;
        return;
      }
    }
    inProgramme_ = true;
    auto& c = container_;
    // Resets the count rather than the vector, so slot strings keep their buffers: after a
    // programme with four attributes, one with three overwrites slots 0 to 2 and slot 3 lies
    // beyond the count.
    c.attributeCount_ = 0;
    for (const auto& [key, value] : attributes) {
      if (c.attributeCount_ == c.attributes_.size()) c.attributes_.emplace_back();
      auto& slot = c.attributes_[c.attributeCount_++];
      slot.name.assign(key);
      slot.value.assign(value);
    }
    // Clearing the marks makes every previous text stale; text() skips children not marked
    // present.
    for (auto& child : c.children_) child.present = false;
    // Details are filled only for the detailed handler, so only then do they need emptying.
    if (detailedHandler_) {
      details_.subTitle.reset();
      details_.categories.clear();
      details_.episodeNumbers.clear();
      details_.icon.reset();
    }
  } else if (depth_ == 3 && inProgramme_) {
    auto& children = container_.children_;
    for (std::size_t i = 0; i < children.size(); ++i) {
      // The first element of a name counts (a guide may give one title per language).
      if (children[i].name == name && !children[i].present) {
        children[i].present = true;
        children[i].text.clear();
        // characters appends to this slot until this element ends, including the text of elements
        // nested inside it.
        capture_ = static_cast<int>(i);
        return;
      }
    }
    if (detailedHandler_) startDetailElement(name, attributes);
  } else if (depth_ == 3 && inChannel_) {
    startChannelChild(name, attributes);
  }
}

void XMLTVGuideSink::startDetailElement(std::string_view name, const netlace::XMLAttributes& attributes) {
  auto& d = details_;
  if (name == "sub-title") {
    // Only the first sub-title is kept; later ones leave detailCapture_ null, so their text is
    // dropped.
    if (d.subTitle) return;
    detailCapture_ = &d.subTitle.emplace();
  } else if (name == "category") {
    // Each category gets a new entry; blank ones are removed by trimDetails before delivery.
    detailCapture_ = &d.categories.emplace_back();
  } else if (name == "episode-num") {
    auto& number = d.episodeNumbers.emplace_back();
    // Without a system attribute the system stays empty, as in the test's {"", "S53E1"}.
    if (auto system = netlace::attribute(attributes, "system")) number.system.assign(*system);
    detailCapture_ = &number.value;
  } else if (name == "icon") {
    // The first icon with a non-empty src wins; an empty src does not block a later icon.
    if (!d.icon)
      if (auto src = netlace::attribute(attributes, "src"); src && !src->empty()) d.icon.emplace(*src);
    return;
  } else {
    return;
  }
  // The key is taken from string literals, so it never refers to the parser's text for `name`.
  detailKey_ = name == "sub-title" ? "sub-title" : name == "category" ? "category" : "episode-num";
}

void XMLTVGuideSink::startChannelChild(std::string_view name, const netlace::XMLAttributes& attributes) {
  if (name == "display-name") {
    // Every display-name is captured; blank ones are trimmed away in deliverChannel.
    detailCapture_ = &channel_.displayNames.emplace_back();
    detailKey_ = "display-name";
  } else if (name == "icon" && !channel_.icon) {
    if (auto src = netlace::attribute(attributes, "src"); src && !src->empty()) channel_.icon.emplace(*src);
  }
}

void XMLTVGuideSink::endElement(std::string_view) {
  // Only a depth-3 end closes the captures; ends of deeper elements leave them open so nested text
  // keeps joining. depth_ drops last, so these checks see the depth of the element that is ending.
  if (depth_ == 3) {
    capture_ = -1;
    detailCapture_ = nullptr;
  } else if (depth_ == 2 && inProgramme_) {
    inProgramme_ = false;
    deliverProgramme();
  } else if (depth_ == 2 && inChannel_) {
    inChannel_ = false;
    deliverChannel();
  }
  --depth_;
}

void XMLTVGuideSink::characters(std::string_view text) {
  // With no programme child open, text goes to a detail or channel capture, or is ignored when
  // neither is open.
  if (capture_ < 0) {
    if (!detailCapture_) return;
    // The limit covers the text gathered so far plus this piece, so a text one byte over
    // maxElementTextBytes throws however it is split. The channel index is channelCount_ - 1
    // because the count advanced when the channel started; the programme index is programmeCount_
    // because it advances only at delivery.
    if (detailCapture_->size() + text.size() > maxElementTextBytes) {
      const std::string key(detailKey_);
      const std::string place = inChannel_ ? "channel[" + std::to_string(channelCount_ - 1) + "]."
                                           : "programme[" + std::to_string(programmeCount_) + "].";
      throw EPGDecodingError(EPGDecodingError::Kind::dataCorrupted, key,
                             "The text of \"" + key + "\" is longer than " + std::to_string(maxElementTextBytes) +
                                 " bytes",
                             place + key);
    }
    detailCapture_->append(text);
    return;
  }
  auto& child = container_.children_[static_cast<std::size_t>(capture_)];
  // One element's text is all the reader holds besides its output; a runaway one ends the guide.
  if (child.text.size() + text.size() > maxElementTextBytes) {
    const std::string key(child.name);
    throw EPGDecodingError(EPGDecodingError::Kind::dataCorrupted, key,
                           "The text of \"" + key + "\" is longer than " + std::to_string(maxElementTextBytes) + " bytes",
                           "programme[" + std::to_string(programmeCount_) + "]." + key);
  }
  child.text.append(text);
}

void XMLTVGuideSink::deliverProgramme() {
  // The index is taken before decoding and the count advances even when decoding throws, so later
  // indices stay document positions.
  const std::size_t index = programmeCount_++;
  try {
    auto programme = IPTVLiveStreamChannelEPGProgramme::decode(container_);
    if (detailedHandler_) {
      trimDetails(details_);
      // details_ is the sink's own buffer, reused for the next programme; a handler that keeps the
      // details must copy them.
      detailedHandler_(std::move(programme), details_);
    } else if (handler_) {
      handler_(std::move(programme));
    } else {
      result_.programmes.push_back(std::move(programme));
    }
  } catch (const EPGDecodingError& e) {
    // Prefixes the coding path with the programme's index: a bad stop in the sixth programme reads
    // "programme[5].stop".
    throw e.at("programme[" + std::to_string(index) + "]." + e.key());
  }
}

void XMLTVGuideSink::deliverChannel() {
  auto& names = channel_.displayNames;
  for (auto& name : names) trimInPlace(name);
  std::erase_if(names, [](const std::string& name) { return name.empty(); });
  // The channel is moved out and then reset, so the next channel starts empty whatever the move
  // left behind.
  channelHandler_(std::move(channel_));
  channel_ = IPTVGuideChannel{};
}

// ---------------------------------------------------------------------------------------------

void readXMLTVFile(const std::string& path, XMLTVGuideSink& sink,
                   const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  // The deleter closes the file on every exit, including the throws below.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) throw std::runtime_error("cannot open the guide file \"" + path + "\": " + std::strerror(errno));
  std::uint64_t total = 0;
  // The size comes from seeking to the end; when the seek fails or ftell gives no positive size,
  // total stays 0 and progress reports an unknown size.
  if (std::fseek(file.get(), 0, SEEK_END) == 0) {
    long size = std::ftell(file.get());
    if (size > 0) total = static_cast<std::uint64_t>(size);
    // Rewinding is needed because the seek left the position at the end.
    std::rewind(file.get());
  }
  std::vector<char> buffer(1 << 20);
  std::uint64_t read = 0;
  for (;;) {
    std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (n > 0) {
      sink.write(std::string_view(buffer.data(), n));
      read += n;
      if (progress) progress(read, total);
    }
    // A short read means end of file or an error, and ferror tells them apart; a file whose size
    // is a multiple of the buffer ends with a read of 0 bytes.
    if (n < buffer.size()) {
      if (std::ferror(file.get()))
        throw std::runtime_error("cannot read the guide file \"" + path + "\": " + std::strerror(errno));
      break;
    }
  }
  // finish runs only after the whole file, so a guide cut short still fails there.
  sink.finish();
}

IPTVLiveStreamsEPG readXMLTVFile(const std::string& path) {
  XMLTVGuideSink sink;
  readXMLTVFile(path, sink);
  return sink.takeResult();
}

IPTVLiveStreamsEPG readXMLTVFile(const std::string& path, const IPTVGuideChannelSet& channels) {
  XMLTVGuideSink sink;
  // The sink owns its copy of the channel set, so the caller's set need not outlive the read.
  sink.setChannelFilter(std::make_shared<const IPTVGuideChannelSet>(channels));
  readXMLTVFile(path, sink);
  return sink.takeResult();
}

}  // namespace vantry
