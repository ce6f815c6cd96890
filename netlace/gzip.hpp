#pragma once
// Bodies and files that may be gzip: guides and playlists come as .gz files or gzip answers that no
// Content-Encoding announces. The bytes are handed on as they are, or inflated when they start with
// gzip's magic bytes (1f 8b), which no text or XML document does.

#include <functional>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace netlace {

class GzipDataError : public std::runtime_error {
 public:
  enum class Kind { corrupt, truncated };
  GzipDataError(Kind kind, const std::string& reason) : std::runtime_error(reason), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

class MaybeGzipStream {
 public:
  using Output = std::function<void(std::string_view)>;
  enum class Inflation {
    onCaller,    // in write() and finish()
    background,  // on a thread of the stream's own, while the caller reads what came before; the
                 // output is still handed on by write() and finish(), on the caller's thread, in
                 // order (a few hundred kilobytes held between the two; a fault surfaces from the
                 // write() or finish() that reaches it)
  };
  explicit MaybeGzipStream(Output output, Inflation inflation = Inflation::onCaller);
  ~MaybeGzipStream();
  MaybeGzipStream(const MaybeGzipStream&) = delete;
  MaybeGzipStream& operator=(const MaybeGzipStream&) = delete;

  // Hands on the chunk, inflated if need be. Concatenated gzip members read as one stream, as gzip
  // itself does. Throws GzipDataError (corrupt) after handing on what inflated before the fault.
  void write(std::string_view chunk);
  // The end of the input: a lone first byte is handed on; gzip data that stops inside a member
  // throws GzipDataError (truncated).
  void finish();
  bool isGzip() const noexcept { return encoding_ == Encoding::gzip; }

 private:
  template <class Emit>
  void inflateChunk(std::string_view chunk, Emit&& emit);
  void handOnInflated();

  Output output_;
  Inflation inflation_;
  enum class Encoding { undecided, plain, gzip };
  Encoding encoding_ = Encoding::undecided;
  std::string pending_;  // the first byte, while the encoding is not known yet
  struct Inflater;
  std::unique_ptr<Inflater> inflater_;
  struct Worker;
  std::unique_ptr<Worker> worker_;
};

}  // namespace netlace
