// The XML sink's own tokenizer against expat on arbitrary bytes, fed whole and in pieces whose size
// the first byte picks: both give the same elements, attributes and text, or both refuse the
// document. A document the tokenizer leaves to expat is compared all the same.
#include "netlace/errors.hpp"
#include "netlace/xml.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

class Recorder final : public netlace::XMLStreamSink {
 public:
  explicit Recorder(Reader reader) : XMLStreamSink(reader) {}
  std::string events;

 protected:
  void startElement(std::string_view name, const netlace::XMLAttributes& attributes) override {
    closeText();
    events.append("<").append(name);
    for (const auto& [k, v] : attributes) events.append(" ").append(k).append("=[").append(v).append("]");
    events.append(">\n");
  }
  void endElement(std::string_view name) override {
    closeText();
    events.append("</").append(name).append(">\n");
  }
  void characters(std::string_view text) override {
    if (!inText_) events.append("T:");
    inText_ = true;
    events.append(text);
  }

 private:
  void closeText() {
    if (inText_) events.append("\n");
    inText_ = false;
  }
  bool inText_ = false;
};

struct Outcome {
  std::string events;
  bool failed = false;
};

Outcome read(netlace::XMLStreamSink::Reader reader, std::string_view doc, std::size_t piece) {
  Recorder r(reader);
  Outcome o;
  try {
    for (std::size_t at = 0; at < doc.size(); at += piece) r.write(doc.substr(at, piece));
    r.finish();
  } catch (const netlace::ResponseDecodingError&) {
    o.failed = true;
  }
  o.events = std::move(r.events);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 16;
  const std::string_view doc(reinterpret_cast<const char*>(data + 1), size - 1);
  const Outcome reference = read(netlace::XMLStreamSink::Reader::expat, doc, doc.size() + 1);
  for (std::size_t p : {doc.size() + 1, piece}) {
    const Outcome ours = read(netlace::XMLStreamSink::Reader::automatic, doc, p);
    if (ours.failed != reference.failed || (!ours.failed && ours.events != reference.events)) {
      std::fprintf(stderr, "pieces of %zu: expat %s, automatic %s\n--- expat\n%s\n--- automatic\n%s\n", p,
                   reference.failed ? "refused" : "read", ours.failed ? "refused" : "read", reference.events.c_str(),
                   ours.events.c_str());
      std::abort();
    }
  }
  return 0;
}
