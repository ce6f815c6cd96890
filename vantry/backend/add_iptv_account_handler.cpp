/*
 * Checks an IPTV login against its provider and, when it fails as typed, repairs it before it is
 * stored. For one candidate, entryCheck screens the address, then credentialCheck asks for the
 * account information, then firstContentTime looks for the oldest content item. repairCandidates
 * derives a de-duplicated list of variants of the address and credentials. loginWithRepair runs
 * the typed candidate first and then each variant, and keeps the typed candidate's failure text as
 * the final error. addIPTVAccount sends only a login that has been shown to work to the backend;
 * each request gets its own shared copy of the candidate.
 */
#include "vantry/backend/add_iptv_account_handler.hpp"

#include "baseworks/regex.hpp"
#include "baseworks/text.hpp"
#include "vantry/foundation/address.hpp"
#include "vantry/iptv/account_info.hpp"
#include "vantry/iptv/catalogue_requests.hpp"
#include "baseworks/hashing.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

namespace vantry::LumenoAddIPTVAccountRequestHandler {

namespace {

using address_detail::hasHost;
using address_detail::parsedAddress;
using baseworks::localized;
using baseworks::TextError;

// These texts are also the keys passed to localized() at the point where each error is raised.
constexpr std::string_view invalidURLMessage = "Invalid URL, please validate host URL.";
constexpr std::string_view m3uMessage =
    "M3U is not supported at this time, please ask for Xtream credentials from your IPTV provider.";
constexpr std::string_view invalidEntriesMessage = "Invalid entries, please try again.";
constexpr std::string_view inactiveMessage = "Account is no longer active, please contact your provider.";
constexpr std::string_view noContentMessage =
    "Failed to load account content, account may not be supported at this time.";

// The catalogue requests take the account as a shared pointer to const IPTVAccount, so each
// request gets a copy of the candidate.
std::shared_ptr<const IPTVAccount> shared(const IPTVLoginCandidate& candidate) {
  return std::make_shared<IPTVLoginCandidate>(candidate);
}

// Candidates in the order they were found, each once.
class CandidateList {
 public:
  // Holds a reference to the typed candidate, so the list must not outlive it; in repairCandidates
  // that candidate is the function's argument.
  explicit CandidateList(const IPTVLoginCandidate& typed) : typed_(typed) {}
  void add(std::string url, const std::string& username, const std::string& password) {
    IPTVLoginCandidate c(std::move(url), username, password);
    // The typed candidate and any candidate already listed are dropped, so the first place a
    // candidate is found decides its position.
    if (c == typed_ || std::find(list_.begin(), list_.end(), c) != list_.end()) return;
    list_.push_back(std::move(c));
  }
  // Rvalue-qualified so that the list is moved out; it is called as std::move(out).take().
  std::vector<IPTVLoginCandidate> take() && { return std::move(list_); }

 private:
  const IPTVLoginCandidate& typed_;
  std::vector<IPTVLoginCandidate> list_;
};

// Scheme, host and port of an address, without path or query; "http" when it has no scheme.
std::optional<std::string> baseAddress(const boost::urls::url_view& a) {
  if (!hasHost(a)) return std::nullopt;
  try {
    boost::urls::url u;
    u.set_scheme(a.has_scheme() ? std::string_view(a.scheme()) : std::string_view("http"));
    u.set_encoded_host(a.encoded_host());
    if (a.has_port()) u.set_port(a.port());
    return std::string(u.buffer());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> addressWith(std::string_view scheme, std::string_view encodedHost, std::string_view port) {
  try {
    boost::urls::url u;
    u.set_scheme(scheme);
    u.set_encoded_host(encodedHost);
    if (!port.empty()) u.set_port(port);
    return std::string(u.buffer());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Gives the decoded value of the first parameter with this name. A name written without "=" counts
// as absent, so "username&password=b" gives no username.
std::optional<std::string> firstQueryValue(const boost::urls::url_view& a, std::string_view name) {
  boost::urls::encoding_opts opts;
  opts.space_as_plus = false;  // a "+" in a pasted password is a plus
  // Boost.URL 1.81 walks past the end of an empty query that a fragment follows ("get.php?#x").
  if (a.encoded_query().empty()) return std::nullopt;
  for (auto param : a.params(opts)) {
    // Keys are compared exactly, so "Username" does not match.
    if (param.key == name) return param.has_value ? std::optional<std::string>(param.value) : std::nullopt;
  }
  return std::nullopt;
}

const baseworks::Regex& dottedPortHost() {
  static const baseworks::Regex pattern(R"(^[\w\d\.-]+\.\d+$)");
  return pattern;
}

// The prefixes are tried in this order; the last six stand for "https://".
constexpr std::array<std::string_view, 14> schemeTypos = {"http//:",  "htp://",  "htt://",  "http:/", "http:",
                                                          "http//",   "hpt://",  "hppt://", "https//:", "htps://",
                                                          "https:/",  "https:",  "https//", "htpps://"};

// Content decides the outcome: once a content time is found, an inactive-account message is
// ignored. Without content, the credential message is thrown if there is one, else the no-content
// text. entryCheck throws before any request is sent.
std::int64_t singleLogin(const IPTVLoginCandidate& candidate, netlace::Session& session) {
  entryCheck(candidate);
  auto message = credentialCheck(candidate, session);
  if (auto time = firstContentTime(candidate, session)) return *time;
  throw TextError(message ? *message : localized(noContentMessage));
}

template <class Request, class Read>
std::optional<std::int64_t> firstPositive(const IPTVLoginCandidate& candidate, netlace::Session& session, Read read) {
  std::vector<std::int64_t> times;
  try {
    for (const auto& item : session.requestAndConstructSuccessOrThrow(Request(shared(candidate)), {}, false))
      times.push_back(read(item));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::sort(times.begin(), times.end());
  auto it = std::find_if(times.begin(), times.end(), [](std::int64_t t) { return t > 0; });
  if (it == times.end()) return std::nullopt;
  return *it;
}

}  // namespace

// The suffix test runs on the whole buffer, query included, so "get.php?...&output=ts" is refused
// as typed. The comparison is case-sensitive, and any address ending in "ts" matches, for example
// "/lists".
void entryCheck(const IPTVLoginCandidate& candidate) {
  const std::string url = candidate.url();
  auto address = parsedAddress(url);
  if (!address) throw TextError(localized(invalidURLMessage));
  std::string_view text = address->buffer();
  if (text.ends_with(".m3u") || text.ends_with(".m3u8") || text.ends_with("ts")) throw TextError(localized(m3uMessage));
}

// A request that throws for any reason gives the invalid-entries text; an answer that is not
// active gives the inactive text.
std::optional<std::string> credentialCheck(const IPTVLoginCandidate& candidate, netlace::Session& session) {
  try {
    auto info = session.requestAndConstructSuccessOrThrow(IPTVAccountInfoRequest(shared(candidate)), {}, false);
    if (!info.isActive) return localized(inactiveMessage);
    return std::nullopt;
  } catch (const std::exception&) {
    return localized(invalidEntriesMessage);
  }
}

// Live channels are consulted only when the films give no positive time.
std::optional<std::int64_t> firstContentTime(const IPTVLoginCandidate& candidate, netlace::Session& session) {
  if (auto t = firstPositive<IPTVAccountBasicVideosRequest>(candidate, session,
                                                            [](const IPTVAPIBasicVideo& v) { return v.additionTimestamp; }))
    return t;
  return firstPositive<IPTVAccountBasicLiveStreamsRequest>(candidate, session,
                                                           [](const IPTVAPIBasicLiveStream& s) { return s.added(); });
}

// The rules run in a fixed order, and CandidateList keeps only the first occurrence of each
// result. Except for the trimmed variant, every rule reads the untrimmed text, so a padded address
// that fails to parse yields only its trimmed form.
std::vector<IPTVLoginCandidate> repairCandidates(const IPTVLoginCandidate& candidate) {
  const std::string u = candidate.url();
  const std::string user = candidate.username();
  const std::string pass = candidate.password();
  CandidateList out(candidate);

  const std::string trimmed = baseworks::trimmingWhitespace(u);
  if (trimmed != u) out.add(trimmed, user, pass);

  if (auto a = parsedAddress(u)) {
    // An empty scheme means that none was typed.
    const std::string scheme = a->has_scheme() ? std::string(a->scheme()) : "";

    // A missing or unknown scheme: the host under "http" and "https".
    if (scheme != "http" && scheme != "https") {
      const std::string withSchemeText = "http://" + u;
      std::optional<boost::urls::url_view> hostSource;
      if (hasHost(*a)) {
        hostSource = *a;
      } else if (auto withScheme = boost::urls::parse_uri(withSchemeText); withScheme && hasHost(*withScheme)) {
        hostSource = *withScheme;
      }
      if (hostSource) {
        const std::string host(hostSource->encoded_host());
        // The port comes from the address as typed; in the prefixed case the typed port is added
        // separately below.
        const std::string port = a->has_port() ? std::string(a->port()) : "";
        for (const char* s : {"http", "https"})
          if (auto built = addressWith(s, host, port)) out.add(*built, user, pass);
        // "host:8080" reads as scheme "host" with no port of its own; keep the port that was typed.
        if (!a->has_port() && hostSource->has_port())
          for (const char* s : {"http", "https"})
            if (auto built = addressWith(s, host, hostSource->port())) out.add(*built, user, pass);
      }
    }

    // The other of the two web schemes.
    if (scheme == "https" || scheme == "http") {
      try {
        boost::urls::url other(*a);
        // Only the scheme is swapped; the path and query are kept.
        other.set_scheme(scheme == "https" ? "http" : "https");
        out.add(std::string(other.buffer()), user, pass);
      } catch (const std::exception&) {
      }
    }

    // A pasted playlist or API address: its base, and the credentials its query carries.
    const std::string path(a->path());
    // The names may appear anywhere in the path.
    if (path.find("get.php") != std::string::npos || path.find("player_api.php") != std::string::npos) {
      auto base = baseAddress(*a);
      if (base) out.add(*base, user, pass);
      auto queryUser = firstQueryValue(*a, "username");
      auto queryPass = firstQueryValue(*a, "password");
      // Credentials are taken only when both values are present. They are paired with the base
      // address, or with the whole text when the address has no host.
      if (queryUser && queryPass) out.add(base ? *base : u, *queryUser, *queryPass);
    }

    // Any path, even a bare "/", gives the base address; when the playlist rule has already
    // produced it, the duplicate is dropped.
    if (!path.empty())
      if (auto base = baseAddress(*a)) out.add(*base, user, pass);

    // A dot typed for the port colon: "name.8080".
    if (hasHost(*a)) {
      const std::string host(a->host());
      if (dottedPortHost().matches(host)) {
        // The split is at the first dot, so "a.b.8080" leaves "b.8080" as the port text, which
        // fails the full-length parse and is skipped.
        const auto dot = host.find('.');
        const std::string name = host.substr(0, dot);
        const std::string digits = host.substr(dot + 1);
        std::int64_t port = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (!name.empty() && !digits.empty() && ec == std::errc() && end == digits.data() + digits.size()) {
          try {
            boost::urls::url u2;
            // The typed scheme is kept, or "http" when none was typed.
            u2.set_scheme(scheme.empty() ? "http" : scheme);
            u2.set_host(name);
            // The port is written from the parsed number, so "name.08080" gets port 8080.
            u2.set_port(std::to_string(port));
            out.add(std::string(u2.buffer()), user, pass);
          } catch (const std::exception&) {
          }
        }
      }
    }
  }

  // Scheme typos: only the first prefix that matches is used.
  const std::string lower = baseworks::lowercased(u);
  for (std::size_t i = 0; i < schemeTypos.size(); ++i) {
    const std::string_view prefix = schemeTypos[i];
    if (!lower.starts_with(prefix)) continue;
    // Entries from index eight on (fourteen minus six) are the https typos.
    const std::string repaired = std::string(i >= schemeTypos.size() - 6 ? "https://" : "http://") +
                                 baseworks::trimmingWhitespace(std::string_view(u).substr(prefix.size()));
    // A repair is kept only if it parses with a scheme.
    if (auto parsed = parsedAddress(repaired); parsed && parsed->has_scheme()) out.add(repaired, user, pass);
    // The loop stops at the first matching prefix even when its repair was not kept.
    break;
  }
  return std::move(out).take();
}

// Every step sends its requests one after another on the caller's thread.
WorkingLogin loginWithRepair(const IPTVLoginCandidate& candidate, netlace::Session& session) {
  std::string firstFailure;
  try {
    return WorkingLogin{candidate, singleLogin(candidate, session)};
  } catch (const TextError& e) {
    firstFailure = e.what();  // the handler's own texts, already localized
  } catch (const std::exception& e) {
    // Failures that are not TextError are localized here, once.
    firstFailure = baseworks::userLocalizedDescription(e);
  }
  for (const auto& repaired : repairCandidates(candidate)) {
    try {
      // A variant that fails the entry check is skipped without any request being sent.
      entryCheck(repaired);
    } catch (const TextError&) {
      continue;
    }
    (void)credentialCheck(repaired, session);  // a repair is judged by its content alone
    // The first variant with content wins; if none has content, the typed candidate's failure is
    // thrown.
    if (auto time = firstContentTime(repaired, session)) return WorkingLogin{repaired, *time};
  }
  throw TextError(firstFailure);
}

// Failures of the login become error results before the backend is contacted; an exception from
// the backend request itself propagates to the caller.
LumenoErrorableResult<LumenoAddAccountResponse> addIPTVAccount(
    const std::string& url, const std::string& username, const std::string& password, const std::string& nickname,
    const std::optional<std::string>& passcode, bool skipMasterAccountCheck,
    std::shared_ptr<const LumenoClientAuthProvider> authProvider, netlace::Session& session) {
  std::optional<WorkingLogin> login;
  try {
    login = loginWithRepair(IPTVLoginCandidate(url, username, password), session);
  } catch (const TextError& e) {
    // Its text went through the app's tables where it was made: a second pass would translate a
    // translation.
    return LumenoErrorableResult<LumenoAddAccountResponse>::error(e.what());
  } catch (const std::exception& e) {
    // Any other exception is localized here, exactly once.
    return LumenoErrorableResult<LumenoAddAccountResponse>::error(baseworks::userLocalizedDescription(e));
  }
  // What is stored is the address and credentials of the working login, which may differ from what
  // was typed, together with its oldest content time.
  return session.requestAndConstructSuccessOrThrow(
      LumenoAddIPTVAccountRequest(login->account.url(), login->account.username(), login->account.password(), nickname,
                                  login->firstVideoAdded, passcode, skipMasterAccountCheck, std::move(authProvider)),
      {}, false);
}

}  // namespace vantry::LumenoAddIPTVAccountRequestHandler

// Hashes the same three texts that operator== compares, so equal candidates hash equal.
std::size_t std::hash<vantry::LumenoAddIPTVAccountRequestHandler::IPTVLoginCandidate>::operator()(
    const vantry::LumenoAddIPTVAccountRequestHandler::IPTVLoginCandidate& c) const noexcept {
  return baseworks::hashFields(c.url(), c.username(), c.password());
}
