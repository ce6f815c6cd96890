#pragma once
// For the tests and the fuzz target of ParallelJSONArray: a JSON array read whole by the list
// reader, and read in runs on worker threads, each giving its elements back as serialized lines and
// the message of its refusal.

#include "cli/parallel_json_array.hpp"
#include "netlace/errors.hpp"
#include "vantry/iptv/streamed_list.hpp"

#include <boost/json/serialize.hpp>

#include <exception>
#include <ostream>
#include <string>
#include <string_view>

namespace cli::testing {

struct ArrayReading {
  std::string lines;
  std::string error;  // empty when the document was read
  bool operator==(const ArrayReading&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const ArrayReading& r) {
    return out << "lines [" << r.lines << "] error [" << r.error << "]";
  }
};

inline void appendElementLine(std::string& out, const boost::json::object& element) {
  out += boost::json::serialize(element);
  out += '\n';
}

inline std::string elementLines(std::string_view document) {
  std::string out;
  vantry::JSONArrayElementStream stream([&](const boost::json::object& element) { appendElementLine(out, element); });
  stream.write(document);
  stream.finish();
  return out;
}

inline std::string refusal(const std::exception& e) {
  if (dynamic_cast<const netlace::ResponseDecodingError*>(&e)) return std::string("decoding: ") + e.what();
  if (dynamic_cast<const netlace::ObjectConstructionError*>(&e)) return std::string("construction: ") + e.what();
  return std::string("other: ") + e.what();
}

// The document in pieces of `piece` bytes, read by one stream.
inline ArrayReading readWhole(std::string_view document, std::size_t piece) {
  ArrayReading r;
  try {
    vantry::JSONArrayElementStream stream([&](const boost::json::object& element) { appendElementLine(r.lines, element); });
    for (std::size_t at = 0; at < document.size(); at += piece) stream.write(document.substr(at, piece));
    stream.finish();
  } catch (const std::exception& e) {
    r.error = refusal(e);
  }
  // What a failed reading handed on is never used; only the verdict is compared.
  if (!r.error.empty()) r.lines.clear();
  return r;
}

// The same, cut into runs of about `runBytes` read by `workers` threads; with `consume`, the texts
// are taken as they are read (what is left after finish() follows them).
inline ArrayReading readInRuns(std::string_view document, std::size_t piece, std::size_t runBytes, unsigned workers,
                               bool consume = false) {
  ArrayReading r;
  try {
    ParallelJSONArray array(&elementLines, workers, runBytes);
    if (consume) array.setTextConsumer([&r](std::string& text) { r.lines += text; });
    for (std::size_t at = 0; at < document.size(); at += piece) array.write(document.substr(at, piece));
    array.finish();
    for (const auto& text : array.takeTexts()) r.lines += text;
  } catch (const std::exception& e) {
    r.error = refusal(e);
  }
  // What a failed reading handed on is never used; only the verdict is compared.
  if (!r.error.empty()) r.lines.clear();
  return r;
}

}  // namespace cli::testing
