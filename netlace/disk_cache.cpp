/*
 * Stores responses as files under one directory: entries holds, per key digest, a checksummed text
 * record and a body named by digest and generation, and tmp holds bodies still being written. A
 * Writer from begin streams into a locked part in tmp. commit syncs it, and publish renames it
 * into entries, replaces the record by temporary file and rename, removes the previous body and
 * evicts the least recently used entries down to maxBytes_. lookup reads the record without the
 * lock and returns a Reader whose replay checks length and checksum. Changes run under Lock, which
 * keeps out both threads and other processes.
 */
#include "netlace/disk_cache.hpp"

#include "baseworks/digest.hpp"
#include "baseworks/text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

namespace netlace {

namespace fs = std::filesystem;

namespace {

// Two lowercase digits per byte, high half first: the byte 0xa5 gives "a5".
std::string hex(const unsigned char* bytes, std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// zlib's crc32 takes a uInt length, so long texts go in pieces of at most 2^30 bytes. Chaining the
// running value gives the same result as one pass, which lets a body be checked chunk by chunk
// from a start of 0.
std::uint32_t crc(std::uint32_t running, std::string_view data) {
  while (!data.empty()) {
    const auto n = static_cast<uInt>(std::min<std::size_t>(data.size(), 1u << 30));
    running = static_cast<std::uint32_t>(crc32(running, reinterpret_cast<const Bytef*>(data.data()), n));
    data.remove_prefix(n);
  }
  return running;
}

// Always eight zero-padded digits, so 0x1f prints as 0000001f; the ninth byte holds the
// terminator.
std::string crcText(std::uint32_t value) {
  char buffer[9];
  std::snprintf(buffer, sizeof buffer, "%08x", value);
  return buffer;
}

std::string errnoText(int error) { return std::strerror(error); }

// Loops because write may take only part of the data. An interrupted call is retried; any other
// error returns false and leaves errno for the caller's message.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Makes renames and new names in the directory durable; a directory that cannot be opened is
// skipped.
void syncDirectory(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(d);
  }
  return names;
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::int64_t nanosOf(DiskCache::Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

DiskCache::Clock::time_point timeOf(std::int64_t nanos) {
  return DiskCache::Clock::time_point(std::chrono::duration_cast<DiskCache::Clock::duration>(std::chrono::nanoseconds(nanos)));
}

// Floors toward earlier time so the nanosecond part stays in 0..999999999: -1.5 s gives s = -1, ns
// = -500000000, corrected to s = -2, ns = 500000000.
timespec timespecOf(DiskCache::Clock::time_point t) {
  std::int64_t n = nanosOf(t);
  std::int64_t s = n / 1'000'000'000, ns = n % 1'000'000'000;
  if (ns < 0) {
    ns += 1'000'000'000;
    --s;
  }
  return timespec{static_cast<time_t>(s), static_cast<long>(ns)};
}

std::string randomHex() {
  thread_local std::mt19937_64 random{[] {
    std::random_device device;
    return (std::uint64_t(device()) << 32) ^ device() ^ (std::uint64_t(::getpid()) << 16);
  }()};
  std::uint64_t v = random();
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(v >> (i * 8));
  return hex(bytes, 8);
}

constexpr std::string_view recordMagic = "netlace-disk-cache 1";
constexpr std::string_view recordSuffix = ".rec";
constexpr std::string_view bodySuffix = ".body";

}  // namespace

// ---- the directory lock: this process's threads (mutex) and other processes (flock) ----

class DiskCache::Lock {
 public:
  // The mutex is taken first, because guard_ is initialised before the body runs. flock locks
  // belong to the open file, which every thread shares through lockFd_, so only the mutex
  // separates this process's threads, while flock keeps other processes out.
  explicit Lock(DiskCache& cache) : cache_(cache), guard_(cache.mutex_) {
    while (::flock(cache_.lockFd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  // Runs before guard_ is destroyed, so the file lock is released while the mutex is still held.
  ~Lock() { ::flock(cache_.lockFd_, LOCK_UN); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  DiskCache& cache_;
  std::lock_guard<std::mutex> guard_;
};

// One entry's record: everything but the body. A text file whose last line is a checksum of the
// lines before it, so a damaged or half-written record is recognised.
struct DiskCache::Record {
  std::string digest;
  std::string generation;  // names the body file: a replaced entry gets a new one
  std::uint32_t bodyChecksum = 0;
  DiskCacheEntryInfo info;

  // Writes the magic, generation, status, bytes, crc, stored and expiry lines in that order, then
  // one line per header. The final check line is the CRC of all text before it, including its last
  // newline.
  std::string serialise() const {
    std::string text(recordMagic);
    text += "\ngeneration " + generation;
    text += "\nstatus " + std::to_string(info.statusCode);
    text += "\nbytes " + std::to_string(info.bodyBytes);
    text += "\ncrc " + crcText(bodyChecksum);
    text += "\nstored " + std::to_string(nanosOf(info.storedAt));
    text += "\nexpiry " + std::to_string(nanosOf(info.expiry));
    for (const auto& [name, value] : info.headers) text += "\nheader " + name + ": " + value;
    text += '\n';
    text += "check " + crcText(crc(0, text)) + "\n";
    return text;
  }

  // The check line must begin a line and equal "check ", the CRC of all text before it and a
  // newline, so any changed byte or trailing text refuses the record. Unparsable numbers throw and
  // refuse it. Unknown fields are skipped, and only generation, bytes, crc and expiry are
  // required.
  static std::optional<Record> parse(const std::string& digest, const std::string& text) {
    auto checkAt = text.rfind("check ");
    if (checkAt == std::string::npos || checkAt == 0 || text[checkAt - 1] != '\n') return std::nullopt;
    if (text.substr(checkAt) != "check " + crcText(crc(0, std::string_view(text).substr(0, checkAt))) + "\n")
      return std::nullopt;
    Record r;
    r.digest = digest;
    std::istringstream lines(text.substr(0, checkAt));
    std::string line;
    if (!std::getline(lines, line) || line != recordMagic) return std::nullopt;
    bool sawGeneration = false, sawBytes = false, sawCrc = false, sawExpiry = false;
    try {
      while (std::getline(lines, line)) {
        auto space = line.find(' ');
        if (space == std::string::npos) return std::nullopt;
        std::string field = line.substr(0, space), value = line.substr(space + 1);
        if (field == "generation") {
          // Only lowercase hex is accepted because the generation becomes part of a body file
          // name. An empty one is refused, so no valid record has an empty generation, which
          // dropIfUnchanged relies on.
          if (value.empty() || value.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
          r.generation = value;
          sawGeneration = true;
        } else if (field == "status") {
          r.info.statusCode = std::stoi(value);
        } else if (field == "bytes") {
          r.info.bodyBytes = std::stoull(value);
          sawBytes = true;
        } else if (field == "crc") {
          r.bodyChecksum = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
          sawCrc = true;
        } else if (field == "stored") {
          r.info.storedAt = timeOf(std::stoll(value));
        } else if (field == "expiry") {
          r.info.expiry = timeOf(std::stoll(value));
          sawExpiry = true;
        } else if (field == "header") {
          auto colon = value.find(": ");
          if (colon == std::string::npos) return std::nullopt;
          r.info.headers.insert_or_assign(value.substr(0, colon), value.substr(colon + 2));
        }
      }
    } catch (const std::exception&) {
      return std::nullopt;
    }
    if (!sawGeneration || !sawBytes || !sawCrc || !sawExpiry) return std::nullopt;
    return r;
  }
};

// ---- DiskCache ----

DiskCache::DiskCache(fs::path directory, std::uint64_t maxBytes, Now now)
    : directory_(std::move(directory)), maxBytes_(maxBytes), now_(std::move(now)) {
  if (!now_) now_ = [] { return Clock::now(); };
  entries_ = directory_ / "entries";
  temp_ = directory_ / "tmp";
  auto refuse = [&](const std::string& why) {
    throw DiskCacheError("cannot use the cache directory " + directory_.string() + ": " + why);
  };
  std::error_code ec;
  // Only a newly created directory is restricted to its owner; an existing one keeps its
  // permissions.
  if (!fs::exists(directory_, ec)) {
    fs::create_directories(directory_, ec);
    if (ec) refuse(ec.message());
    // Answers may be private to the user: the directory is theirs alone.
    fs::permissions(directory_, fs::perms::owner_all, ec);
  } else if (!fs::is_directory(directory_, ec)) {
    refuse("it is not a directory");
  }
  for (const auto& sub : {entries_, temp_}) {
    // Both subdirectories are created 0700; one that already exists is accepted as it is.
    if (::mkdir(sub.c_str(), 0700) != 0 && errno != EEXIST) refuse(errnoText(errno));
  }
  // Every Lock flocks this file, which all processes using the directory share.
  lockFd_ = ::open((directory_ / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) refuse(errnoText(errno));
  // Clears what earlier, dead writers left before the first use.
  Lock lock(*this);
  sweepLocked();
}

DiskCache::~DiskCache() {
  if (lockFd_ >= 0) ::close(lockFd_);
}

std::string DiskCache::digest(std::string_view keyText) {
  return baseworks::sha256Hex(keyText);
}

fs::path DiskCache::recordPath(const std::string& digest) const { return entries_ / (digest + std::string(recordSuffix)); }

// Gives a name such as <digest>.<generation>.body. A new generation per store lets a replacement
// body sit beside the old one until the record switches over.
fs::path DiskCache::bodyPath(const std::string& digest, const std::string& generation) const {
  return entries_ / (digest + "." + generation + std::string(bodySuffix));
}

std::string DiskCache::newGeneration() { return randomHex() + randomHex(); }

// Reads a record without taking the lock: records are replaced by rename, so a reader sees the old
// one or the new one whole. `damaged` tells a record that is there but unreadable from none.
std::optional<DiskCache::Record> DiskCache::readRecord(const std::string& digest, bool* damaged) {
  if (damaged) *damaged = false;
  int fd = ::open(recordPath(digest).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > (1u << 20)) break;  // no record is this large
  }
  ::close(fd);
  // A record cut off at the size cap has no check line, so it counts as damaged.
  auto record = Record::parse(digest, text);
  if (!record && damaged) *damaged = true;
  return record;
}

// Writes a record next to its body and makes it the entry's record (under the lock). Its
// modification time is the entry's last use.
bool DiskCache::writeRecord(const Record& record) {
  const std::string text = record.serialise();
  // Uses a unique temporary name opened exclusively; records are written only under Lock.
  const fs::path part = temp_ / (record.generation + "-" + randomHex() + ".rec-part");
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The record is synced before the rename, so a crash leaves either the old record or the
  // complete new one.
  bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
  // Both access and modification times are set to now_(). The modification time is what scanLocked
  // reads as last use and eviction orders by.
  timespec times[2] = {timespecOf(now_()), timespecOf(now_())};
  ok = ok && ::futimens(fd, times) == 0;
  ::close(fd);
  // rename replaces any existing record atomically. On failure the temporary file is removed and
  // the entry stays as it was.
  if (!ok || ::rename(part.c_str(), recordPath(record.digest).c_str()) != 0) {
    ::unlink(part.c_str());
    return false;
  }
  syncDirectory(entries_);
  return true;
}

// Marks a lookup as the entry's latest use without the lock; a missing record or a failed update
// is ignored.
void DiskCache::touch(const std::string& digest) {
  timespec times[2] = {timespecOf(now_()), timespecOf(now_())};
  ::utimensat(AT_FDCWD, recordPath(digest).c_str(), times, 0);
}

void DiskCache::removeEntryFiles(const std::string& digest) {
  ::unlink(recordPath(digest).c_str());
  // Removes every body of the digest, whatever its generation, including ones no record points at.
  const std::string prefix = digest + ".";
  for (const auto& name : namesIn(entries_))
    if (name.rfind(prefix, 0) == 0 && endsWith(name, bodySuffix)) ::unlink((entries_ / name).c_str());
}

// Drops an entry found damaged, unless another writer replaced it meanwhile.
void DiskCache::dropIfUnchanged(const std::string& digest, const std::string& generation) {
  Lock lock(*this);
  bool damaged = false;
  auto current = readRecord(digest, &damaged);
  // A readable record is removed only if it still has the generation found broken. With no
  // readable record, only a damaged file is removed, so passing "" means: remove only if still
  // damaged.
  if (current ? current->generation == generation : damaged) removeEntryFiles(digest);
}

// Reads without Lock. The open body descriptor stays readable even if a later writer unlinks the
// file, so the Reader is unaffected by replacements.
std::optional<DiskCache::Reader> DiskCache::lookup(std::string_view keyText) {
  const std::string d = digest(keyText);
  // Twice: the record read may be replaced (and its body removed) before the body is opened.
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool damaged = false;
    auto record = readRecord(d, &damaged);
    if (!record) {
      if (damaged) dropIfUnchanged(d, "");
      return std::nullopt;
    }
    int fd = ::open(bodyPath(d, record->generation).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      // On the first try the record may have been replaced after it was read, so it is read again;
      // a second miss drops the entry.
      if (attempt == 0) continue;
      dropIfUnchanged(d, record->generation);
      return std::nullopt;
    }
    struct stat st {};
    // A body whose size differs from the record is treated as damaged.
    if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != record->info.bodyBytes) {
      ::close(fd);
      dropIfUnchanged(d, record->generation);
      return std::nullopt;
    }
    touch(d);
    return Reader(this, d, record->generation, fd, record->bodyChecksum, std::move(record->info));
  }
  return std::nullopt;
}

DiskCache::Writer DiskCache::begin(std::string_view keyText, int statusCode, const Headers& responseHeaders) {
  DiskCacheEntryInfo info;
  info.statusCode = statusCode;
  info.headers = storedResponseHeaders(responseHeaders);
  const std::string generation = newGeneration();
  // The part is locked under a name the sweep leaves alone, then named ".part": the lock is held
  // until the writer ends, and a sweep removes only parts it can lock, whose writer is gone.
  const fs::path fresh = temp_ / (generation + ".new"), part = temp_ / (generation + ".part");
  int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ready = fd >= 0 && ::flock(fd, LOCK_EX) == 0 && ::rename(fresh.c_str(), part.c_str()) == 0;
  // errno is saved before unlink and close can change it, for the message below.
  const int error = errno;
  if (fd >= 0 && !ready) {
    ::unlink(fresh.c_str());
    ::close(fd);
    fd = -1;
  }
  Writer writer(this, digest(keyText), std::move(info), generation, part, fd);
  // The writer still comes back, already failed: append ignores data and commit returns false.
  if (!ready) writer.giveUp("cannot create a file in " + temp_.string() + ": " + errnoText(error));
  return writer;
}

bool DiskCache::publish(Writer& w, Clock::time_point expiry) {
  Lock lock(*this);
  // The previous record is read first so that its body can be removed once the new record is in
  // place.
  auto previous = readRecord(w.digest_);
  const fs::path body = bodyPath(w.digest_, w.generation_);
  if (::rename(w.tempPath_.c_str(), body.c_str()) != 0) return false;
  // The body's name must be durable before a record points at it.
  syncDirectory(entries_);
  Record record;
  record.digest = w.digest_;
  record.generation = w.generation_;
  record.bodyChecksum = w.checksum_;
  record.info = w.info_;
  record.info.bodyBytes = w.written_;
  record.info.expiry = expiry;
  record.info.storedAt = now_();
  if (!writeRecord(record)) {
    ::unlink(body.c_str());
    return false;
  }
  // The old body goes only after the new record points elsewhere. A reader holding the old record
  // then misses the body, which lookup's retry covers.
  if (previous && previous->generation != record.generation)
    ::unlink(bodyPath(w.digest_, previous->generation).c_str());
  // The new entry has the latest use time, so older entries are evicted before it.
  evictLocked(maxBytes_);
  return true;
}

// Keeps the body and generation, sets a new expiry and overlays the filtered revalidation headers
// on the stored ones. Rewriting the record also makes now the entry's last use. Returns false when
// there is no readable record.
bool DiskCache::freshen(std::string_view keyText, Clock::time_point newExpiry, const Headers& revalidation) {
  const std::string d = digest(keyText);
  Lock lock(*this);
  auto record = readRecord(d);
  if (!record) return false;
  record->info.expiry = newExpiry;
  for (auto& [name, value] : storedResponseHeaders(revalidation)) record->info.headers.insert_or_assign(name, value);
  return writeRecord(*record);
}

bool DiskCache::remove(std::string_view keyText) {
  const std::string d = digest(keyText);
  Lock lock(*this);
  bool damaged = false;
  bool present = readRecord(d, &damaged).has_value() || damaged;
  removeEntryFiles(d);
  return present;
}

void DiskCache::clear() {
  Lock lock(*this);
  for (const auto& name : namesIn(entries_))
    if (endsWith(name, recordSuffix) || endsWith(name, bodySuffix)) ::unlink((entries_ / name).c_str());
  // Parts of live writers survive the sweep, so a store in progress can still publish after a
  // clear.
  sweepLocked();
}

DiskCache::Info DiskCache::info() {
  Lock lock(*this);
  Info out;
  for (const auto& e : scanLocked()) {
    out.bytes += e.bytes;
    ++out.entries;
    if (!out.oldest || e.storedAt < *out.oldest) out.oldest = e.storedAt;
  }
  return out;
}

// The present entries with their sizes and last use; bodies no record points at (a store cut
// short between its two renames) are removed on the way.
std::vector<DiskCache::Scanned> DiskCache::scanLocked() {
  std::vector<Scanned> found;
  std::vector<std::string> bodies;
  for (const auto& name : namesIn(entries_)) {
    if (endsWith(name, bodySuffix)) {
      bodies.push_back(name);
      continue;
    }
    if (!endsWith(name, recordSuffix)) continue;
    const std::string d = name.substr(0, name.size() - recordSuffix.size());
    bool damaged = false;
    auto record = readRecord(d, &damaged);
    struct stat recordStat {}, bodyStat {};
    if (!record || ::stat((entries_ / name).c_str(), &recordStat) != 0 ||
        ::stat(bodyPath(d, record->generation).c_str(), &bodyStat) != 0 ||
        static_cast<std::uint64_t>(bodyStat.st_size) != record->info.bodyBytes) {
      // The entry is removed when its record is damaged or its body is missing or the wrong size.
      // A record file that vanished or could not be opened is left alone.
      if (damaged || record) removeEntryFiles(d);
      continue;
    }
    Scanned s;
    s.digest = d;
    s.generation = record->generation;
    s.bytes = static_cast<std::uint64_t>(recordStat.st_size) + static_cast<std::uint64_t>(bodyStat.st_size);
    s.lastUse = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(recordStat.st_mtim.tv_sec) + std::chrono::nanoseconds(recordStat.st_mtim.tv_nsec)));
    s.storedAt = record->info.storedAt;
    found.push_back(std::move(s));
  }
  // Unlinks bodies of older generations and of stores cut short.
  for (const auto& name : bodies) {
    const bool referenced = std::any_of(found.begin(), found.end(), [&](const Scanned& s) {
      return name == s.digest + "." + s.generation + std::string(bodySuffix);
    });
    if (!referenced) ::unlink((entries_ / name).c_str());
  }
  return found;
}

void DiskCache::evictLocked(std::uint64_t budget) {
  auto entries = scanLocked();
  std::uint64_t total = 0;
  for (const auto& e : entries) total += e.bytes;
  if (total <= budget) return;
  // Orders least recently used first, with the earlier store first on a tie. With budget 100 and
  // entries of 60 bytes (used earlier) and 50 bytes, the total of 110 drops to 50 once the 60-byte
  // entry is removed.
  std::sort(entries.begin(), entries.end(), [](const Scanned& a, const Scanned& b) {
    return a.lastUse != b.lastUse ? a.lastUse < b.lastUse : a.storedAt < b.storedAt;
  });
  for (const auto& e : entries) {
    if (total <= budget) break;
    removeEntryFiles(e.digest);
    total -= e.bytes;
  }
}

// Removes what writers that are gone left in the temporary folder: a live writer holds a lock on
// its part. A ".new" file is one being locked right now, unless a crash came in that instant: it
// goes once it is a few seconds old.
void DiskCache::sweepLocked() {
  // Uses the system clock rather than now_, because it is compared with modification times the
  // file system set.
  const auto aWhileAgo = std::chrono::system_clock::now() - std::chrono::seconds(10);
  for (const auto& name : namesIn(temp_)) {
    const fs::path path = temp_ / name;
    if (endsWith(name, ".rec-part")) {  // records are written under the lock held now
      ::unlink(path.c_str());
    } else if (endsWith(name, ".part")) {
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      // A non-blocking flock through a new descriptor succeeds only if no writer's descriptor
      // holds the part, even in this process, since flock locks belong to each open file.
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
      ::close(fd);
    } else if (endsWith(name, ".new")) {
      struct stat st {};
      // Only whole seconds are compared: a .new file goes once its modification time is more than
      // ten seconds old.
      if (::stat(path.c_str(), &st) == 0 && std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) < aWhileAgo)
        ::unlink(path.c_str());
    }
  }
  // The result is unused; the scan runs for its removals of broken entries and unreferenced
  // bodies.
  scanLocked();
}

// ---- Reader ----

DiskCache::Reader::Reader(DiskCache* cache, std::string digest, std::string generation, int fd, std::uint32_t checksum,
                          DiskCacheEntryInfo info)
    : cache_(cache), digest_(std::move(digest)), generation_(std::move(generation)), fd_(fd), checksum_(checksum),
      info_(std::move(info)) {}

// The moved-from Reader gets fd -1, so only one object closes the descriptor.
DiskCache::Reader::Reader(Reader&& other) noexcept
    : cache_(other.cache_), digest_(std::move(other.digest_)), generation_(std::move(other.generation_)),
      fd_(std::exchange(other.fd_, -1)), checksum_(other.checksum_), info_(std::move(other.info_)) {}

DiskCache::Reader& DiskCache::Reader::operator=(Reader&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    cache_ = other.cache_;
    digest_ = std::move(other.digest_);
    generation_ = std::move(other.generation_);
    fd_ = std::exchange(other.fd_, -1);
    checksum_ = other.checksum_;
    info_ = std::move(other.info_);
  }
  return *this;
}

DiskCache::Reader::~Reader() {
  if (fd_ >= 0) ::close(fd_);
}

bool DiskCache::Reader::replay(const std::function<void(std::string_view)>& chunk, std::size_t chunkBytes) {
  std::string buffer(std::max<std::size_t>(chunkBytes, 1), '\0');
  std::uint32_t running = 0;
  std::uint64_t total = 0;
  bool ok = fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
  while (ok) {
    ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
    running = crc(running, piece);
    total += piece.size();
    if (total > info_.bodyBytes) {
      ok = false;
      break;
    }
    // Chunks arrive before the checksum is known, so on a false result the caller must discard
    // what it already received.
    chunk(piece);
  }
  if (ok && total == info_.bodyBytes && running == checksum_) return true;
  // Any mismatch or read error drops the entry unless another writer replaced it.
  cache_->dropIfUnchanged(digest_, generation_);
  return false;
}

std::optional<std::string> DiskCache::Reader::readAll() {
  std::string body;
  // Capacity comes from the record's size; a failed replay yields nothing, not a partial body.
  body.reserve(static_cast<std::size_t>(info_.bodyBytes));
  if (!replay([&](std::string_view piece) { body.append(piece); })) return std::nullopt;
  return body;
}

// ---- Writer ----

namespace {
// Writes are gathered into 1 MiB before reaching the file. recordRoom is room kept within the size
// limit for the entry's record.
constexpr std::size_t writerBufferBytes = 1u << 20;
constexpr std::uint64_t recordRoom = 4096;
}

DiskCache::Writer::Writer(DiskCache* cache, std::string digest, DiskCacheEntryInfo info, std::string generation,
                          fs::path tempPath, int fd)
    : cache_(cache), digest_(std::move(digest)), info_(std::move(info)), generation_(std::move(generation)),
      tempPath_(std::move(tempPath)), fd_(fd) {}

DiskCache::Writer::Writer(Writer&& other) noexcept
    : cache_(other.cache_), digest_(std::move(other.digest_)), info_(std::move(other.info_)),
      generation_(std::move(other.generation_)), tempPath_(std::move(other.tempPath_)),
      fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)), written_(other.written_),
      checksum_(other.checksum_), failure_(std::move(other.failure_)), committed_(other.committed_) {}

DiskCache::Writer& DiskCache::Writer::operator=(Writer&& other) noexcept {
  if (this != &other) {
    abandon();
    cache_ = other.cache_;
    digest_ = std::move(other.digest_);
    info_ = std::move(other.info_);
    generation_ = std::move(other.generation_);
    tempPath_ = std::move(other.tempPath_);
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    written_ = other.written_;
    checksum_ = other.checksum_;
    failure_ = std::move(other.failure_);
    committed_ = other.committed_;
  }
  return *this;
}

DiskCache::Writer::~Writer() { abandon(); }

// Unlinks the part while still holding its descriptor, then closing releases the part's lock.
// After a commit fd_ is -1, so nothing is removed, and the failure_ set here makes later append
// and commit do nothing.
void DiskCache::Writer::abandon() {
  if (fd_ >= 0) {
    ::unlink(tempPath_.c_str());
    ::close(fd_);
    fd_ = -1;
  }
  buffer_.clear();
  if (!failure_ && !committed_) failure_ = "abandoned";
}

void DiskCache::Writer::giveUp(std::string why) {
  abandon();
  failure_ = std::move(why);
}

bool DiskCache::Writer::flushBuffer() {
  if (buffer_.empty()) return true;
  if (!writeAll(fd_, buffer_)) {
    giveUp("cannot write to " + tempPath_.string() + ": " + errnoText(errno));
    return false;
  }
  buffer_.clear();
  return true;
}

void DiskCache::Writer::append(std::string_view chunk) {
  if (failure_ || committed_ || chunk.empty()) return;
  // Room is kept for the entry's record, so that an entry that fits is never evicted by itself.
  if (written_ + chunk.size() + recordRoom > cache_->maxBytes_) {
    giveUp("the body is larger than the cache (" + std::to_string(cache_->maxBytes_) + " bytes)");
    return;
  }
  checksum_ = crc(checksum_, chunk);
  written_ += chunk.size();
  if (buffer_.capacity() < writerBufferBytes) buffer_.reserve(writerBufferBytes);
  if (buffer_.size() + chunk.size() > writerBufferBytes && !flushBuffer()) return;
  // A chunk of 1 MiB or more goes straight to the file. The flush above has then emptied any
  // buffered bytes, so order is kept.
  if (chunk.size() >= writerBufferBytes) {
    if (!writeAll(fd_, chunk)) giveUp("cannot write to " + tempPath_.string() + ": " + errnoText(errno));
    return;
  }
  buffer_.append(chunk);
}

bool DiskCache::Writer::commit(Clock::time_point expiry) {
  if (failure_ || committed_) return false;
  if (!flushBuffer()) return false;
  // The bytes must be on disk before the name is: otherwise a crash may leave a named, empty file.
  if (::fsync(fd_) != 0) {
    giveUp("cannot write to " + tempPath_.string() + ": " + errnoText(errno));
    return false;
  }
  const bool stored = cache_->publish(*this, expiry);
  if (!stored) ::unlink(tempPath_.c_str());
  ::close(fd_);  // releases the part's lock; the file has its final name by now
  fd_ = -1;
  if (stored) {
    committed_ = true;
  } else {
    failure_ = "the entry could not be published";
  }
  return stored;
}

// ---- headers ----

bool mayStoreResponse(int statusCode, const Headers& responseHeaders) {
  // Only 2xx answers are stored, and never 206 partial content.
  if (statusCode < 200 || statusCode >= 300 || statusCode == 206) return false;
  auto it = responseHeaders.find("Cache-Control");
  if (it == responseHeaders.end()) return true;
  std::string_view directives = it->second;
  // Splits Cache-Control at commas, trims leading spaces and tabs, and compares the name before
  // any space, tab or = case-insensitively, so "max-age=60, No-Store" is refused.
  while (!directives.empty()) {
    auto comma = directives.find(',');
    std::string_view directive = directives.substr(0, comma);
    directives = comma == std::string_view::npos ? std::string_view() : directives.substr(comma + 1);
    while (!directive.empty() && (directive.front() == ' ' || directive.front() == '\t')) directive.remove_prefix(1);
    auto end = directive.find_first_of(" \t=");
    if (baseworks::equalsIgnoringASCIICase(directive.substr(0, end), "no-store")) return false;
  }
  return true;
}

Headers storedResponseHeaders(const Headers& responseHeaders) {
  static constexpr std::string_view kept[] = {"ETag", "Last-Modified", "Content-Type", "Cache-Control",
                                              "Date", "Expires",       "Content-Language", "Vary"};
  Headers out;
  for (std::string_view name : kept) {
    auto it = responseHeaders.find(name);
    // A value that could break the record's lines is not kept (servers do not send them).
    if (it != responseHeaders.end() && it->second.find_first_of("\r\n") == std::string::npos)
      out.emplace(std::string(name), it->second);
  }
  return out;
}

// Builds conditional request headers from a stored entry: ETag becomes If-None-Match and
// Last-Modified becomes If-Modified-Since. Empty values are skipped, so an entry with neither
// gives no headers.
Headers revalidationHeaders(const DiskCacheEntryInfo& stored) {
  Headers out;
  if (auto it = stored.headers.find("ETag"); it != stored.headers.end() && !it->second.empty())
    out.emplace("If-None-Match", it->second);
  if (auto it = stored.headers.find("Last-Modified"); it != stored.headers.end() && !it->second.empty())
    out.emplace("If-Modified-Since", it->second);
  return out;
}

}  // namespace netlace
