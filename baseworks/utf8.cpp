#include "baseworks/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace baseworks {

namespace {

enum class Step { valid, invalid, incomplete };

// Looks at the sequence that starts at p (n > 0 bytes available). For a valid sequence `length` is
// its size; for an invalid one, the size of its maximal subpart (at least 1); for one cut by the end
// of the input, the bytes available.
Step classify(const unsigned char* p, std::size_t n, std::size_t& length) {
  const unsigned char b = p[0];
  if (b < 0x80) {
    length = 1;
    return Step::valid;
  }
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    need = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    length = 1;
    return Step::invalid;
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= n) {
      length = i;
      return Step::incomplete;
    }
    const unsigned char c = p[i];
    const bool ok = i == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    if (!ok) {
      length = i;
      return Step::invalid;
    }
  }
  length = need;
  return Step::valid;
}

// The size of the longest valid prefix, stopping at the first invalid or cut sequence.
std::size_t validPrefix(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time: answers are mostly ASCII.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    if (classify(p + i, n - i, length) != Step::valid) return i;
    i += length;
  }
  return n;
}

// Appends the repaired form of text to out; returns how many bytes at the end form a sequence cut by
// the end (not appended) when `keepOpenTail`, else replaces those too.
std::size_t appendRepaired(std::string_view text, std::string& out, bool keepOpenTail, bool& repaired) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t good = validPrefix(text.substr(i));
    out.append(text.data() + i, good);
    i += good;
    if (i >= n) break;
    std::size_t length = 0;
    const Step step = classify(p + i, n - i, length);
    if (step == Step::incomplete && keepOpenTail) return n - i;
    out.append(replacementCharacter);
    repaired = true;
    i += length;
  }
  return 0;
}

}  // namespace

bool isValidUTF8(std::string_view text) noexcept { return validPrefix(text) == text.size(); }

std::string repairedUTF8(std::string_view text) {
  std::string out;
  if (validPrefix(text) == text.size()) return std::string(text);
  out.reserve(text.size() + 16);
  bool repaired = false;
  appendRepaired(text, out, false, repaired);
  return out;
}

bool repairUTF8(std::string& text) {
  const std::size_t good = validPrefix(text);
  if (good == text.size()) return false;
  std::string out;
  out.reserve(text.size() + 16);
  out.append(text, 0, good);
  bool repaired = false;
  appendRepaired(std::string_view(text).substr(good), out, false, repaired);
  text.swap(out);
  return true;
}

void UTF8Repairer::feed(std::string_view chunk, std::string& out) {
  if (pendingSize_ > 0) {
    // Complete the sequence left open by the previous piece, byte by byte.
    while (pendingSize_ < 4 && !chunk.empty()) {
      pending_[pendingSize_++] = chunk.front();
      chunk.remove_prefix(1);
      std::size_t length = 0;
      const Step step = classify(reinterpret_cast<const unsigned char*>(pending_), pendingSize_, length);
      if (step == Step::incomplete) continue;
      if (step == Step::valid) {
        out.append(pending_, length);
      } else {
        out.append(replacementCharacter);
        repaired_ = true;
        // The bytes after the maximal subpart start afresh.
        std::string rest(pending_ + length, pendingSize_ - length);
        pendingSize_ = 0;
        std::string restOut;
        const std::size_t open = appendRepaired(rest, restOut, true, repaired_);
        out.append(restOut);
        if (open > 0) {
          std::memcpy(pending_, rest.data() + rest.size() - open, open);
          pendingSize_ = open;
          continue;
        }
      }
      pendingSize_ = 0;
      break;
    }
    if (pendingSize_ > 0) return;  // the piece ended still inside the sequence
  }
  const std::size_t open = appendRepaired(chunk, out, true, repaired_);
  if (open > 0) {
    std::memcpy(pending_, chunk.data() + chunk.size() - open, open);
    pendingSize_ = open;
  }
}

void UTF8Repairer::finish(std::string& out) {
  if (pendingSize_ == 0) return;
  appendRepaired(std::string_view(pending_, pendingSize_), out, false, repaired_);
  pendingSize_ = 0;
}

}  // namespace baseworks
