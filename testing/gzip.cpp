/*
 * Compresses a buffer into one gzip-wrapped deflate stream in a single call, and throws if zlib
 * setup fails or the stream does not finish.
 */
#include "testing/gzip.hpp"

#include <zlib.h>

#include <stdexcept>

namespace testing_support {

std::string gzipped(std::string_view data) {
  z_stream zs{};
  // 16 + MAX_WBITS tells zlib to write a gzip header and trailer instead of a zlib wrapper.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // deflateBound gives a worst-case size, and 64 bytes are added as margin, so a single Z_FINISH
  // call can complete the stream.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&zs, Z_FINISH);
  // deflateEnd runs before the status check, so the stream's memory is released even when deflate
  // fails.
  deflateEnd(&zs);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  // Trims the buffer to the bytes actually written.
  out.resize(zs.total_out);
  return out;
}

}  // namespace testing_support
