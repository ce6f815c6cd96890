#pragma once
// Lines written into a regular file while a list downloads, instead of once it is whole. A download
// that fails, or is tried again, cuts the file back to where its lines began, so the file ends with
// the lines of one whole answer or with none of them, as when they are printed at the end. Only
// for a regular file: what went down a pipe or to a terminal cannot be taken back.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

namespace cli {

class FileLineOutput {
 public:
  // An output at the file's current end of writing (its size when opened for appending); `fd`
  // stays the caller's.
  explicit FileLineOutput(int fd);
  // Standard output (flushed first), or null unless it is a regular file.
  static std::shared_ptr<FileLineOutput> forStandardOutput();

  // Starts an attempt: the file is cut back to where the lines began. Returns the attempt's number;
  // lines of an earlier attempt that come late are dropped.
  std::uint64_t restart();
  // Writes lines of attempt `attempt` (from any thread). Keeps the first error for finish().
  void write(std::uint64_t attempt, std::string_view text);
  // Throws std::runtime_error naming the first write error.
  void finish();
  // The download failed: the file is cut back to where the lines began.
  void abandon() noexcept;

 private:
  void cutBack();

  std::mutex mutex_;
  int fd_;
  bool append_;
  off_t start_;
  std::uint64_t attempt_ = 0;
  int error_ = 0;
};

}  // namespace cli
