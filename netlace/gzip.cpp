/*
 * Turns a byte stream that may or may not be gzip into its plain bytes, deciding from the first
 * two bytes. write() holds bytes until two are known, then either passes chunks straight to the
 * output or feeds them to one zlib inflater. That inflater runs on the caller's thread or on a
 * Worker thread that shares two bounded queues with the caller under one mutex and condition
 * variable. In background mode the worker only inflates, and handOnInflated() delivers its pieces
 * on the caller's thread. finish() must follow the last write(): it flushes a lone first byte,
 * drains the worker and detects a member that never ended.
 */
#include "netlace/gzip.hpp"

#include <zlib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace netlace {

struct MaybeGzipStream::Inflater {
  z_stream stream{};
  bool ended = false;  // the last member ended; more bytes start a new one
  // Each inflate() call writes into this 256 KiB buffer, and what it produced is emitted before
  // the next call reuses it.
  std::vector<unsigned char> out = std::vector<unsigned char>(256 * 1024);

  Inflater() {
    // Adding 16 to MAX_WBITS makes zlib expect the gzip wrapper and check its trailer. A failed
    // initialization is reported as an allocation failure.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~Inflater() { inflateEnd(&stream); }
};

// Inflation on a thread of its own: compressed chunks go in, inflated pieces come out, both queues
// bounded so that a slow reader holds the inflater back rather than memory growing.
struct MaybeGzipStream::Worker {
  // write() blocks once 4 MiB of compressed input is queued, and emit blocks once four pieces of
  // up to 256 KiB each are waiting, so caller and worker pace each other.
  static constexpr std::size_t maxInputBytes = 4u << 20;
  static constexpr std::size_t maxPieces = 4;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> input;
  std::size_t inputBytes = 0;
  bool inputClosed = false;
  // Set only by the destructor. Every wait below checks it, so the worker can leave even in the
  // middle of a chunk.
  bool stopping = false;
  std::deque<std::string> pieces;  // inflated, waiting to be handed on
  std::vector<std::string> spare;  // pieces handed on, kept for their capacity
  std::exception_ptr error;        // the fault after the last piece
  bool done = false;
  std::thread thread;

  // Thrown from emit to unwind out of inflateChunk while the stream is being destroyed. run()
  // swallows it without setting done.
  struct Stopped {};

  // Runs on the worker's thread.
  void run(MaybeGzipStream& stream) {
    auto emit = [this](std::string_view inflated) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return stopping || pieces.size() < maxPieces; });
      if (stopping) throw Stopped{};
      std::string piece;
      // Reuses the capacity of a piece the caller already handed on, so steady streaming does not
      // allocate for every piece.
      if (!spare.empty()) {
        piece = std::move(spare.back());
        spare.pop_back();
      }
      piece.assign(inflated);
      pieces.push_back(std::move(piece));
      changed.notify_all();
    };
    try {
      for (;;) {
        std::string chunk;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return stopping || inputClosed || !input.empty(); });
          if (stopping) return;
          // Input closed and fully drained is the normal end, and it falls through to setting
          // done.
          if (input.empty()) break;
          chunk = std::move(input.front());
          input.pop_front();
          inputBytes -= chunk.size();
          changed.notify_all();
        }
        // Inflates outside the lock so the caller can queue input and take pieces meanwhile.
        stream.inflateChunk(chunk, emit);
      }
    } catch (const Stopped&) {
      return;
    } catch (...) {
      std::lock_guard lock(mutex);
      error = std::current_exception();
    }
    std::lock_guard lock(mutex);
    done = true;
    changed.notify_all();
  }
};

MaybeGzipStream::MaybeGzipStream(Output output, Inflation inflation)
    : output_(std::move(output)), inflation_(inflation) {}

MaybeGzipStream::~MaybeGzipStream() {
  // After finish() joins the thread it is no longer joinable. Only an abandoned stream, such as
  // one whose reader threw, is stopped here.
  if (worker_ && worker_->thread.joinable()) {
    {
      std::lock_guard lock(worker_->mutex);
      worker_->stopping = true;
    }
    worker_->changed.notify_all();
    worker_->thread.join();
  }
}

void MaybeGzipStream::write(std::string_view chunk) {
  if (encoding_ == Encoding::undecided) {
    pending_.append(chunk);
    // The magic is two bytes, so a one-byte first chunk waits here. A lone byte at the very end is
    // handed on by finish().
    if (pending_.size() < 2) return;
    if (static_cast<unsigned char>(pending_[0]) == 0x1f && static_cast<unsigned char>(pending_[1]) == 0x8b) {
      encoding_ = Encoding::gzip;
      inflater_ = std::make_unique<Inflater>();
      if (inflation_ == Inflation::background) {
        worker_ = std::make_unique<Worker>();
        // The thread keeps `this`. The stream can be neither copied nor moved, so the pointer
        // stays valid until the destructor joins.
        worker_->thread = std::thread([this] { worker_->run(*this); });
      }
    } else {
      encoding_ = Encoding::plain;
    }
    std::string first;
    first.swap(pending_);
    // pending_ is emptied first, so the recursive call takes the plain or gzip branch with every
    // byte seen so far. For example, one-byte chunks 1f and then 8b reach the inflater together.
    return write(first);
  }
  if (encoding_ == Encoding::plain) {
    if (!chunk.empty()) output_(chunk);
    return;
  }
  if (!worker_) return inflateChunk(chunk, output_);
  {
    std::unique_lock lock(worker_->mutex);
    worker_->changed.wait(lock, [&] {
      return worker_->inputBytes < Worker::maxInputBytes || !worker_->pieces.empty() || worker_->done;
    });
    // Still full means pieces are ready or the worker is done. Handing them on frees the worker to
    // take input, or rethrows its fault; then the write is retried.
    if (worker_->inputBytes >= Worker::maxInputBytes) {
      lock.unlock();
      handOnInflated();
      return write(chunk);
    }
    if (!chunk.empty()) {
      // Copied, because the caller's view need not outlive this call.
      worker_->input.emplace_back(chunk);
      worker_->inputBytes += chunk.size();
    }
  }
  worker_->changed.notify_all();
  handOnInflated();
}

// Hands on the pieces inflated so far, then the worker's fault if it stopped on one.
void MaybeGzipStream::handOnInflated() {
  Worker& w = *worker_;
  std::unique_lock lock(w.mutex);
  while (!w.pieces.empty()) {
    std::string piece = std::move(w.pieces.front());
    w.pieces.pop_front();
    w.changed.notify_all();
    // Unlocked around output_, so the worker keeps inflating and an exception thrown by the reader
    // leaves the mutex free.
    lock.unlock();
    output_(piece);
    lock.lock();
    w.spare.push_back(std::move(piece));
  }
  // The error is never cleared, so each later write() or finish() throws it again.
  if (w.error) std::rethrow_exception(w.error);
}

template <class Emit>
void MaybeGzipStream::inflateChunk(std::string_view chunk, Emit&& emit) {
  z_stream& zs = inflater_->stream;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
  zs.avail_in = static_cast<uInt>(chunk.size());
  // A chunk may need several inflate calls: each fills at most the output buffer, and one chunk
  // may hold the end of one member and the start of the next.
  while (zs.avail_in > 0) {
    if (inflater_->ended) {
      // After a member ends, the same stream is reset to read the next gzip header from the
      // remaining bytes.
      if (inflateReset(&zs) != Z_OK) throw std::bad_alloc();
      inflater_->ended = false;
    }
    zs.next_out = inflater_->out.data();
    zs.avail_out = static_cast<uInt>(inflater_->out.size());
    const int status = inflate(&zs, Z_NO_FLUSH);
    const std::size_t produced = inflater_->out.size() - zs.avail_out;
    // What inflated before a fault goes first, so a reader's error names the place it reached.
    if (produced) emit(std::string_view(reinterpret_cast<const char*>(inflater_->out.data()), produced));
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
      throw GzipDataError(GzipDataError::Kind::corrupt, zs.msg ? zs.msg : "error " + std::to_string(status));
    if (status == Z_STREAM_END) inflater_->ended = true;
    // No output and a buffer error means no progress is possible with this input. The loop stops
    // instead of spinning, and the next chunk continues.
    if (status == Z_BUF_ERROR && produced == 0) break;
  }
}

void MaybeGzipStream::finish() {
  if (encoding_ == Encoding::undecided && !pending_.empty()) {
    encoding_ = Encoding::plain;
    std::string first;
    first.swap(pending_);
    output_(first);
  }
  if (encoding_ != Encoding::gzip) return;
  if (worker_) {
    {
      std::lock_guard lock(worker_->mutex);
      worker_->inputClosed = true;
    }
    worker_->changed.notify_all();
    for (;;) {
      handOnInflated();
      std::unique_lock lock(worker_->mutex);
      if (worker_->done && worker_->pieces.empty()) break;
      worker_->changed.wait(lock, [&] { return worker_->done || !worker_->pieces.empty(); });
    }
    worker_->thread.join();
    // Catches a fault recorded after the loop's last handOnInflated() checked for one.
    if (worker_->error) std::rethrow_exception(worker_->error);
  }
  // Applies to both modes: data that stops inside a member, such as a missing trailer, never
  // reached the end of the stream.
  if (!inflater_->ended) throw GzipDataError(GzipDataError::Kind::truncated, "truncated");
}

}  // namespace netlace
