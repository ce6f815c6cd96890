// Outside text on its way into addresses: hosts read from typed IPTV addresses, ids and keys placed
// in Put.io and Trakt paths, and the redaction of whatever address an error names. A path piece
// never adds a query, a fragment or a dot segment; redaction never lets a query value through.
#include "netlace/errors.hpp"
#include "netlace/request.hpp"
#include "vantry/foundation/address.hpp"
#include "vantry/iptv/account.hpp"
#include "vantry/putio/request_base.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", what, text.c_str());
  std::abort();
}

bool hasDotSegment(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    auto slash = path.find('/', start);
    auto piece = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (piece == "." || piece == "..") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  (void)vantry::hostFromURL(text);
  (void)vantry::address_detail::hostOrText(text, true);
  (void)vantry::address_detail::hostOrText(text, false);

  try {
    std::string segment = vantry::putioPathSegment(text, "id");
    if (segment.find_first_of("/?#") != std::string::npos || segment == "." || segment == "..")
      fault("a Put.io path segment escapes its place", segment);
    (void)netlace::urlWithURLString("https://api.put.io/v2/files/" + segment, {{"oauth_token", "T0KEN"}});
  } catch (const std::invalid_argument&) {
    if (!text.empty()) fault("a non-empty Put.io id was refused", text);
  }

  for (auto kept : {netlace::PathSegmentCharacters::unreserved, netlace::PathSegmentCharacters::segment}) {
    for (bool keepSlashes : {false, true}) {
      std::string path = keepSlashes ? netlace::encodedPathSegments(text, kept) : netlace::encodedPathSegment(text, kept);
      if (path.find_first_of("?#") != std::string::npos) fault("a path piece adds a query or fragment", path);
      if (!keepSlashes && path.find('/') != std::string::npos) fault("a path piece adds a segment", path);
      if (hasDotSegment(path)) fault("a path piece climbs the path", path);
    }
  }

  // The typed text as a base address with a credential query: a built address names no credential
  // once redacted, and an address error never does (unless the typed text holds it itself).
  if (text.find("PW-9f8e7d") == std::string::npos) try {
    std::string built = netlace::urlWithURLString(text, {{"password", "PW-9f8e7d"}});
    if (netlace::redactedURL(built).find("PW-9f8e7d") != std::string::npos) fault("redaction let a query value through", built);
  } catch (const netlace::InvalidURLError& e) {
    if (std::string_view(e.what()).find("PW-9f8e7d") != std::string_view::npos) fault("an address error names a credential", text);
  }
  // A query of letters and digits only (no fragment, nothing that redaction itself writes) never
  // survives redaction unless what precedes it holds the same text.
  if (auto q = text.find('?'); q != std::string::npos) {
    std::string secret = text.substr(q + 1);
    const bool plain = std::all_of(secret.begin(), secret.end(), [](unsigned char c) { return std::isalnum(c); });
    if (plain && secret.size() >= 8 && text.substr(0, q).find(secret) == std::string::npos &&
        netlace::redactedURL(text).find(secret) != std::string::npos)
      fault("redaction kept the query", text);
  }
  return 0;
}
