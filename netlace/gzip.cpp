#include "netlace/gzip.hpp"

#include <zlib.h>

#include <new>
#include <vector>

namespace netlace {

struct MaybeGzipStream::Inflater {
  z_stream stream{};
  bool ended = false;  // the last member ended; more bytes start a new one
  std::vector<unsigned char> out = std::vector<unsigned char>(256 * 1024);

  Inflater() {
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~Inflater() { inflateEnd(&stream); }
};

MaybeGzipStream::MaybeGzipStream(Output output) : output_(std::move(output)) {}

MaybeGzipStream::~MaybeGzipStream() = default;

void MaybeGzipStream::write(std::string_view chunk) {
  if (encoding_ == Encoding::undecided) {
    pending_.append(chunk);
    if (pending_.size() < 2) return;
    if (static_cast<unsigned char>(pending_[0]) == 0x1f && static_cast<unsigned char>(pending_[1]) == 0x8b) {
      encoding_ = Encoding::gzip;
      inflater_ = std::make_unique<Inflater>();
    } else {
      encoding_ = Encoding::plain;
    }
    std::string first;
    first.swap(pending_);
    return write(first);
  }
  if (encoding_ == Encoding::gzip) return inflateChunk(chunk);
  if (!chunk.empty()) output_(chunk);
}

void MaybeGzipStream::inflateChunk(std::string_view chunk) {
  z_stream& zs = inflater_->stream;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
  zs.avail_in = static_cast<uInt>(chunk.size());
  while (zs.avail_in > 0) {
    if (inflater_->ended) {
      if (inflateReset(&zs) != Z_OK) throw std::bad_alloc();
      inflater_->ended = false;
    }
    zs.next_out = inflater_->out.data();
    zs.avail_out = static_cast<uInt>(inflater_->out.size());
    const int status = inflate(&zs, Z_NO_FLUSH);
    const std::size_t produced = inflater_->out.size() - zs.avail_out;
    // What inflated before a fault goes first, so a reader's error names the place it reached.
    if (produced) output_(std::string_view(reinterpret_cast<const char*>(inflater_->out.data()), produced));
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
      throw GzipDataError(GzipDataError::Kind::corrupt, zs.msg ? zs.msg : "error " + std::to_string(status));
    if (status == Z_STREAM_END) inflater_->ended = true;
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
  if (encoding_ == Encoding::gzip && !inflater_->ended) throw GzipDataError(GzipDataError::Kind::truncated, "truncated");
}

}  // namespace netlace
