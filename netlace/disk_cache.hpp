#pragma once
// The disk cache: answers kept in a directory across runs, under the in-memory cache. Entries are
// named by a SHA-256 digest of the key text the caller gives (the key holds credentials), bodies
// are written while they stream and become visible only when committed, and a store cut short by
// a crash or kill -9 never reads back wrong. Several threads and several processes may share one
// directory. Layout and the reasons for it: netlace/README.md.

#include "netlace/request.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace netlace {

// The directory cannot be used (not creatable, not writable). Names the directory and the reason.
class DiskCacheError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What is known of a stored answer without reading its body.
struct DiskCacheEntryInfo {
  using Clock = std::chrono::system_clock;
  int statusCode = 200;
  Headers headers;  // only the kept names (storedResponseHeaders)
  std::uint64_t bodyBytes = 0;
  Clock::time_point expiry;
  Clock::time_point storedAt;
  bool isFresh(Clock::time_point now) const { return now < expiry; }
};

class DiskCache {
 public:
  using Clock = std::chrono::system_clock;
  using Now = std::function<Clock::time_point()>;

  // Creates the directory when needed; throws DiskCacheError when it cannot be used. maxBytes bounds
  // the bodies and their records together; least recently used entries leave first. `now` is the
  // clock for storage and last-use times (the session's clock in tests).
  DiskCache(std::filesystem::path directory, std::uint64_t maxBytes, Now now = {});
  ~DiskCache();
  DiskCache(const DiskCache&) = delete;
  DiskCache& operator=(const DiskCache&) = delete;

  const std::filesystem::path& directory() const { return directory_; }
  std::uint64_t maxBytes() const { return maxBytes_; }

  // The file name of a key: hex SHA-256 of the key text. The key text itself is never written.
  static std::string digest(std::string_view keyText);

  // A committed entry, open for reading. The body stays readable while it is open even if another
  // thread or process replaces or evicts the entry meanwhile.
  class Reader {
   public:
    Reader(Reader&&) noexcept;
    Reader& operator=(Reader&&) noexcept;
    ~Reader();
    const DiskCacheEntryInfo& info() const { return info_; }
    // Hands the body to `chunk` piece by piece (at most chunkBytes each). Returns false when the
    // body turns out damaged (its checksum fails at the end): the entry is then dropped, and what
    // `chunk` received must be discarded and the answer treated as a miss. An exception from
    // `chunk` passes out and leaves the entry as it is.
    bool replay(const std::function<void(std::string_view)>& chunk, std::size_t chunkBytes = 256 * 1024);
    // The whole body, or nothing when it is damaged (the entry is then dropped).
    std::optional<std::string> readAll();

   private:
    friend class DiskCache;
    Reader(DiskCache* cache, std::string digest, std::string generation, int fd, std::uint32_t checksum,
           DiskCacheEntryInfo info);
    DiskCache* cache_;
    std::string digest_, generation_;
    int fd_ = -1;
    std::uint32_t checksum_ = 0;
    DiskCacheEntryInfo info_;
  };

  // Collects one answer's body while it streams; nothing of it is visible before commit(). Not
  // committing (destruction, abandon()) leaves no trace. One writer is used by one thread at a time.
  class Writer {
   public:
    Writer(Writer&&) noexcept;
    Writer& operator=(Writer&&) noexcept;
    ~Writer();
    // Never throws: a cache that fails must not fail the exchange it copies. When the disk refuses
    // the bytes, or the body outgrows the cache's bound, the writer gives up (failed() says why),
    // later appends are ignored and commit() returns false.
    void append(std::string_view chunk);
    // Makes the entry visible (replacing any previous one for the key) and evicts down to the
    // bound. False when nothing was stored.
    bool commit(Clock::time_point expiry);
    void abandon();
    std::uint64_t bytesWritten() const { return written_; }
    // Why the writer gave up (abandoned included), or nothing.
    const std::optional<std::string>& failed() const { return failure_; }

   private:
    friend class DiskCache;
    Writer(DiskCache* cache, std::string digest, DiskCacheEntryInfo info, std::string generation,
           std::filesystem::path tempPath, int fd);
    bool flushBuffer();
    void giveUp(std::string why);
    DiskCache* cache_ = nullptr;
    std::string digest_;
    DiskCacheEntryInfo info_;
    std::string generation_;
    std::filesystem::path tempPath_;
    int fd_ = -1;
    std::string buffer_;
    std::uint64_t written_ = 0;
    std::uint32_t checksum_ = 0;
    std::optional<std::string> failure_;
    bool committed_ = false;
  };

  // The cache must outlive its readers and writers.

  // The committed entry for a key, fresh or stale (a stale one still holds its validators), or
  // nothing. A damaged record is dropped and reads as nothing. Counts as a use for eviction.
  std::optional<Reader> lookup(std::string_view keyText);

  // Starts storing an answer. Only the headers storedResponseHeaders() keeps are written. Never
  // throws: when no temporary file can be made, the writer has failed() from the start.
  Writer begin(std::string_view keyText, int statusCode, const Headers& responseHeaders);

  // After a 304: a new expiry, and the kept headers that the 304 carried replace the stored ones.
  // False when there is no entry for the key.
  bool freshen(std::string_view keyText, Clock::time_point newExpiry, const Headers& revalidationHeaders = {});
  bool remove(std::string_view keyText);
  void clear();

  struct Info {
    std::uint64_t bytes = 0;  // bodies and their records
    std::size_t entries = 0;
    std::optional<Clock::time_point> oldest;  // the earliest storage time of a present entry
  };
  Info info();

 private:
  class Lock;
  struct Record;
  struct Scanned {
    std::string digest, generation;
    std::uint64_t bytes = 0;
    Clock::time_point lastUse, storedAt;
  };
  std::optional<Record> readRecord(const std::string& digest, bool* damaged = nullptr);
  bool writeRecord(const Record& record);
  void dropIfUnchanged(const std::string& digest, const std::string& generation);
  void removeEntryFiles(const std::string& digest);
  bool publish(Writer& writer, Clock::time_point expiry);
  std::vector<Scanned> scanLocked();
  void evictLocked(std::uint64_t budget);
  void sweepLocked();
  void touch(const std::string& digest);
  std::filesystem::path recordPath(const std::string& digest) const;
  std::filesystem::path bodyPath(const std::string& digest, const std::string& generation) const;
  std::string newGeneration();

  std::filesystem::path directory_, entries_, temp_;
  std::uint64_t maxBytes_;
  Now now_;
  int lockFd_ = -1;
  std::mutex mutex_;  // flock is per open file: threads of this process also take the mutex
};

// Whether an answer may be kept: a complete 2xx answer (not 206 Partial Content) without
// "Cache-Control: no-store". ("private" answers may: this cache belongs to one user.)
bool mayStoreResponse(int statusCode, const Headers& responseHeaders);

// The response headers worth keeping on disk: those that revalidation and reading the body need
// (ETag, Last-Modified, Content-Type, Cache-Control, Date, Expires, Content-Language, Vary).
// Content-Encoding and Content-Length are not kept: the stored body is the decoded one.
Headers storedResponseHeaders(const Headers& responseHeaders);

// The conditional request headers for a stored entry: If-None-Match from its ETag and
// If-Modified-Since from its Last-Modified. Empty when it has neither.
Headers revalidationHeaders(const DiskCacheEntryInfo& stored);

}  // namespace netlace
