// Address building and redaction on arbitrary texts: never a crash, never a secret in an error.
#include "netlace/errors.hpp"
#include "netlace/request.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  (void)netlace::redactedURL(text);
  // The marker must come only from the credential we add, not from the input itself.
  if (text.find("FUZZSECRET") != std::string::npos) return 0;
  try {
    auto built = netlace::urlWithURLString(text, {{"password", "FUZZSECRET"}, {"q", text}});
    if (netlace::redactedURL(built).find("FUZZSECRET") != std::string::npos) std::abort();
  } catch (const netlace::InvalidURLError& e) {
    if (std::string(e.what()).find("FUZZSECRET") != std::string::npos) std::abort();
  }
  return 0;
}
