// The IPTV login repair on arbitrary typed logins (address and user name split at a NUL byte): the address check refuses only with its user-facing error; the repaired candidates come
// each once, never repeat the typed login, and each builds a request address or an address error
// that does not carry the password.
#include "baseworks/text.hpp"
#include "netlace/errors.hpp"
#include "vantry/backend/add_iptv_account_handler.hpp"
#include "vantry/iptv/account_info.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using vantry::LumenoAddIPTVAccountRequestHandler::IPTVLoginCandidate;
namespace handler = vantry::LumenoAddIPTVAccountRequestHandler;

namespace {

const std::string fixedPassword = "Qz7-pass-Kp4w";

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

std::string_view field(std::string_view& rest) {
  auto nul = rest.find('\0');
  std::string_view out = rest.substr(0, nul);
  rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  return out;
}

void check(const IPTVLoginCandidate& candidate) {
  try {
    handler::entryCheck(candidate);
  } catch (const baseworks::TextError&) {
  }
  // The address as url() builds it, without creating the account's process-wide rate limiter.
  vantry::IPTVAccountInfoRequest request(std::make_shared<IPTVLoginCandidate>(candidate));
  std::string address;
  try {
    address = request.urlBase() + request.urlPath();
    (void)netlace::urlWithURLString(address, request.urlParameters());
  } catch (const netlace::InvalidURLError& e) {
    // The password may only be found in the message when the address itself holds it. (Repairs
    // that take a password from a pasted query carry the input's text; only the fixed one is checked.)
    const std::string password = candidate.password();
    if (password == fixedPassword && address.find(password) == std::string::npos &&
        std::string_view(e.what()).find(password) != std::string_view::npos)
      fault("an address error carries the password");
  } catch (const std::invalid_argument&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string url(field(rest)), username(field(rest));
  // A fixed password, so that its appearing in an error is never a coincidence with fixed texts.
  IPTVLoginCandidate typed(url, username, fixedPassword);
  check(typed);
  auto repaired = handler::repairCandidates(typed);
  for (std::size_t i = 0; i < repaired.size(); ++i) {
    if (repaired[i] == typed) fault("a repair repeats the typed login");
    if (std::find(repaired.begin(), repaired.begin() + i, repaired[i]) != repaired.begin() + i) fault("a repair comes twice");
    check(repaired[i]);
  }
  return 0;
}
