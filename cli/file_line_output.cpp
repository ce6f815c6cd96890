/*
 * Writes lines into a regular file as they come, under one mutex, each write tagged with an
 * attempt number. restart() and abandon() truncate the file back to the offset recorded at
 * construction and move to a new number, so late writes of a stale attempt are dropped. write()
 * keeps only the first error, which finish() throws.
 */
#include "cli/file_line_output.hpp"

#include "cli/json_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace cli {

FileLineOutput::FileLineOutput(int fd) : fd_(fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  // With O_APPEND every write lands at the end, so the start is the file's size; otherwise it is
  // the current offset, or 0 when the descriptor cannot seek.
  append_ = flags != -1 && (flags & O_APPEND);
  struct stat st {};
  if (append_ && ::fstat(fd, &st) == 0) {
    start_ = st.st_size;
  } else {
    start_ = ::lseek(fd, 0, SEEK_CUR);
    if (start_ < 0) start_ = 0;
  }
}

std::shared_ptr<FileLineOutput> FileLineOutput::forStandardOutput() {
  std::fflush(stdout);
  const int fd = ::fileno(stdout);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return std::make_shared<FileLineOutput>(fd);
}

void FileLineOutput::cutBack() {
  if (::ftruncate(fd_, start_) != 0 && !error_) error_ = errno ? errno : EIO;
  if (!append_) ::lseek(fd_, start_, SEEK_SET);
}

std::uint64_t FileLineOutput::restart() {
  std::lock_guard lock(mutex_);
  if (attempt_ > 0) cutBack();
  error_ = 0;
  return ++attempt_;
}

void FileLineOutput::write(std::uint64_t attempt, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (attempt != attempt_ || error_) return;
  while (!text.empty()) {
    const auto n = ::write(fd_, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno ? errno : EIO;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void FileLineOutput::finish() {
  std::lock_guard lock(mutex_);
  if (error_) throwWriteError(error_);
}

void FileLineOutput::abandon() noexcept {
  std::lock_guard lock(mutex_);
  ++attempt_;  // nothing of the failed attempt is written after this
  cutBack();
}

}  // namespace cli
