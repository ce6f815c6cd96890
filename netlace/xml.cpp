#include "netlace/xml.hpp"

#include "netlace/errors.hpp"

#include <expat.h>

#include <exception>

namespace netlace {

struct XMLStreamSink::Impl {
  XML_Parser parser = nullptr;
  XMLStreamSink* owner = nullptr;
  std::exception_ptr failure;  // thrown from a handler; rethrown outside expat
  std::string refusal;
  XMLAttributes attributes;

  static void onStart(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* self = static_cast<Impl*>(data);
    if (self->failure) return;
    self->attributes.clear();
    for (int i = 0; atts[i]; i += 2) self->attributes.emplace_back(atts[i], atts[i + 1]);
    try {
      self->owner->startElement(name, self->attributes);
    } catch (...) {
      self->fail(std::current_exception());
    }
  }
  static void onEnd(void* data, const XML_Char* name) {
    auto* self = static_cast<Impl*>(data);
    if (self->failure) return;
    try {
      self->owner->endElement(name);
    } catch (...) {
      self->fail(std::current_exception());
    }
  }
  static void onText(void* data, const XML_Char* s, int len) {
    auto* self = static_cast<Impl*>(data);
    if (self->failure) return;
    try {
      self->owner->characters(std::string_view(s, static_cast<std::size_t>(len)));
    } catch (...) {
      self->fail(std::current_exception());
    }
  }
  static void onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                           const XML_Char*, const XML_Char*) {
    auto* self = static_cast<Impl*>(data);
    self->refusal = "entity declarations are not accepted";
    XML_StopParser(self->parser, XML_FALSE);
  }
  void fail(std::exception_ptr e) {
    failure = std::move(e);
    XML_StopParser(parser, XML_FALSE);
  }
  void check(XML_Status status) {
    if (failure) std::rethrow_exception(failure);
    if (!refusal.empty()) throw ResponseDecodingError("XML: " + refusal);
    if (status == XML_STATUS_ERROR) {
      throw ResponseDecodingError("XML line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ": " +
                                  XML_ErrorString(XML_GetErrorCode(parser)));
    }
  }
};

XMLStreamSink::XMLStreamSink() : impl_(std::make_unique<Impl>()) {
  impl_->parser = XML_ParserCreate(nullptr);
  if (!impl_->parser) throw std::bad_alloc();
  impl_->owner = this;
  XML_SetUserData(impl_->parser, impl_.get());
  XML_SetElementHandler(impl_->parser, &Impl::onStart, &Impl::onEnd);
  XML_SetCharacterDataHandler(impl_->parser, &Impl::onText);
  XML_SetEntityDeclHandler(impl_->parser, &Impl::onEntityDecl);
  // External DTDs and parameter entities are never loaded.
  XML_SetParamEntityParsing(impl_->parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

XMLStreamSink::~XMLStreamSink() {
  if (impl_ && impl_->parser) XML_ParserFree(impl_->parser);
}

void XMLStreamSink::write(std::string_view chunk) {
  while (!chunk.empty()) {
    // expat takes int lengths: feed very large chunks in pieces.
    std::size_t piece = std::min<std::size_t>(chunk.size(), 1u << 30);
    impl_->check(XML_Parse(impl_->parser, chunk.data(), static_cast<int>(piece), XML_FALSE));
    chunk.remove_prefix(piece);
  }
}

void XMLStreamSink::finish() { impl_->check(XML_Parse(impl_->parser, nullptr, 0, XML_TRUE)); }

std::optional<std::string_view> attribute(const XMLAttributes& attributes, std::string_view name) {
  for (const auto& [k, v] : attributes)
    if (k == name) return v;
  return std::nullopt;
}

}  // namespace netlace
