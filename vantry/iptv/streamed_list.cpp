#include "vantry/iptv/streamed_list.hpp"

#include "baseworks/utf8.hpp"

#include <algorithm>
#include <string>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value_stack.hpp>

namespace vantry {

namespace {

namespace json = boost::json;

// Builds a value for each object element of the top-level array (depth 1) and hands it on; every
// other event outside such an element is skipped, as is every member whose key is not kept.
struct ArrayElementHandler {
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  ArrayElementHandler(JSONArrayElementStream::ElementHandler onElement, std::span<const std::string_view> keptKeys)
      : onElement(std::move(onElement)), keptKeys(keptKeys), arena(scratch, sizeof scratch) {
    for (auto k : keptKeys) longestKeptKey = std::max(longestKeptKey, k.size());
  }

  JSONArrayElementStream::ElementHandler onElement;
  // Empty: every member is kept.
  std::span<const std::string_view> keptKeys;
  std::size_t longestKeptKey = 0;
  // One element's tree lives here and is released once its model is built.
  unsigned char scratch[16 * 1024];
  json::monotonic_resource arena;
  json::value_stack stack;
  std::size_t depth = 0;
  bool collecting = false;
  bool notAnArray = false;
  // A member of the element (depth 2) whose key is not kept: its value is parsed but not built.
  bool skipping = false;
  std::size_t keptMembers = 0;
  // An element's key as it arrives, before it is known to be kept; a key already longer than any
  // kept one stops growing here (it cannot match).
  std::string memberKey;
  // The parser lets ill-formed UTF-8 through; texts kept are repaired here (U+FFFD for each bad
  // sequence), one text at a time, so a sequence cut between two pieces is joined, not replaced.
  baseworks::UTF8Repairer repairer;
  bool repairing = false;
  std::string repaired;

  // The piece as it may be kept: itself when well-formed, else its repaired form.
  json::string_view clean(json::string_view s, bool last) {
    if (!repairing && baseworks::isValidUTF8(s)) return s;
    repairing = true;
    repaired.clear();
    repairer.feed(s, repaired);
    if (last) {
      repairer.finish(repaired);
      repairing = false;
    }
    return repaired;
  }

  bool filtering() const { return !keptKeys.empty(); }
  // A kept key is one of the listed ones byte for byte; those are plain ASCII, so the key needs no
  // repair, and a key that needed one cannot be listed.
  bool kept(std::string_view key) const {
    if (key.empty() || key.size() > longestKeptKey) return false;
    return std::find(keptKeys.begin(), keptKeys.end(), key) != keptKeys.end();
  }

  bool refuse(json::error_code& ec) {
    notAnArray = true;
    ec = json::error::syntax;
    return false;
  }
  // A whole scalar: refused at the top, kept inside an element, skipped elsewhere (a skipped
  // member's value ends with it when it is that value).
  template <class Push>
  bool scalar(json::error_code& ec, Push push) {
    if (depth == 0) return refuse(ec);
    if (skipping) {
      if (depth == 2) skipping = false;
    } else if (collecting) {
      push();
    }
    return true;
  }

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code& ec) {
    if (depth == 0) return refuse(ec);
    if (depth == 1) {
      stack.reset(json::storage_ptr(&arena));
      collecting = true;
      keptMembers = 0;
    }
    ++depth;
    return true;
  }
  bool on_object_end(std::size_t n, json::error_code&) {
    --depth;
    if (skipping) {
      if (depth == 2) skipping = false;
      return true;
    }
    if (!collecting) return true;
    if (depth == 1) {
      // The members kept, whatever the parser counted.
      stack.push_object(filtering() ? keptMembers : n);
      keptMembers = 0;
      collecting = false;
      {
        json::value element = stack.release();
        onElement(element.get_object());
      }
      arena.release();
    } else {
      stack.push_object(n);
    }
    return true;
  }
  bool on_array_begin(json::error_code&) {
    ++depth;
    return true;
  }
  bool on_array_end(std::size_t n, json::error_code&) {
    --depth;
    if (skipping) {
      if (depth == 2) skipping = false;
      return true;
    }
    if (collecting) stack.push_array(n);
    return true;
  }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    if (!collecting || skipping) return true;
    if (depth == 2 && filtering()) {
      if (memberKey.size() <= longestKeptKey) memberKey.append(s.data(), s.size());
      return true;
    }
    stack.push_chars(clean(s, false));
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    if (!collecting || skipping) return true;
    if (depth == 2 && filtering()) {
      std::string_view key = s;
      if (!memberKey.empty()) {
        memberKey.append(s.data(), s.size());
        key = memberKey;
      }
      if (kept(key)) {
        stack.push_key(key);
        ++keptMembers;
      } else {
        skipping = true;
      }
      memberKey.clear();
      return true;
    }
    stack.push_key(clean(s, true));
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, json::error_code& ec) {
    if (depth == 0) return refuse(ec);
    if (collecting && !skipping) stack.push_chars(clean(s, false));
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code& ec) {
    return scalar(ec, [&] { stack.push_string(clean(s, true)); });
  }
  bool on_number_part(json::string_view, json::error_code& ec) { return depth == 0 ? refuse(ec) : true; }
  bool on_int64(std::int64_t i, json::string_view, json::error_code& ec) {
    return scalar(ec, [&] { stack.push_int64(i); });
  }
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code& ec) {
    return scalar(ec, [&] { stack.push_uint64(u); });
  }
  bool on_double(double d, json::string_view, json::error_code& ec) {
    return scalar(ec, [&] { stack.push_double(d); });
  }
  bool on_bool(bool b, json::error_code& ec) {
    return scalar(ec, [&] { stack.push_bool(b); });
  }
  bool on_null(json::error_code& ec) {
    return scalar(ec, [&] { stack.push_null(); });
  }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }
};

json::parse_options options() {
  json::parse_options o;
  o.max_depth = 256;
  o.allow_invalid_utf8 = true;  // repaired text by text in the handler
  return o;
}

}  // namespace

struct JSONArrayElementStream::Impl {
  Impl(ElementHandler onElement, std::span<const std::string_view> keptKeys)
      : parser(options(), std::move(onElement), keptKeys) {}
  json::basic_parser<ArrayElementHandler> parser;
  bool sawBytes = false;

  void check(const json::error_code& ec) {
    if (!ec) return;
    if (parser.handler().notAnArray) throw netlace::ObjectConstructionError("expected a JSON array");
    throw netlace::ResponseDecodingError("invalid JSON (" + ec.message() + ")");
  }
};

JSONArrayElementStream::JSONArrayElementStream(ElementHandler onElement, std::span<const std::string_view> keptKeys)
    : impl_(std::make_unique<Impl>(std::move(onElement), keptKeys)) {}

JSONArrayElementStream::~JSONArrayElementStream() = default;

namespace {
void requireOnlyBlanks(std::string_view rest) {
  for (char c : rest)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
      throw netlace::ResponseDecodingError("invalid JSON (extra data after the document)");
}
}  // namespace

void JSONArrayElementStream::write(std::string_view chunk) {
  if (chunk.empty()) return;
  impl_->sawBytes = true;
  if (impl_->parser.done()) return requireOnlyBlanks(chunk);
  json::error_code ec;
  std::size_t used = impl_->parser.write_some(true, chunk.data(), chunk.size(), ec);
  impl_->check(ec);
  requireOnlyBlanks(chunk.substr(used));
}

void JSONArrayElementStream::finish() {
  if (!impl_->sawBytes) throw netlace::ResponseDecodingError("the body is empty where JSON was expected");
  if (!impl_->parser.done()) {
    json::error_code ec;
    impl_->parser.write_some(false, nullptr, 0, ec);
    impl_->check(ec);
  }
  if (!impl_->parser.done()) throw netlace::ResponseDecodingError("invalid JSON (incomplete document)");
}

}  // namespace vantry
