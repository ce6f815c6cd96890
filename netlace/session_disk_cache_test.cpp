// The session's disk cache over real loopback HTTP: fresh answers without a request, revalidation
// (304 and 200), no-store, failures, requests that refuse disk storage, eviction, damaged bodies,
// and several processes on one directory, one of them killed mid-download.
#include "netlace/disk_cache.hpp"
#include "netlace/session.hpp"

#include "testing/loopback_server.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <future>
#include <mutex>
#include <thread>

extern char** environ;

using namespace netlace;
using testing_support::LoopbackServer;
namespace fs = std::filesystem;

namespace {

// A body that says which key and version it is and can be checked byte for byte: two versions
// mixed, or a body cut short, do not pass.
std::string bodyFor(const std::string& key, int version, std::size_t size) {
  if (size == 0) return {};
  std::string body = "key=" + key + " v=" + std::to_string(version) + " size=" + std::to_string(size) + "\n";
  std::uint64_t x = std::hash<std::string>{}(key) * 31 + static_cast<std::uint64_t>(version);
  while (body.size() < size) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    body += static_cast<char>('a' + (x >> 59));
  }
  body.resize(std::max(size, body.find('\n') + 1));
  return body;
}

// The version a body is of, when it is exactly bodyFor(key, version, its size); otherwise -1.
int versionOf(const std::string& key, const std::string& body) {
  int version = -1;
  std::size_t size = 0;
  char name[128] = {};
  if (std::sscanf(body.c_str(), "key=%127s v=%d size=%zu", name, &version, &size) != 3) return -1;
  if (key != name || body.size() != std::max(size, body.find('\n') + 1)) return -1;
  return bodyFor(key, version, size) == body ? version : -1;
}

class TextRequest : public NetworkRequest, public TextConstructibleResponse {
 public:
  std::string base, path;
  double lifetime = 600;
  bool onDisk = true;
  Headers extraHeaders;
  std::string urlBase() const override { return base; }
  std::string urlPath() const override { return path; }
  Headers headers() const override { return extraHeaders; }
  NetworkMethod method() const override { return NetworkMethod::GET; }
  NetworkRequestCache cacheType() const override { return NetworkRequestCache::seconds(lifetime); }
  bool mayStoreOnDisk() const override { return onDisk; }
  int retryLimit() const override { return 2; }
};

// Counts every sink made, so a test sees that a replay gone wrong was thrown away.
struct StringSink : BodySink {
  using ResultType = std::string;
  std::string bytes;
  bool finished = false;
  void write(std::string_view chunk) override { bytes += chunk; }
  void finish() override { finished = true; }
  std::string takeResult() { return finished ? std::move(bytes) : std::string("<unfinished>"); }
};

class StreamRequest : public TextRequest {
 public:
  static constexpr BodyFormat bodyFormat = BodyFormat::stream;
  using SinkType = StringSink;
  using ReturnType = std::string;
  static ReturnType constructResponse(StringSink& sink) { return sink.takeResult(); }
  std::shared_ptr<BodySink> makeBodySink() const { return std::make_shared<StringSink>(); }
};

// An origin whose documents have versions: ETag "vN" and a Last-Modified per version, 304 for a
// matching conditional request. Tests change versions, sizes and headers as they go.
class Origin {
 public:
  struct Doc {
    int version = 1;
    std::size_t size = 1000;
    int status = 200;
    std::string cacheControl;
    bool etag = true, lastModified = true;
  };
  std::mutex mutex;
  std::map<std::string, Doc> docs;
  std::map<std::string, int> hits, notModified;
  // One line per conditional request: "key If-None-Match value", or "key If-Modified-Since value"
  // when it carried only that.
  std::vector<std::string> conditionals;
  // When set, the next /slow body stops after this many bytes until released.
  std::size_t slowAt = 0;
  bool slowReached = false, slowReleased = false;
  std::condition_variable slowChange;

  static std::string lastModified(int version) {
    // Whole days apart, so that each version has its own date.
    static const char* days[] = {"Mon, 01 Jan 2024", "Tue, 02 Jan 2024", "Wed, 03 Jan 2024", "Thu, 04 Jan 2024",
                                 "Fri, 05 Jan 2024", "Sat, 06 Jan 2024", "Sun, 07 Jan 2024"};
    return std::string(days[version % 7]) + " 10:00:00 GMT";
  }

  void install(LoopbackServer& server) {
    server.http().Get("/doc/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string key = req.matches[1];
      std::lock_guard lock(mutex);
      Doc& doc = docs[key];
      ++hits[key];
      const std::string etag = "\"v" + std::to_string(doc.version) + "\"";
      const bool byTag = req.has_header("If-None-Match"), byDate = req.has_header("If-Modified-Since");
      if (byTag) {
        conditionals.push_back(key + " If-None-Match " + req.get_header_value("If-None-Match"));
      } else if (byDate) {
        conditionals.push_back(key + " If-Modified-Since " + req.get_header_value("If-Modified-Since"));
      }
      if (doc.status == 200 && ((byTag && doc.etag && req.get_header_value("If-None-Match") == etag) ||
                                (!byTag && byDate && doc.lastModified &&
                                 req.get_header_value("If-Modified-Since") == lastModified(doc.version)))) {
        ++notModified[key];
        res.status = 304;
        if (doc.etag) res.set_header("ETag", etag);
        return;
      }
      res.status = doc.status;
      if (doc.etag) res.set_header("ETag", etag);
      if (doc.lastModified) res.set_header("Last-Modified", lastModified(doc.version));
      if (!doc.cacheControl.empty()) res.set_header("Cache-Control", doc.cacheControl);
      // Not a text type: the server would compress it, slowly, and the tests are not about that.
      res.set_content(bodyFor(key, doc.version, doc.size), "application/octet-stream");
    });
    server.http().Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      std::size_t stopAt;
      {
        std::lock_guard lock(mutex);
        ++hits["slow"];
        stopAt = slowAt;
      }
      auto body = std::make_shared<std::string>(bodyFor("slow", 1, 4'000'000));
      res.set_header("ETag", "\"v1\"");
      res.set_chunked_content_provider("application/octet-stream", [this, body, stopAt](std::size_t offset, httplib::DataSink& sink) {
        if (stopAt && offset >= stopAt) {
          std::unique_lock lock(mutex);
          slowReached = true;
          slowChange.notify_all();
          slowChange.wait(lock, [this] { return slowReleased; });
          return false;  // the client is gone by now
        }
        if (offset >= body->size()) {
          sink.done();
          return true;
        }
        std::size_t n = std::min<std::size_t>(64 * 1024, body->size() - offset);
        if (stopAt) n = std::min(n, stopAt - offset);
        return sink.write(body->data() + offset, n);
      });
    });
  }
  int hitsOf(const std::string& key) {
    std::lock_guard lock(mutex);
    return hits[key];
  }
};

Origin::Doc doc(std::size_t size, int status = 200, std::string cacheControl = {}, bool etag = true) {
  Origin::Doc d;
  d.size = size;
  d.status = status;
  d.cacheControl = std::move(cacheControl);
  d.etag = etag;
  return d;
}

SessionOptions withDisk(const fs::path& dir, std::uint64_t maxBytes) {
  SessionOptions options;
  options.diskCache = DiskCacheOptions{dir, maxBytes};
  return options;
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "netlace-session-cache-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::vector<fs::path> filesUnder(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(e.path());
  return out;
}

// ---- child processes: this test binary started again with a role in its environment ----

// Reads shared and own documents in rounds, dropping its memory cache between rounds so that every
// round reads the directory (or the network); every body must be one whole version of its key.
int sharingChild(const std::string& base, const fs::path& dir, int id) {
  Session session(withDisk(dir, 64u << 20));
  for (int round = 0; round < 30; ++round) {
    for (const std::string& key : {"shared" + std::to_string(round % 4), "own" + std::to_string(id) + "-" + std::to_string(round % 3)}) {
      StreamRequest streamed;
      streamed.base = base;
      streamed.path = "doc/" + key;
      streamed.lifetime = 0.05;  // stale almost at once: revalidations and replacements race
      TextRequest buffered;
      static_cast<TextRequest&>(buffered) = streamed;
      std::string body = round % 2 ? session.requestAndConstructSuccessOrThrow(streamed)
                                   : session.requestAndConstructSuccessOrThrow(buffered);
      if (versionOf(key, body) < 0) {
        std::fprintf(stderr, "child %d: %s read wrong (%zu bytes)\n", id, key.c_str(), body.size());
        return 1;
      }
    }
    session.removeAllCachedResponses();
  }
  return 0;
}

int slowChild(const std::string& base, const fs::path& dir) {
  Session session(withDisk(dir, 64u << 20));
  StreamRequest r;
  r.base = base;
  r.path = "slow";
  session.requestAndConstructSuccessOrThrow(r);
  return 0;  // not reached: the parent kills this process mid-body
}

[[maybe_unused]] const bool childRole = [] {
  const char* role = std::getenv("NETLACE_SESSION_CACHE_ROLE");
  if (!role) return false;
  int status = 2;
  try {
    const std::string r = role, base = std::getenv("NETLACE_SESSION_CACHE_BASE");
    const fs::path dir = std::getenv("NETLACE_SESSION_CACHE_DIR");
    if (r == "share") status = sharingChild(base, dir, std::atoi(std::getenv("NETLACE_SESSION_CACHE_ID")));
    if (r == "slow") status = slowChild(base, dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "child failed: %s\n", e.what());
  }
  std::_Exit(status);
}();

struct Child {
  pid_t pid = -1;
  Child(const std::string& role, const std::string& base, const fs::path& dir, int id = 0) {
    std::vector<std::string> env = {"NETLACE_SESSION_CACHE_ROLE=" + role, "NETLACE_SESSION_CACHE_BASE=" + base,
                                    "NETLACE_SESSION_CACHE_DIR=" + dir.string(),
                                    "NETLACE_SESSION_CACHE_ID=" + std::to_string(id)};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    char* argv[] = {self.data(), nullptr};
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) throw std::runtime_error("spawn failed");
  }
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  int exitStatus() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void killNow() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

}  // namespace

class SessionDiskCacheTest : public ::testing::Test {
 protected:
  LoopbackServer server;
  Origin origin;
  TempDir dir;
  std::shared_ptr<std::atomic<long long>> seconds = std::make_shared<std::atomic<long long>>(1'700'000'000);

  void SetUp() override {
    origin.install(server);
    server.start();
  }
  void TearDown() override { server.stop(); }
  // A new session on the directory: nothing in memory, as after a restart. Its clock is the test's.
  std::unique_ptr<Session> restart(std::uint64_t maxBytes = 64u << 20) {
    auto session = std::make_unique<Session>(withDisk(dir.path, maxBytes));
    session->setClock([s = seconds] { return std::chrono::system_clock::time_point(std::chrono::seconds(s->load())); });
    return session;
  }
  void advance(long long s) { *seconds += s; }
  template <class R = TextRequest>
  R request(const std::string& key, double lifetime = 600) {
    R r;
    r.base = server.url("/");
    r.path = "doc/" + key;
    r.lifetime = lifetime;
    return r;
  }
  void setDoc(const std::string& key, Origin::Doc doc) {
    std::lock_guard lock(origin.mutex);
    origin.docs[key] = doc;
  }
  void bump(const std::string& key) {
    std::lock_guard lock(origin.mutex);
    origin.docs[key].version++;
  }
  DiskCache::Info info() { return DiskCache(dir.path, 1u << 30).info(); }
};

// Buffered and streamed answers alike, a streamed one larger than what the memory cache keeps.
TEST_F(SessionDiskCacheTest, AFreshEntryAnswersAfterARestartWithoutARequest) {
  struct Case {
    std::string key;
    std::size_t size;
    bool streamed;
  };
  for (const Case& c : {Case{"small", 2000, false}, Case{"small-streamed", 2000, true}, Case{"large-streamed", 20'000'000, true},
                        Case{"empty", 0, false}}) {
    SCOPED_TRACE(c.key);
    setDoc(c.key, doc(c.size));
    auto get = [&](Session& s) {
      return c.streamed ? s.requestAndConstructSuccessOrThrow(request<StreamRequest>(c.key))
                        : s.requestAndConstructSuccessOrThrow(request(c.key));
    };
    const std::string expected = bodyFor(c.key, 1, c.size);
    EXPECT_EQ(get(*restart()), expected);
    EXPECT_EQ(origin.hitsOf(c.key), 1);
    advance(599);
    auto session = restart();
    EXPECT_EQ(get(*session), expected);
    EXPECT_EQ(get(*session), expected);
    EXPECT_EQ(origin.hitsOf(c.key), 1) << "a fresh entry is answered from disk";
    advance(-599);
  }
  EXPECT_EQ(info().entries, 4u);
}

// After its lifetime an entry is revalidated: a 304 keeps the stored body (no HTTPStatusError) and
// restarts the lifetime; a 200 replaces it. With an ETag the request carries If-None-Match, with
// only a Last-Modified it carries If-Modified-Since.
TEST_F(SessionDiskCacheTest, AStaleEntryIsRevalidatedAndA304FreshensItWhileA200ReplacesIt) {
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "buffered");
    const std::string key = streamed ? "s" : "b";
    setDoc(key, doc(50'000));
    auto get = [&](Session& s) {
      return streamed ? s.requestAndConstructSuccessOrThrow(request<StreamRequest>(key, 60))
                      : s.requestAndConstructSuccessOrThrow(request(key, 60));
    };
    EXPECT_EQ(versionOf(key, get(*restart())), 1);
    advance(61);
    EXPECT_EQ(versionOf(key, get(*restart())), 1);
    {
      std::lock_guard lock(origin.mutex);
      EXPECT_EQ(origin.hits[key], 2);
      EXPECT_EQ(origin.notModified[key], 1);
      ASSERT_FALSE(origin.conditionals.empty());
      EXPECT_EQ(origin.conditionals.back(), key + " If-None-Match \"v1\"");
    }
    advance(59);  // within the restarted lifetime
    EXPECT_EQ(versionOf(key, get(*restart())), 1);
    EXPECT_EQ(origin.hitsOf(key), 2) << "the 304 restarted the lifetime";

    bump(key);
    advance(61);
    EXPECT_EQ(versionOf(key, get(*restart())), 2) << "a 200 replaces the stored answer";
    EXPECT_EQ(versionOf(key, get(*restart())), 2) << "and the replacement is what is stored";
    EXPECT_EQ(origin.hitsOf(key), 3);
  }
  EXPECT_EQ(info().entries, 2u);

  // Only a Last-Modified to go by.
  setDoc("dated", doc(100, 200, "", false));
  {
    std::lock_guard lock(origin.mutex);
    origin.conditionals.clear();
  }
  restart()->requestAndConstructSuccessOrThrow(request("dated", 60));
  advance(61);
  EXPECT_EQ(versionOf("dated", restart()->requestAndConstructSuccessOrThrow(request("dated", 60))), 1);
  std::lock_guard lock(origin.mutex);
  EXPECT_EQ(origin.conditionals, std::vector<std::string>{"dated If-Modified-Since " + Origin::lastModified(1)});
  EXPECT_EQ(origin.notModified["dated"], 1);
}

// no-store and failures never reach the directory, nor does an answer whose request refuses disk
// storage; each is asked of the server again after a restart.
TEST_F(SessionDiskCacheTest, NoStoreFailuresAndRefusingRequestsLeaveNothingOnDisk) {
  setDoc("nostore", doc(100, 200, "no-store"));
  setDoc("private", doc(100, 200, "private, max-age=0"));
  setDoc("missing", doc(100, 404));
  setDoc("broken", doc(100, 500));
  setDoc("secret", doc(100));
  for (int run = 0; run < 2; ++run) {
    auto session = restart();
    EXPECT_EQ(versionOf("nostore", session->requestAndConstructSuccessOrThrow(request("nostore"))), 1);
    EXPECT_EQ(versionOf("private", session->requestAndConstructSuccessOrThrow(request("private"))), 1);
    EXPECT_THROW(session->requestAndConstructSuccessOrThrow(request("missing")), HTTPStatusError);
    EXPECT_THROW(session->requestAndConstructSuccessOrThrow(request("broken")), HTTPStatusError);
    auto secret = request("secret");
    secret.onDisk = false;
    EXPECT_EQ(versionOf("secret", session->requestAndConstructSuccessOrThrow(secret)), 1);
    EXPECT_EQ(versionOf("secret", session->requestAndConstructSuccessOrThrow(secret)), 1);
  }
  EXPECT_EQ(origin.hitsOf("nostore"), 2);
  EXPECT_EQ(origin.hitsOf("private"), 1) << "private answers are the user's own: kept";
  EXPECT_EQ(origin.hitsOf("missing"), 2);
  EXPECT_EQ(origin.hitsOf("broken"), 2) << "asked again each run, never stored";
  EXPECT_EQ(origin.hitsOf("secret"), 2) << "kept in memory within a run, never on disk";
  EXPECT_EQ(info().entries, 1u);
  for (const auto& file : filesUnder(dir.path)) {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find("key=secret"), std::string::npos) << file;
    EXPECT_EQ(text.find("key=nostore"), std::string::npos) << file;
  }
}

// Refresh (session-wide or per call) asks the server even for a fresh entry; skipping the cache
// fetches unconditionally and stores what comes.
TEST_F(SessionDiskCacheTest, RefreshRevalidatesAFreshEntryAndSkippingRefetches) {
  setDoc("d", doc(3000));
  restart()->requestAndConstructSuccessOrThrow(request("d"));
  auto session = restart();
  session->setRefreshCache(true);
  EXPECT_EQ(versionOf("d", session->requestAndConstructSuccessOrThrow(request("d"))), 1);
  EXPECT_EQ(versionOf("d", session->requestAndConstructSuccessOrThrow(request<StreamRequest>("d"))), 1);
  {
    std::lock_guard lock(origin.mutex);
    EXPECT_EQ(origin.hits["d"], 3);
    EXPECT_EQ(origin.notModified["d"], 2);
  }
  session->setRefreshCache(false);
  EXPECT_EQ(versionOf("d", session->requestAndConstructSuccessOrThrow(request("d"))), 1);
  EXPECT_EQ(origin.hitsOf("d"), 3);

  // Per call, through the low-level send.
  bump("d");
  PreparedRequest prepared = session->prepare(request("d"));
  prepared.revalidateCache = true;
  std::promise<ExchangeOutcome> got;
  session->send(prepared, false, [&](ExchangeOutcome o) { got.set_value(std::move(o)); });
  ExchangeOutcome outcome = got.get_future().get();
  EXPECT_EQ(outcome.statusCode, 200);
  EXPECT_EQ(versionOf("d", outcome.body), 2);

  bump("d");
  EXPECT_EQ(versionOf("d", restart()->requestAndConstructSuccessOrThrow(request("d"), {}, /*skipCache=*/true)), 3);
  {
    std::lock_guard lock(origin.mutex);
    EXPECT_EQ(origin.conditionals.size(), 3u) << "skipping the cache sends no validators";
  }
  EXPECT_EQ(versionOf("d", restart()->requestAndConstructSuccessOrThrow(request("d"))), 3);
  EXPECT_EQ(origin.hitsOf("d"), 5);
}

// The bound holds through the session: least recently used answers leave first.
TEST_F(SessionDiskCacheTest, EntriesBeyondTheSizeBoundLeaveLeastRecentlyUsedFirst) {
  // Three answers fit, four do not.
  constexpr std::uint64_t bound = 1'300'000;
  for (const char* key : {"a", "b", "c", "d"}) setDoc(key, doc(400'000));
  for (const char* key : {"a", "b", "c", "a", "d"}) {  // the second "a" is read from disk: a use
    restart(bound)->requestAndConstructSuccessOrThrow(request(key));
    advance(1);
  }
  auto stats = info();
  EXPECT_EQ(stats.entries, 3u);
  EXPECT_LE(stats.bytes, bound);
  auto session = restart(bound);
  for (const char* key : {"a", "c", "d"}) {
    EXPECT_EQ(versionOf(key, session->requestAndConstructSuccessOrThrow(request(key))), 1);
    EXPECT_EQ(origin.hitsOf(key), 1) << key;
  }
  EXPECT_EQ(versionOf("b", session->requestAndConstructSuccessOrThrow(request("b"))), 1);
  EXPECT_EQ(origin.hitsOf("b"), 2) << "b, the least recently used, was evicted";
}

// A stored body damaged on disk is noticed while it is replayed: the reader gets a fresh sink fed
// from the network instead, and the damaged entry is replaced.
TEST_F(SessionDiskCacheTest, ADamagedBodyIsDiscardedAndFetchedAgain) {
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "buffered");
    const std::string key = streamed ? "ds" : "db";
    setDoc(key, doc(700'000));
    auto get = [&](Session& s) {
      return streamed ? s.requestAndConstructSuccessOrThrow(request<StreamRequest>(key))
                      : s.requestAndConstructSuccessOrThrow(request(key));
    };
    get(*restart());
    // Flip one byte of the stored body, keeping its length.
    const std::string bodyName = DiskCache::digest(restart()->prepare(request(key)).cacheKey());
    bool flipped = false;
    for (const auto& file : filesUnder(dir.path / "entries")) {
      if (file.filename().string().rfind(bodyName, 0) != 0 || file.extension() != ".body") continue;
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(500'000);
      f.put('#');
      flipped = true;
    }
    ASSERT_TRUE(flipped);
    EXPECT_EQ(versionOf(key, get(*restart())), 1);
    EXPECT_EQ(origin.hitsOf(key), 2);
    EXPECT_EQ(versionOf(key, get(*restart())), 1);
    EXPECT_EQ(origin.hitsOf(key), 2) << "the replacement was stored";
  }
}

// Two processes read and replace the same entries through their sessions while they go stale:
// every answer either one gets is one whole version.
TEST_F(SessionDiskCacheTest, TwoProcessesShareOneDirectory) {
  for (int k = 0; k < 4; ++k) setDoc("shared" + std::to_string(k), doc(150'000 + 40'000u * k));
  std::thread versions([this] {
    for (int i = 0; i < 40; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      bump("shared" + std::to_string(i % 4));
    }
  });
  Child one("share", server.url("/"), dir.path, 1), two("share", server.url("/"), dir.path, 2);
  EXPECT_EQ(one.exitStatus(), 0);
  EXPECT_EQ(two.exitStatus(), 0);
  versions.join();
  auto stats = info();
  EXPECT_EQ(stats.entries, 4u + 2 * 3);
  // The test's clock is years behind the children's: every entry is fresh to it.
  auto session = restart();
  for (int k = 0; k < 4; ++k) {
    const std::string key = "shared" + std::to_string(k);
    EXPECT_GT(versionOf(key, session->requestAndConstructSuccessOrThrow(request(key))), 0) << key;
  }
  EXPECT_TRUE(fs::is_empty(dir.path / "tmp"));
}

// kill -9 while the body streams in: no entry appears, the next run fetches the whole answer and
// stores it, and the run after that reads it from disk.
TEST_F(SessionDiskCacheTest, AProcessKilledMidDownloadLeavesNoPartialEntry) {
  {
    std::lock_guard lock(origin.mutex);
    origin.slowAt = 1'500'000;
  }
  Child child("slow", server.url("/"), dir.path);
  {
    std::unique_lock lock(origin.mutex);
    ASSERT_TRUE(origin.slowChange.wait_for(lock, std::chrono::seconds(30), [this] { return origin.slowReached; }));
  }
  // The server has handed out part of the body; wait until the child is writing it.
  for (int i = 0; i < 1000 && fs::is_empty(dir.path / "tmp"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(fs::is_empty(dir.path / "tmp")) << "the body was being written";
  child.killNow();
  {
    std::lock_guard lock(origin.mutex);
    origin.slowAt = 0;
    origin.slowReleased = true;
    origin.slowChange.notify_all();
  }
  EXPECT_EQ(info().entries, 0u);
  EXPECT_TRUE(fs::is_empty(dir.path / "tmp")) << "the dead writer's part is swept";

  StreamRequest r;
  r.base = server.url("/");
  r.path = "slow";
  EXPECT_EQ(versionOf("slow", restart()->requestAndConstructSuccessOrThrow(r)), 1);
  EXPECT_EQ(versionOf("slow", restart()->requestAndConstructSuccessOrThrow(r)), 1);
  EXPECT_EQ(origin.hitsOf("slow"), 2);
  EXPECT_EQ(info().entries, 1u);
}
