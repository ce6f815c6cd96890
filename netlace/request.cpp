/*
 * Turns a NetworkRequest's virtual answers into a PreparedRequest: it builds and checks the
 * address, encodes the body, and copies the retry, cache and limit settings. Form parts keep their
 * contents behind shared pointers and open a fresh reader per attempt, unless the reader can be
 * taken only once. The same file also builds cache keys that hash credential headers, and redacts
 * queries, user information, secret path segments and secret values from the texts that errors
 * show. Path-segment encoders keep outside text inside one segment.
 */
#include "netlace/errors.hpp"
#include "netlace/request.hpp"

#include "baseworks/digest.hpp"

#include <boost/url.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace netlace {

std::string_view methodName(NetworkMethod method) {
  switch (method) {
    case NetworkMethod::GET: return "GET";
    case NetworkMethod::POST: return "POST";
    case NetworkMethod::PUT: return "PUT";
    case NetworkMethod::DELETE: return "DELETE";
    case NetworkMethod::PATCH: return "PATCH";
    case NetworkMethod::HEAD: return "HEAD";
  }
  // Reached only for a value outside the enumerators.
  return "GET";
}

// Compares byte by byte after tolower; at a common prefix, the shorter name sorts first. "Accept"
// and "ACCEPT" are neither less than the other, so a Headers map holds them as one key.
bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

NetworkRequestBody NetworkRequestBody::json(baseworks::JSONDictionary object) {
  NetworkRequestBody b;
  b.content_ = std::move(object);
  return b;
}

NetworkRequestBody NetworkRequestBody::data(std::string bytes, std::string contentType) {
  NetworkRequestBody b;
  b.content_ = Data{std::move(bytes), std::move(contentType)};
  return b;
}

FormPartContent FormPartContent::bytes(std::string bytes) {
  return FormPartContent::bytes(std::make_shared<const std::string>(std::move(bytes)));
}

FormPartContent FormPartContent::bytes(std::shared_ptr<const std::string> bytes) {
  // A null pointer is treated as an empty part.
  if (!bytes) bytes = std::make_shared<const std::string>();
  FormPartContent c;
  c.size_ = bytes->size();
  c.open_ = [bytes]() -> PartReader {
    return [bytes, at = std::size_t{0}](char* buffer, std::size_t capacity) mutable {
      // `at` never exceeds the size, so the subtraction cannot wrap, and the reader returns 0 at
      // the end.
      std::size_t n = std::min(capacity, bytes->size() - at);
      std::memcpy(buffer, bytes->data() + at, n);
      at += n;
      return n;
    };
  };
  c.bytes_ = std::move(bytes);
  return c;
}

namespace {
std::string systemError(int error) { return std::strerror(error); }

std::shared_ptr<std::FILE> openedFile(const std::filesystem::path& path) {
  std::shared_ptr<std::FILE> f(std::fopen(path.c_str(), "rb"), [](std::FILE* p) {
    if (p) std::fclose(p);
  });
  if (!f) throw RequestBodyError("cannot open " + path.string() + " for the upload: " + systemError(errno));
  return f;
}
}  // namespace

FormPartContent FormPartContent::file(const std::filesystem::path& path) {
  auto f = openedFile(path);
  struct stat info {};
  // fstat on the open handle, so the size and the regular-file check describe the file that was
  // actually opened.
  if (fstat(fileno(f.get()), &info) != 0) throw RequestBodyError("cannot read " + path.string() + ": " + systemError(errno));
  if (!S_ISREG(info.st_mode)) throw RequestBodyError(path.string() + " is not a regular file");
  FormPartContent c;
  c.size_ = static_cast<std::uint64_t>(info.st_size);
  // Only the path is kept; every attempt opens the file again and reads it from the start.
  c.open_ = [path]() -> PartReader {
    auto file = openedFile(path);
    return [file, path](char* buffer, std::size_t capacity) -> std::size_t {
      std::size_t n = std::fread(buffer, 1, capacity, file.get());
      // fread returns 0 both at end of file and on error; ferror tells them apart, and only an
      // error throws.
      if (n == 0 && std::ferror(file.get())) throw RequestBodyError("cannot read " + path.string() + ": " + systemError(errno));
      return n;
    };
  };
  return c;
}

FormPartContent FormPartContent::reader(std::uint64_t size, std::function<PartReader()> open) {
  FormPartContent c;
  c.size_ = size;
  c.open_ = std::move(open);
  return c;
}

FormPartContent FormPartContent::readerOnce(std::uint64_t size, PartReader reader) {
  FormPartContent c;
  c.size_ = size;
  // The flag is shared by all copies of this content, and so by copies of the request and of its
  // prepared form.
  c.taken_ = std::make_shared<std::atomic<bool>>(false);
  // Every call returns a copy of the one stored reader; the taken_ flag in open() decides whether
  // that copy is used.
  c.open_ = [reader = std::move(reader)] { return reader; };
  return c;
}

bool FormPartContent::canRestart() const { return open_ && !(taken_ && taken_->load()); }

PartReader FormPartContent::open() const {
  if (!open_) throw RequestBodyError("a form part has no content");
  // exchange() sets the flag and returns its old value, so only the first open across all copies
  // gets the reader.
  if (taken_ && taken_->exchange(true)) throw RequestBodyError("a reader that can be read once was read already");
  return open_();
}

FormPart FormPart::field(std::string name, std::string value) {
  return FormPart{std::move(name), FormPartContent::bytes(std::move(value)), std::nullopt, std::nullopt};
}

NetworkRequestBody NetworkRequestBody::multipart(std::vector<FormPart> parts) {
  NetworkRequestBody b;
  b.content_ = std::move(parts);
  return b;
}

std::string NetworkRequestBody::encoded() const {
  // A form and an empty body both encode to an empty string.
  if (const auto* o = std::get_if<baseworks::JSONDictionary>(&content_)) return boost::json::serialize(*o);
  if (const auto* d = std::get_if<Data>(&content_)) return d->bytes;
  return {};
}

std::optional<std::string> NetworkRequestBody::contentType() const {
  if (std::holds_alternative<baseworks::JSONDictionary>(content_)) return "application/json";
  if (const auto* d = std::get_if<Data>(&content_)) return d->contentType;
  return std::nullopt;
}

namespace {
bool icontains(std::string_view haystack, std::string_view needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         }) != haystack.end();
}
}  // namespace

bool isCredentialHeaderName(std::string_view name) {
  // A case-insensitive substring match: "X-Api-Key" matches through "key", and "Set-Cookie"
  // through "cookie".
  for (std::string_view word : {"auth", "key", "token", "secret", "cookie", "session"})
    if (icontains(name, word)) return true;
  return false;
}

bool isCredentialFieldName(std::string_view name) {
  return isCredentialHeaderName(name) || icontains(name, "pass") || icontains(name, "sig");
}

std::string PreparedRequest::cacheKey() const {
  // The key takes the form "METHOD url", a newline, the digest or nothing, a newline, then the
  // body.
  std::string key(methodName(method));
  key += ' ';
  key += url;
  key += '\n';
  std::string identity;
  for (const auto& [name, value] : headers) {
    // Only credential headers count. They are hashed as name:value lines in map order, so two
    // identities give different keys without the key showing either one.
    if (!isCredentialHeaderName(name)) continue;
    identity += name;
    identity += ':';
    identity += value;
    identity += '\n';
  }
  if (!identity.empty()) key += baseworks::sha256Hex(identity);
  key += '\n';
  key += body;
  return key;
}

Headers NetworkRequest::jsonHeaders() {
  return {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
}

std::string urlWithURLString(const std::string& urlString, const Parameters& urlParams) {
  // parse_uri accepts only absolute addresses with a scheme. Error texts show the address
  // redacted.
  auto parsed = boost::urls::parse_uri(urlString);
  if (!parsed) throw InvalidURLError(redactedURL(urlString) + " (" + parsed.error().message() + ")");
  boost::urls::url u(*parsed);
  if (u.scheme_id() != boost::urls::scheme::http && u.scheme_id() != boost::urls::scheme::https)
    throw InvalidURLError("only http and https addresses are sent: " + redactedURL(urlString));
  if (u.encoded_host().empty()) throw InvalidURLError("no host in " + redactedURL(urlString));
  if (!urlParams.empty()) {
    // Servers (PHP among them) read a bare "+" in a query as a blank, so a password holding "+"
    // must travel as %2B; the separators of the query itself are escaped too. Commas, colons and
    // slashes stay as they are: some services redirect a query that does not look canonical.
    static constexpr auto kept = boost::urls::unreserved_chars + boost::urls::grammar::lut_chars(",:/@!$'()*");
    auto params = u.encoded_params();
    // Entries are appended after any query already in the address, in the map's key order.
    for (const auto& [k, v] : urlParams) params.append({boost::urls::encode(k, kept), boost::urls::encode(v, kept)});
  }
  return std::string(u.buffer());
}

PreparedRequest NetworkRequest::url() const {
  PreparedRequest p;
  p.method = method();
  p.url = urlWithURLString(urlBase() + urlPath(), urlParameters());
  p.headers = headers();
  NetworkRequestBody b = body();
  if (const auto* parts = b.formParts()) {
    // The parts are copied into a shared vector, so copies of the prepared request share them,
    // along with their once-only flags.
    p.form = std::make_shared<const std::vector<FormPart>>(*parts);
  } else if (!b.isNone()) {
    p.body = b.encoded();
    // The body's type fills in Content-Type only when the request's own headers (matched without
    // case) do not set one.
    if (auto type = b.contentType(); type && !p.headers.count("Content-Type")) p.headers["Content-Type"] = *type;
  }
  p.cacheLifetime = cacheType().lifetime;
  p.retryLimit = retryLimit();
  p.retryOnTimeoutFailure = retryOnTimeoutFailure();
  p.retryOnRateLimitExceedFailure = retryOnRateLimitExceedFailure();
  p.timeoutLimit = timeoutLimit();
  p.rateLimiter = rateLimiterType();
  p.middlewares = responseMiddlewares();
  p.readsErrorAnswers = readsErrorAnswers();
  p.maxBodyBytes = maxResponseBytes();
  p.secrets = secretValues();
  p.mayStoreOnDisk = mayStoreOnDisk();
  return p;
}

std::string redactedURL(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) {
    // Not an address we can take apart: keep only what precedes any query or user information.
    std::string head = url.substr(0, url.find_first_of("?#"));
    if (auto at = head.find('@'); at != std::string::npos) head = "***@" + head.substr(at + 1);
    return head + (head.size() < url.size() ? "?***" : "");
  }
  boost::urls::url u(*parsed);
  bool hadQuery = u.has_query();
  if (u.has_userinfo()) u.set_userinfo("***");
  u.remove_query();
  u.remove_fragment();
  std::string out(u.buffer());
  if (hadQuery) out += "?***";
  return out;
}

std::string redactedURL(const std::string& url, const std::vector<std::string>& secrets) {
  std::string out = redactedURL(url);
  if (secrets.empty()) return out;
  // The base redaction has already removed the query, user information and fragment, so only path
  // segments are left to check.
  auto parsed = boost::urls::parse_uri(out);
  if (!parsed) return out;
  boost::urls::url u(*parsed);
  bool changed = false;
  auto segments = u.segments();
  for (auto it = segments.begin(); it != segments.end(); ++it) {
    const std::string segment = *it;
    // Only whole segments equal to a secret are masked; a secret inside a longer segment is left
    // as it is.
    if (!segment.empty() && std::find(secrets.begin(), secrets.end(), segment) != secrets.end()) {
      it = segments.replace(it, "***");
      changed = true;
    }
  }
  return changed ? std::string(u.buffer()) : out;
}

std::string maskingSecrets(std::string text, const std::vector<std::string>& secrets) {
  std::vector<const std::string*> longestFirst;
  for (const auto& s : secrets)
    if (!s.empty()) longestFirst.push_back(&s);
  // The longest values go first, so a secret that contains a shorter one is masked whole before
  // the shorter one can split it.
  std::sort(longestFirst.begin(), longestFirst.end(), [](const auto* a, const auto* b) { return a->size() > b->size(); });
  // Bytes at or above 0x80 count as word characters, so letters of UTF-8 text do not make a short
  // value stand alone.
  auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || (c & 0x80); };
  for (const auto* v : longestFirst) {
    for (auto at = text.find(*v); at != std::string::npos;) {
      // A short value is masked only where it stands alone, so "pw9" goes but "a" does not eat text.
      const bool alone = (at == 0 || !isWordChar(text[at - 1])) &&
                         (at + v->size() == text.size() || !isWordChar(text[at + v->size()]));
      // Values of 4 or more characters are masked wherever they appear; shorter ones only where no
      // word character touches them.
      if (v->size() >= 4 || alone) {
        text.replace(at, v->size(), "***");
        // The search resumes after the inserted "***", which is 3 characters long.
        at = text.find(*v, at + 3);
      } else {
        at = text.find(*v, at + 1);
      }
    }
  }
  return text;
}

// For example: "HTTP status 503 from <url>: <excerpt>"; the colon and excerpt appear only when the
// excerpt is not empty.
HTTPStatusError::HTTPStatusError(int statusCode, const std::string& url, std::string bodyExcerpt)
    : NetworkError("HTTP status " + std::to_string(statusCode) + " from " + url +
                   (bodyExcerpt.empty() ? "" : ": " + bodyExcerpt)),
      statusCode_(statusCode),
      bodyExcerpt_(std::move(bodyExcerpt)) {}

std::string encodedPathSegment(std::string_view text, PathSegmentCharacters kept) {
  // A bare "." or ".." would step within the path once it is resolved, so it becomes "%2E" or
  // "%2E%2E".
  if (text == "." || text == "..") return text.size() == 1 ? "%2E" : "%2E%2E";
  return kept == PathSegmentCharacters::unreserved ? boost::urls::encode(text, boost::urls::unreserved_chars)
                                                   : boost::urls::encode(text, boost::urls::pchars);
}

std::string encodedPathSegments(std::string_view text, PathSegmentCharacters kept) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (true) {
    std::size_t slash = text.find('/', start);
    // Empty pieces stay empty, so "a//b" keeps both slashes, and "a b/c" gives "a%20b/c".
    out += encodedPathSegment(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start), kept);
    if (slash == std::string_view::npos) return out;
    out += '/';
    start = slash + 1;
  }
}

}  // namespace netlace
