#pragma once
// A streaming XML reader, fed chunk by chunk as a body arrives. UTF-8 documents without an internal
// DTD subset are read by our own tokenizer; the others go whole to expat, which gives the same
// events. Documents that declare entities are refused (no DTD entity, external entity or expansion
// is ever processed).

#include "netlace/request.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace netlace {

using XMLAttributes = std::vector<std::pair<std::string_view, std::string_view>>;

class XMLStreamSink : public BodySink {
 public:
  enum class Reader {
    automatic,  // our tokenizer when the prologue allows it, expat otherwise
    expat,      // expat for every document (the reference the tokenizer is checked against)
  };
  explicit XMLStreamSink(Reader reader = Reader::automatic);
  ~XMLStreamSink() override;
  XMLStreamSink(const XMLStreamSink&) = delete;
  XMLStreamSink& operator=(const XMLStreamSink&) = delete;

  // Throws ResponseDecodingError naming the line and the reason on malformed XML.
  void write(std::string_view chunk) override;
  void finish() override;
  // Whether expat reads this document (known once the prologue has been read).
  bool readByExpat() const noexcept;

 protected:
  virtual void startElement(std::string_view name, const XMLAttributes& attributes) = 0;
  virtual void endElement(std::string_view name) = 0;
  // Text inside the current element, possibly in several pieces.
  virtual void characters(std::string_view text) = 0;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Looks an attribute up by name.
std::optional<std::string_view> attribute(const XMLAttributes& attributes, std::string_view name);

}  // namespace netlace
