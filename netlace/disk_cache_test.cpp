// The disk cache over the real filesystem: streamed round trips, atomic commits, damage, eviction,
// threads and processes sharing one directory, and a writer killed at any moment.
#include "netlace/disk_cache.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

// The environment of the running test binary; Child copies it after its own role variables, so a
// spawned child runs with the same settings plus its role.
extern char** environ;

using namespace netlace;
namespace fs = std::filesystem;

namespace {

// A body that is a function of a seed and the offset, so a reader can check every byte it gets
// without holding an expected copy.
char patternByte(std::uint64_t seed, std::uint64_t offset) {
  // The offset>>9 term changes the byte every 512 bytes. Without it, 7*offset repeats every 256
  // bytes, so a block shifted or duplicated by 256 would still match. With seed 0, offset 0 gives
  // 0, and offset 512 gives (3584 + 1) & 0xff = 1 instead of 0.
  return static_cast<char>((seed * 131 + offset * 7 + (offset >> 9)) & 0xff);
}

// Chunk sizes come from their own generator, seeded by seedForChunks, so a given call always
// splits the body the same way. Content depends only on seed and offset, so any split yields the
// same bytes.
void appendPattern(DiskCache::Writer& writer, std::uint64_t seed, std::uint64_t size, std::uint64_t seedForChunks = 1) {
  std::mt19937_64 random(seedForChunks);
  std::string chunk;
  for (std::uint64_t at = 0; at < size;) {
    // Each chunk is 1 to 200,000 bytes, clipped at the end: with 5 bytes left and a draw of
    // 150,000, n is 5.
    std::uint64_t n = std::min<std::uint64_t>(size - at, 1 + random() % 200'000);  // uneven, as the network gives
    chunk.resize(static_cast<std::size_t>(n));
    // Bytes are indexed by their absolute offset at+i, so a chunk boundary never shifts the
    // pattern.
    for (std::uint64_t i = 0; i < n; ++i) chunk[static_cast<std::size_t>(i)] = patternByte(seed, at + i);
    writer.append(chunk);
    at += n;
  }
}

// Replays an entry and says whether it is exactly the pattern of `seed` and `size`.
struct ReplayCheck {
  bool intact = false;     // the reader vouched for the body
  bool matches = false;    // every byte was the pattern's, and the length is right
  std::size_t largestChunk = 0;
};
// Checks the length as well as the bytes, so a body that is a correct prefix, or the pattern
// followed by extra bytes, fails.
ReplayCheck replayAndCheck(DiskCache::Reader& reader, std::uint64_t seed, std::uint64_t size, std::size_t chunkBytes = 64 * 1024) {
  ReplayCheck check;
  std::uint64_t at = 0;
  bool same = true;
  check.intact = reader.replay(
      [&](std::string_view piece) {
        check.largestChunk = std::max(check.largestChunk, piece.size());
        // After the first wrong byte, the short circuit skips the comparison and `at` stops
        // counting; matches is false either way.
        for (char c : piece) same = same && c == patternByte(seed, at++);
      },
      chunkBytes);
  // at counts every byte received across all pieces, so a body of the right length but wrong
  // content fails on same, and a right-content body of the wrong length fails on at.
  check.matches = same && at == size;
  return check;
}

// Binary mode, so the bytes compared with secrets or rewritten by the damage cases are exactly
// those on disk.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Recursive and regular files only: directories themselves are never listed.
std::vector<fs::path> filesUnder(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(e.path());
  return out;
}

// Counts every entry directly in dir, files and subdirectories alike, without descending.
std::size_t countIn(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// One fresh directory per test or case, so no state passes between them; removal ignores errors
// through the error_code overload.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "netlace-disk-cache-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, which is why it gets the string's own buffer.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// ---- child processes: the test binary started again with a role in its environment ----

std::uint64_t envNumber(const char* name) { return std::strtoull(std::getenv(name), nullptr, 10); }

void signalParent() {
  // The write end of the pipe that Child created, inherited across the spawn and passed by number
  // in the environment.
  const int fd = static_cast<int>(envNumber("NETLACE_DISK_CACHE_FD"));
  char byte = 1;
  (void)!::write(fd, &byte, 1);
}

// Writes its own entries and shared ones, then reads the shared ones back and checks them.
int sharingChild(DiskCache& cache, std::uint64_t id) {
  // The real clock: a child has no test clock to share.
  const auto expiry = DiskCache::Clock::now() + std::chrono::hours(1);
  // Each round stores one shared and one own entry, then reads back every shared key that exists.
  for (std::uint64_t i = 0; i < 30; ++i) {
    // The six shared keys are written by both processes over and over, while the own keys are
    // unique per child and round: 6 + 2 × 30 = 66 entries in the end.
    for (const std::string& key : {"shared-" + std::to_string(i % 6), "own-" + std::to_string(id) + "-" + std::to_string(i)}) {
      // For child 2 in round 5, the seed is 2005 and the size is 20,000 + 5 × 997 = 24,985 bytes.
      const std::uint64_t seed = id * 1000 + i, size = 20'000 + i * 997;
      // The ETag carries seed/size, so whoever reads the entry can check it without knowing which
      // process wrote it last.
      auto writer = cache.begin(key, 200, {{"ETag", std::to_string(seed) + "/" + std::to_string(size)}});
      appendPattern(writer, seed, size, seed);
      // The 64 MiB bound is far above the roughly 3 MB these entries take, so a refused commit
      // cannot be eviction and counts as a failure.
      if (!writer.commit(expiry)) {
        std::fprintf(stderr, "child %llu: commit of %s failed\n", static_cast<unsigned long long>(id), key.c_str());
        return 1;
      }
    }
    for (int k = 0; k < 6; ++k) {
      auto reader = cache.lookup("shared-" + std::to_string(k));
      // A miss is allowed: early on, some shared keys have not been written yet.
      if (!reader) continue;
      const std::string tag = reader->info().headers.at("ETag");
      // stoull stops at the '/', so the text before it is the seed and the text after it is the
      // size.
      const std::uint64_t seed = std::stoull(tag), size = std::stoull(tag.substr(tag.find('/') + 1));
      auto check = replayAndCheck(*reader, seed, size);
      // A damaged body, or one that mixes two writers' bytes, fails either the checksum or the
      // pattern.
      if (!check.intact || !check.matches) {
        std::fprintf(stderr, "child %llu: shared-%d read wrong\n", static_cast<unsigned long long>(id), k);
        return 1;
      }
    }
  }
  return 0;
}

// Starts an entry, says so, and waits to be killed.
int stalledWriterChild(DiskCache& cache) {
  // The writer is never committed or destroyed, so its part stays in tmp while the process lives.
  auto writer = cache.begin("cut", 200, {});
  appendPattern(writer, 7, 3'000'000);
  signalParent();
  // pause returns only after a handled signal, so the loop keeps the writer alive until SIGKILL.
  for (;;) ::pause();
}

// Replaces one entry over and over, to be killed at an arbitrary moment.
int churningChild(DiskCache& cache) {
  const auto expiry = DiskCache::Clock::now() + std::chrono::hours(1);
  for (std::uint64_t i = 1;; ++i) {
    // Sizes cycle through seven values: round 3 gives 1,500,000 + 3 × 100,003 = 1,800,009 bytes.
    const std::uint64_t size = 1'500'000 + (i % 7) * 100'003;
    auto writer = cache.begin("churn", 200, {{"ETag", std::to_string(i) + "/" + std::to_string(size)}});
    appendPattern(writer, i, size, i);
    writer.commit(expiry);
    // Signals only after the first commit has returned, so the parent knows that one whole entry
    // exists before it kills.
    if (i == 1) signalParent();
  }
}

// A namespace-scope initializer runs before main. In a spawned child it plays the role and ends
// the process before any test runs; otherwise it returns false and the tests run as usual.
[[maybe_unused]] const bool childRole = [] {
  const char* role = std::getenv("NETLACE_DISK_CACHE_ROLE");
  if (!role) return false;
  int status = 2;
  try {
    // 64u << 20 is 67,108,864 bytes.
    DiskCache cache(std::getenv("NETLACE_DISK_CACHE_DIR"), 64u << 20);
    const std::string r = role;
    if (r == "share") status = sharingChild(cache, envNumber("NETLACE_DISK_CACHE_ID"));
    if (r == "stall") status = stalledWriterChild(cache);
    if (r == "churn") status = churningChild(cache);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "child failed: %s\n", e.what());
  }
  // Status 2 remains when the role is unknown or the cache throws. _Exit ends the process without
  // running static destructors or exit handlers; the cache has already been destroyed at the end
  // of the try block.
  std::_Exit(status);
}();

struct Child {
  pid_t pid = -1;
  int readFd = -1;

  // Starts the test binary again with its role in the environment; the pipe's read end stays with
  // the parent so it can wait for the child's one byte.
  Child(const fs::path& dir, const std::string& role, int id = 0) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> env = {"NETLACE_DISK_CACHE_ROLE=" + role, "NETLACE_DISK_CACHE_DIR=" + dir.string(),
                                    "NETLACE_DISK_CACHE_ID=" + std::to_string(id),
                                    "NETLACE_DISK_CACHE_FD=" + std::to_string(fds[1])};
    // The role variables come first, followed by the inherited environment.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // /proc/self/exe names the running binary, which is Linux-specific.
    std::string self = fs::read_symlink("/proc/self/exe").string();
    char* argv[] = {self.data(), nullptr};
    // posix_spawn reports failure by its return value, so any nonzero value is a failure.
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) throw std::runtime_error("spawn failed");
    ::close(fds[1]);
    readFd = fds[0];
  }
  ~Child() {
    // pid is positive only while the child has not been reaped; exitStatus and killNow set it to
    // -1.
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ::close(readFd);
  }
  // Blocks until the child signals; false when it ended first.
  bool awaitSignal() const {
    char byte;
    // One byte means the signal; 0 (end of file after the child's exit) or an error means it ended
    // first.
    return ::read(readFd, &byte, 1) == 1;
  }
  int exitStatus() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    // A child ended by a signal, such as a crash, gives -1 rather than an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // SIGKILL gives the child no chance to clean up, like kill -9.
  void killNow() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

}  // namespace

// Each test gets its own directory and a clock that stands still until advance().
class DiskCacheTest : public ::testing::Test {
 protected:
  TempDir dir;
  // A clock that moves only when a test says so: last-use order is then exact.
  std::shared_ptr<std::atomic<long long>> seconds = std::make_shared<std::atomic<long long>>(1'700'000'000);
  // The clock captures the shared_ptr by value, so the cache can use it even after the fixture
  // member is reassigned.
  DiskCache::Now clock() {
    return [s = seconds] { return DiskCache::Clock::time_point(std::chrono::seconds(s->load())); };
  }
  DiskCache::Clock::time_point now() const { return DiskCache::Clock::time_point(std::chrono::seconds(seconds->load())); }
  void advance(long long s = 1) { *seconds += s; }

  // Stores one pattern body with an hour of freshness at the fake time; the result is commit's.
  bool store(DiskCache& cache, const std::string& key, std::uint64_t seed, std::uint64_t size, Headers headers = {}) {
    auto writer = cache.begin(key, 200, headers);
    appendPattern(writer, seed, size, seed);
    return writer.commit(now() + std::chrono::hours(1));
  }
  // Whether the key holds exactly the pattern of `seed`.
  bool holds(DiskCache& cache, const std::string& key, std::uint64_t seed, std::uint64_t size) {
    auto reader = cache.lookup(key);
    if (!reader) return false;
    auto check = replayAndCheck(*reader, seed, size);
    // Both the cache's checksum and the pattern must agree.
    return check.intact && check.matches;
  }
};

// Each digest is compared with a fixed expected hex string; the last input, a million bytes, runs
// through many blocks.
TEST(DiskCacheDigest, IsSha256HexOfTheKeyText) {
  EXPECT_EQ(DiskCache::digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(DiskCache::digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks, and a length whose padding spills into a block of its own.
  EXPECT_EQ(DiskCache::digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(DiskCache::digest(std::string(1'000'000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST_F(DiskCacheTest, StreamedBodyRoundTripsInBoundedChunks) {
  // A 256 MiB bound, far above the 40 MB body, so nothing here is evicted.
  DiskCache cache(dir.path, 256u << 20, clock());
  // An odd size, so the body does not end on a 64 KiB boundary and the last replayed piece is
  // short.
  const std::uint64_t size = 40'000'017;
  // Content-Encoding, Content-Length and Set-Cookie are outside the kept header names and are
  // expected to vanish.
  auto writer = cache.begin("GET http://provider/xmltv.php", 200,
                            {{"ETag", "\"v1\""}, {"Content-Type", "application/xml"}, {"Content-Encoding", "gzip"},
                             {"Content-Length", "123"}, {"Set-Cookie", "session=abc"}});
  appendPattern(writer, 42, size);
  // A lookup in the middle of the stream must miss: nothing is visible before commit.
  EXPECT_FALSE(cache.lookup("GET http://provider/xmltv.php")) << "visible before commit";
  ASSERT_TRUE(writer.commit(now() + std::chrono::minutes(30))) << writer.failed().value_or("");
  EXPECT_EQ(writer.bytesWritten(), size);
  EXPECT_FALSE(writer.failed());
  EXPECT_FALSE(writer.commit(now())) << "a writer commits once";

  auto reader = cache.lookup("GET http://provider/xmltv.php");
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->info().statusCode, 200);
  EXPECT_EQ(reader->info().bodyBytes, size);
  // The expiry is stored as given, and storedAt comes from the injected clock, not the system
  // clock.
  EXPECT_EQ(reader->info().expiry, now() + std::chrono::minutes(30));
  EXPECT_EQ(reader->info().storedAt, now());
  EXPECT_TRUE(reader->info().isFresh(now()));
  // isFresh compares with <, so at exactly the expiry the entry is stale.
  EXPECT_FALSE(reader->info().isFresh(now() + std::chrono::minutes(30)));
  // The body is stored decoded: its encoding and length headers, and cookies, are not kept.
  EXPECT_EQ(reader->info().headers, (Headers{{"ETag", "\"v1\""}, {"Content-Type", "application/xml"}}));
  auto check = replayAndCheck(*reader, 42, size, 64 * 1024);
  EXPECT_TRUE(check.intact);
  EXPECT_TRUE(check.matches);
  // replay never hands out more than chunkBytes at once.
  EXPECT_LE(check.largestChunk, 64u * 1024);

  // A reader can replay again, and an entry replaced meanwhile does not disturb an open reader.
  ASSERT_TRUE(store(cache, "GET http://provider/xmltv.php", 43, 1000));
  // The open reader still yields the old 40 MB body after the key was replaced by a 1000-byte one.
  check = replayAndCheck(*reader, 42, size);
  EXPECT_TRUE(check.intact && check.matches);
  EXPECT_TRUE(holds(cache, "GET http://provider/xmltv.php", 43, 1000));
  EXPECT_FALSE(cache.lookup("GET http://provider/other"));
  // One record and one body: the replaced body is gone.
  EXPECT_EQ(countIn(dir.path / "entries"), 2u);
  EXPECT_EQ(countIn(dir.path / "tmp"), 0u);
}

TEST_F(DiskCacheTest, EmptyBodyAndOtherStatusesRoundTrip) {
  DiskCache cache(dir.path, 1u << 20, clock());
  auto writer = cache.begin("k", 204, {});
  // An entry with no appends at all commits, giving an empty body.
  ASSERT_TRUE(writer.commit(now()));
  auto reader = cache.lookup("k");
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->info().statusCode, 204);
  // An empty body reads as an empty string, not as nothing: it is not damage.
  EXPECT_EQ(reader->readAll(), std::string());
  EXPECT_FALSE(reader->info().isFresh(now())) << "an expiry of now is already stale";
}

TEST_F(DiskCacheTest, UncommittedWritersLeaveNothing) {
  DiskCache cache(dir.path, 8u << 20, clock());
  ASSERT_TRUE(store(cache, "kept", 1, 5000));
  {
    // A writer that goes out of scope uncommitted.
    auto writer = cache.begin("gone", 200, {});
    appendPattern(writer, 2, 3'000'000);
    // While the writer lives, its part is the one file in tmp.
    EXPECT_EQ(countIn(dir.path / "tmp"), 1u);
  }
  {
    auto writer = cache.begin("kept", 200, {});  // a replacement that never completes
    appendPattern(writer, 3, 3'000'000);
    writer.abandon();
    EXPECT_FALSE(writer.commit(now())) << "an abandoned writer cannot commit";
  }
  EXPECT_FALSE(cache.lookup("gone"));
  // The abandoned replacement left the earlier body of "kept" untouched.
  EXPECT_TRUE(holds(cache, "kept", 1, 5000));
  EXPECT_EQ(countIn(dir.path / "tmp"), 0u);
  // What remains is the record and the body of "kept" alone.
  EXPECT_EQ(countIn(dir.path / "entries"), 2u);
}

TEST_F(DiskCacheTest, BodyLargerThanTheCacheIsDroppedWhileItStreams) {
  DiskCache cache(dir.path, 1u << 20, clock());
  auto writer = cache.begin("huge", 200, {});
  // 3 MiB into a 1 MiB cache: append does not throw but gives up while the body streams.
  appendPattern(writer, 1, 3u << 20);
  ASSERT_TRUE(writer.failed());
  EXPECT_NE(writer.failed()->find("larger than the cache"), std::string::npos);
  EXPECT_EQ(countIn(dir.path / "tmp"), 0u) << "the part is removed as soon as it cannot fit";
  EXPECT_FALSE(writer.commit(now()));
  EXPECT_FALSE(cache.lookup("huge"));
}

TEST_F(DiskCacheTest, EvictsLeastRecentlyUsedAtTheBound) {
  // Room for three 30 kB entries with their records, not four.
  DiskCache cache(dir.path, 100'000, clock());
  for (int i = 0; i < 3; ++i) {
    // Each store happens one fake second after the previous one, so last-use times are strictly
    // ordered.
    ASSERT_TRUE(store(cache, "k" + std::to_string(i), i, 30'000));
    advance();
  }
  EXPECT_EQ(cache.info().entries, 3u);
  ASSERT_TRUE(cache.lookup("k0"));  // k0 is used again: k1 is now the least recently used
  advance();
  // This fourth store pushes the total over the bound, and k1, now the oldest in use, is evicted.
  ASSERT_TRUE(store(cache, "k3", 3, 30'000));
  EXPECT_FALSE(cache.lookup("k1"));
  EXPECT_TRUE(holds(cache, "k0", 0, 30'000));
  EXPECT_TRUE(holds(cache, "k2", 2, 30'000));
  EXPECT_TRUE(holds(cache, "k3", 3, 30'000));
  auto info = cache.info();
  EXPECT_EQ(info.entries, 3u);
  EXPECT_LE(info.bytes, 100'000u);
  // Three 30,000-byte bodies make 90,000 before their records are counted.
  EXPECT_GE(info.bytes, 90'000u);

  // A bound lowered by a later user of the directory applies at its first commit.
  DiskCache smaller(dir.path, 65'000, clock());
  advance();
  ASSERT_TRUE(store(smaller, "k4", 4, 30'000));
  // k0, k2, k3 and k4 take at least 120,000 bytes against 65,000, so eviction keeps two, with k4,
  // the newest, among them.
  EXPECT_EQ(smaller.info().entries, 2u);
  EXPECT_TRUE(smaller.lookup("k4"));

  // An entry that nearly fills the cache pushes out all the others, never itself.
  advance();
  // 60,904 bytes of body plus a record fits alone under 65,000, but not beside any 30,000-byte
  // entry.
  ASSERT_TRUE(store(smaller, "big", 9, 65'000 - 4096));
  EXPECT_EQ(smaller.info().entries, 1u);
  EXPECT_TRUE(holds(smaller, "big", 9, 65'000 - 4096));
}

TEST_F(DiskCacheTest, DamagedEntriesReadAsMissesAndAreDropped) {
  struct Damage {
    const char* name;
    std::function<void(const fs::path& record, const fs::path& body)> apply;
    // Every case stores 9000 bytes under "key" in its own directory, applies one kind of damage,
    // and expects the entry to read as a miss and be removed.
    bool seenAtLookup;  // false: the body looks whole until its checksum is read
  };
  // Reads the file, lets change edit the text, and writes it back over the original.
  auto rewrite = [](const fs::path& p, const std::function<void(std::string&)>& change) {
    std::string text = readFile(p);
    change(text);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  };
  const std::vector<Damage> cases = {
      {"body byte flipped", [&](auto&, auto& body) { rewrite(body, [](std::string& t) { t[t.size() / 2] ^= 0x20; }); }, false},
      {"body cut short", [&](auto&, auto& body) { fs::resize_file(body, fs::file_size(body) - 1); }, true},
      {"body grown", [&](auto&, auto& body) { rewrite(body, [](std::string& t) { t += "x"; }); }, true},
      {"body missing", [&](auto&, auto& body) { fs::remove(body); }, true},
      {"record cut short", [&](auto& record, auto&) { fs::resize_file(record, fs::file_size(record) / 2); }, true},
      {"record empty", [&](auto& record, auto&) { fs::resize_file(record, 0); }, true},
      {"record expiry changed",
       [&](auto& record, auto&) { rewrite(record, [](std::string& t) { t[t.find("expiry ") + 8] ^= 1; }); }, true},
      {"record length changed with its body",
       [&](auto& record, auto& body) {
         // Record and body then agree on 9001 bytes, so the size check alone would pass; the test
         // expects lookup to reject the edited record all the same.
         rewrite(record, [](std::string& t) { t.replace(t.find("bytes 9000"), 10, "bytes 9001"); });
         rewrite(body, [](std::string& t) { t += "x"; });
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own directory, so the damage of one case never reaches the next.
    TempDir where;
    DiskCache cache(where.path, 1u << 20, clock());
    ASSERT_TRUE(store(cache, "key", 5, 9000));
    const std::string d = DiskCache::digest("key");
    // The record is named by the digest; the body is found by its extension because its name
    // carries more than the digest.
    fs::path record = where.path / "entries" / (d + ".rec"), body;
    for (const auto& f : filesUnder(where.path / "entries"))
      if (f.extension() == ".body") body = f;
    ASSERT_FALSE(body.empty());
    c.apply(record, body);

    auto reader = cache.lookup("key");
    // A flipped byte leaves every size intact, so the damage shows only when replay reaches the
    // checksum at the end.
    if (c.seenAtLookup) {
      EXPECT_FALSE(reader);
    } else {
      ASSERT_TRUE(reader);
      // The failed replay drops the entry; readAll on the same reader then fails as well.
      EXPECT_FALSE(reader->replay([](std::string_view) {}));
      EXPECT_FALSE(reader->readAll());
    }
    EXPECT_FALSE(cache.lookup("key"));
    // Both the record and the body are gone.
    EXPECT_EQ(countIn(where.path / "entries"), 0u) << "the damaged entry is dropped";
    EXPECT_EQ(cache.info().entries, 0u);
    // The key can be stored again.
    ASSERT_TRUE(store(cache, "key", 6, 9000));
    EXPECT_TRUE(holds(cache, "key", 6, 9000));
  }
}

TEST_F(DiskCacheTest, FreshenRemoveClearAndInfo) {
  DiskCache cache(dir.path, 1u << 20, clock());
  EXPECT_FALSE(cache.freshen("nothing", now()));
  EXPECT_FALSE(cache.remove("nothing"));
  EXPECT_EQ(cache.info().entries, 0u);
  EXPECT_FALSE(cache.info().oldest);

  const auto stored = now();
  ASSERT_TRUE(store(cache, "a", 1, 1000, {{"ETag", "\"a1\""}, {"Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"}}));
  advance(60);
  ASSERT_TRUE(store(cache, "b", 2, 2000));
  // Two hours later both entries, stored with one hour of freshness, are stale.
  advance(3600 * 2);  // both stale now

  auto before = cache.lookup("a");
  ASSERT_TRUE(before);
  EXPECT_FALSE(before->info().isFresh(now()));
  // A 304 restarts the lifetime and brings new validators; other headers it carries are not kept.
  ASSERT_TRUE(cache.freshen("a", now() + std::chrono::hours(1), {{"ETag", "\"a2\""}, {"Set-Cookie", "x=y"}}));
  auto after = cache.lookup("a");
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->info().isFresh(now()));
  // The 304 carried a new ETag but no Last-Modified, so the stored Last-Modified stays; Set-Cookie
  // is not kept.
  EXPECT_EQ(after->info().headers,
            (Headers{{"ETag", "\"a2\""}, {"Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"}}));
  // freshen leaves storedAt unchanged, which is why oldest below still reports the first storage
  // time.
  EXPECT_EQ(after->info().storedAt, stored);
  auto check = replayAndCheck(*after, 1, 1000);
  EXPECT_TRUE(check.intact && check.matches) << "freshening keeps the body";

  auto info = cache.info();
  EXPECT_EQ(info.entries, 2u);
  // The two bodies alone make 3000 bytes; the records add more.
  EXPECT_GT(info.bytes, 3000u);
  EXPECT_EQ(info.oldest, stored);

  EXPECT_TRUE(cache.remove("a"));
  EXPECT_FALSE(cache.lookup("a"));
  // With "a" removed, the oldest entry is "b", stored 60 fake seconds later.
  EXPECT_EQ(cache.info().oldest, stored + std::chrono::seconds(60));
  cache.clear();
  EXPECT_EQ(cache.info().entries, 0u);
  EXPECT_EQ(cache.info().bytes, 0u);
  EXPECT_EQ(countIn(dir.path / "entries"), 0u);
}

TEST_F(DiskCacheTest, NoKeyTextAddressOrCredentialInTheDirectory) {
  const std::string password = "hunter2-Pa55word";
  const std::string token = "tok-9f8e7d6c5b4a";
  // The key text holds a password and a token, and neither may appear in any file name or file
  // content.
  const std::string key = "GET http://provider.example:8080/player_api.php?username=alice&password=" + password +
                          "&action=get_vod_streams\n\nauth " + token;
  DiskCache cache(dir.path, 1u << 20, clock());
  // Every header that carries a secret here is outside the kept names.
  ASSERT_TRUE(store(cache, key, 1, 4000,
                    {{"ETag", "\"e\""}, {"Set-Cookie", "sid=" + token}, {"Authorization", "Bearer " + token},
                     {"Location", "http://provider.example/?password=" + password}}));
  ASSERT_TRUE(cache.freshen(key, now() + std::chrono::hours(2), {{"X-Token", token}}));
  {
    // An unfinished writer, so its temporary part is searched for the secrets too.
    auto unfinished = cache.begin(key, 200, {{"Set-Cookie", token}});
    appendPattern(unfinished, 2, 1000);
    for (const auto& file : filesUnder(dir.path)) {
      const std::string name = file.string(), content = readFile(file);
      for (const std::string& secret : {password, token, std::string("provider.example"), std::string("alice")}) {
        EXPECT_EQ(name.find(secret), std::string::npos) << name;
        EXPECT_EQ(content.find(secret), std::string::npos) << secret << " in " << name;
      }
    }
  }
  // The entry still reads whole after the freshen and the destruction of the unfinished writer.
  EXPECT_TRUE(holds(cache, key, 1, 4000));
}

TEST_F(DiskCacheTest, UnusableDirectoryIsAClearError) {
  const fs::path file = dir.path / "a-file";
  std::ofstream(file) << "x";
  try {
    // The path exists but is a regular file.
    DiskCache cache(file, 1u << 20);
    FAIL() << "a file accepted as the cache directory";
  } catch (const DiskCacheError& e) {
    EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("not a directory"), std::string::npos) << e.what();
  }
  // A directory cannot be created beneath a regular file, so this path fails as well.
  EXPECT_THROW(DiskCache(file / "below", 1u << 20), DiskCacheError);
}

TEST_F(DiskCacheTest, ThreadsAndTwoInstancesShareOneDirectory) {
  // Two instances on one directory, each with its own mutex and its own lock file descriptor, so
  // they exclude each other only through the file lock.
  DiskCache first(dir.path, 4u << 20), second(dir.path, 4u << 20);
  std::atomic<int> wrong{0}, hits{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      // Odd threads use first and even threads use second.
      DiskCache& cache = t % 2 ? first : second;
      for (int i = 0; i < 40; ++i) {
        const std::string key = "k" + std::to_string(i % 5);
        // The largest body is 10,000 + 39 × 311 = 22,129 bytes, so five entries stay far below the
        // 4 MiB bound and nothing is evicted.
        const std::uint64_t seed = static_cast<std::uint64_t>(t * 100 + i), size = 10'000 + static_cast<std::uint64_t>(i) * 311;
        auto writer = cache.begin(key, 200, {{"ETag", std::to_string(seed) + "/" + std::to_string(size)}});
        appendPattern(writer, seed, size, seed);
        if (!writer.commit(DiskCache::Clock::now() + std::chrono::hours(1))) ++wrong;
        // This reads a key that another thread may be replacing at that moment; the ETag says
        // which write the reader got.
        auto reader = cache.lookup("k" + std::to_string((i + t) % 5));
        if (!reader) continue;
        ++hits;
        const std::string tag = reader->info().headers.at("ETag");
        auto check = replayAndCheck(*reader, std::stoull(tag), std::stoull(tag.substr(tag.find('/') + 1)));
        if (!check.intact || !check.matches) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(hits.load(), 0);
  // However often a key was replaced, five keys leave five entries: ten files, one record and one
  // body each.
  EXPECT_EQ(first.info().entries, 5u);
  EXPECT_EQ(countIn(dir.path / "entries"), 10u);
  EXPECT_EQ(countIn(dir.path / "tmp"), 0u);
}

TEST_F(DiskCacheTest, TwoProcessesWriteAndReadOneDirectory) {
  {
    // Both children run at once; exitStatus then waits for each in turn.
    Child a(dir.path, "share", 1), b(dir.path, "share", 2);
    EXPECT_EQ(a.exitStatus(), 0);
    EXPECT_EQ(b.exitStatus(), 0);
  }
  DiskCache cache(dir.path, 64u << 20, clock());
  for (int id : {1, 2})
    for (std::uint64_t i = 0; i < 30; ++i) {
      const std::uint64_t seed = static_cast<std::uint64_t>(id) * 1000 + i;
      EXPECT_TRUE(holds(cache, "own-" + std::to_string(id) + "-" + std::to_string(i), seed, 20'000 + i * 997));
    }
  for (int k = 0; k < 6; ++k) {
    auto reader = cache.lookup("shared-" + std::to_string(k));
    ASSERT_TRUE(reader);
    const std::string tag = reader->info().headers.at("ETag");
    auto check = replayAndCheck(*reader, std::stoull(tag), std::stoull(tag.substr(tag.find('/') + 1)));
    EXPECT_TRUE(check.intact && check.matches);
  }
  // 6 shared entries plus 30 own entries for each of the 2 children.
  EXPECT_EQ(cache.info().entries, 66u);
  EXPECT_EQ(countIn(dir.path / "entries"), 132u) << "one record and one body per entry";
  EXPECT_EQ(countIn(dir.path / "tmp"), 0u);
}

TEST_F(DiskCacheTest, WriterKilledMidBodyLeavesNoVisibleEntry) {
  {
    Child child(dir.path, "stall");
    // Returns once the child has appended its 3 MB without committing.
    ASSERT_TRUE(child.awaitSignal());
    EXPECT_EQ(countIn(dir.path / "tmp"), 1u) << "the child's part is there while it writes";
    // A sweep while the writer lives leaves its part alone.
    DiskCache meanwhile(dir.path, 64u << 20, clock());
    EXPECT_EQ(countIn(dir.path / "tmp"), 1u);
    child.killNow();
  }
  // A cache opened after the writer's death removes the dead writer's part.
  DiskCache cache(dir.path, 64u << 20, clock());
  EXPECT_FALSE(cache.lookup("cut"));
  EXPECT_EQ(cache.info().entries, 0u);
  EXPECT_EQ(countIn(dir.path / "tmp"), 0u) << "the dead writer's part is swept";
  EXPECT_EQ(countIn(dir.path / "entries"), 0u);
}

TEST_F(DiskCacheTest, WriterKilledAtAnyMomentLeavesEitherNothingOrAWholeEntry) {
  // A fixed seed, so the kill delays repeat from run to run.
  std::mt19937 random(12345);
  int whole = 0;
  // All rounds share one directory, so each child replaces the entry that the previous round left.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    {
      Child child(dir.path, "churn");
      ASSERT_TRUE(child.awaitSignal());
      // A delay of up to 40 ms, so kills land at varying points while the child streams and
      // commits.
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 40'000));
      child.killNow();
    }
    DiskCache cache(dir.path, 64u << 20, clock());
    auto reader = cache.lookup("churn");
    ASSERT_TRUE(reader) << "the first commit was reported done before the kill";
    const std::string tag = reader->info().headers.at("ETag");
    // Whichever version survived, its ETag names the seed and size to check it against.
    auto check = replayAndCheck(*reader, std::stoull(tag), std::stoull(tag.substr(tag.find('/') + 1)));
    EXPECT_TRUE(check.intact);
    EXPECT_TRUE(check.matches);
    whole += check.intact && check.matches;
    EXPECT_EQ(countIn(dir.path / "entries"), 2u) << "no stray body or record";
    // A kill between creating a part and locking it (a few instructions) leaves a ".new" file
    // that a later sweep removes; anything else must be gone at once.
    for (const auto& f : filesUnder(dir.path / "tmp")) EXPECT_EQ(f.extension(), ".new") << f;
  }
  EXPECT_EQ(whole, 8);
}

TEST(DiskCacheHeaders, WhatMayBeStored) {
  struct Case {
    int status;
    Headers headers;
    bool stored;
  };
  // The cases expect the header name and the directive to be matched regardless of case, among
  // other directives, and no-store only as a whole word; no-cache still allows storing.
  const std::vector<Case> cases = {
      {200, {}, true},
      {203, {{"Cache-Control", "max-age=60"}}, true},
      {200, {{"Cache-Control", "private, max-age=60"}}, true},
      {200, {{"Cache-Control", "no-store"}}, false},
      {200, {{"cache-control", "max-age=0, No-Store"}}, false},
      {200, {{"Cache-Control", "no-cache"}}, true},  // may be stored, revalidated before use
      {200, {{"Cache-Control", "no-storex"}}, true},
      {206, {}, false},
      {304, {}, false},
      {301, {}, false},
      {404, {}, false},
      {500, {}, false},
  };
  for (const auto& c : cases) {
    std::string shown = std::to_string(c.status);
    // The message shows the status and headers of a failing case.
    for (const auto& [k, v] : c.headers) shown += " " + k + ": " + v;
    EXPECT_EQ(mayStoreResponse(c.status, c.headers), c.stored) << shown;
  }
}

TEST(DiskCacheHeaders, ValidatorsOfAStoredEntry) {
  DiskCacheEntryInfo both;
  // The lowercase etag is expected to be kept, and to come back under the name ETag in
  // If-None-Match, with its W/ prefix unchanged.
  both.headers = storedResponseHeaders(
      {{"etag", "W/\"abc\""}, {"Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"}, {"Content-Encoding", "gzip"}});
  EXPECT_EQ(both.headers.count("Content-Encoding"), 0u);
  EXPECT_EQ(revalidationHeaders(both),
            (Headers{{"If-None-Match", "W/\"abc\""}, {"If-Modified-Since", "Mon, 01 Jan 2024 00:00:00 GMT"}}));
  DiskCacheEntryInfo dated;
  dated.headers = {{"Last-Modified", "Tue, 02 Jan 2024 00:00:00 GMT"}};
  EXPECT_EQ(revalidationHeaders(dated), (Headers{{"If-Modified-Since", "Tue, 02 Jan 2024 00:00:00 GMT"}}));
  // An entry with no headers gives no conditional headers at all.
  EXPECT_TRUE(revalidationHeaders(DiskCacheEntryInfo{}).empty());
}
