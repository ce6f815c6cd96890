// Put.io's configuration answer: "value" as an object, as JSON text, or as JSON text inside JSON
// text. Any input is read or refused with the configuration's own errors; text that is an object
// reads back as that object at either depth; the stored profiles survive their own encoding.
#include "baseworks/json.hpp"
#include "netlace/session.hpp"
#include "vantry/putio/config.hpp"

#include <boost/system/system_error.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

template <class F>
void refusedOrRead(F&& f) {
  try {
    f();
  } catch (const std::bad_optional_access&) {
    fault("empty optional read");
  } catch (const boost::system::system_error&) {
    fault("JSON value of an unchecked kind");
  } catch (const std::out_of_range&) {
    fault("index or key out of range");
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  refusedOrRead([&] {
    auto storage = boost::json::make_shared_resource<boost::json::monotonic_resource>();
    auto value = netlace::detail::parseBody(text, storage);
    if (const auto* object = value.if_object()) {
      (void)vantry::configJSON(*object);
      vantry::PutioAPIUserProfilesResponse response(*object);
      for (const auto& profile : response.profiles)
        if (!(vantry::PutioUserProfile(profile.disassembledJSON()) == profile)) fault("a profile changed through its encoding");
    }
  });

  std::optional<boost::json::object> asObject;
  try {
    auto parsed = boost::json::parse(text);
    if (parsed.is_object()) asObject = parsed.as_object();
  } catch (const std::exception&) {
  }
  for (int depth = 1; depth <= 2; ++depth) {
    boost::json::value wrapped = boost::json::string(text);
    if (depth == 2) wrapped = boost::json::string(boost::json::serialize(wrapped));
    baseworks::JSONDictionary answer{{"value", wrapped}};
    std::optional<baseworks::JSONDictionary> read;
    refusedOrRead([&] { read = vantry::configJSON(answer); });
    if (asObject && (!read || *read != *asObject)) fault("an object in JSON text did not read back as itself");
    if (depth == 1 && !asObject && read && text.find('"') == std::string::npos)
      fault("text that is no object read as a configuration");
  }
  return 0;
}
