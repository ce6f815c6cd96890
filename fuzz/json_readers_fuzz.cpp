// Typed readers and model construction on arbitrary JSON.
#include "baseworks/construct.hpp"
#include "baseworks/json.hpp"
#include "netlace/response.hpp"
#include "netlace/session.hpp"

#include <cstdint>
#include <string_view>

namespace {
// Runs every typed reader on every key and discards the results, so each reader meets every kind
// of JSON value; a missing "name" then throws MissingKeyError from the constructor.
struct AnyModel {
  explicit AnyModel(const baseworks::JSONDictionary& d) {
    for (const auto& kv : d) {
      const auto key = kv.key();
      (void)baseworks::integer(d, key);
      (void)baseworks::strictInteger(d, key);
      (void)baseworks::number(d, key);
      (void)baseworks::boolean(d, key);
      (void)baseworks::string(d, key);
      (void)baseworks::stringOfInt(d, key);
      (void)baseworks::set<std::string>(d, key);
      (void)baseworks::vector<std::int64_t>(d, key);
    }
    (void)baseworks::required(baseworks::string(d, "name"), "name");
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  try {
    auto storage = boost::json::make_shared_resource<boost::json::monotonic_resource>();
    // A body that does not parse throws ResponseDecodingError, which is caught below as an
    // expected refusal.
    auto value = netlace::detail::parseBody(body, storage);
    // Only objects and arrays go on to model construction; any other value is just parsed.
    if (value.is_object()) {
      try {
        // Only the missing "name" is expected here, and serializeSorted still runs on the object
        // afterwards.
        netlace::ObjectConstructibleResponse<AnyModel>::constructResponse(value);
      } catch (const baseworks::MissingKeyError&) {
      }
      (void)baseworks::serializeSorted(value);
    } else if (value.is_array()) {
      (void)netlace::ObjectsArrayConstructibleResponse<AnyModel>::constructResponse(value);
    }
  } catch (const netlace::ResponseDecodingError&) {
  }
  return 0;
}
