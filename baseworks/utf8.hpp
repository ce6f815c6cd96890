#pragma once
// UTF-8 checks and repair. Providers send Latin-1 bytes inside otherwise UTF-8 answers; rather than
// refusing a whole answer for one byte, readers replace each ill-formed sequence by U+FFFD (one per
// maximal subpart, as the Unicode standard recommends), so nothing else is lost and everything the
// kit hands on is valid UTF-8. Hand-written: no packaged library here repairs in a stream.

#include <cstddef>
#include <string>
#include <string_view>

namespace baseworks {

inline constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

bool isValidUTF8(std::string_view text) noexcept;

// The text with every ill-formed sequence replaced by U+FFFD.
std::string repairedUTF8(std::string_view text);

// Repairs `text` in place; returns whether anything was replaced. Valid text is left untouched
// without a copy.
bool repairUTF8(std::string& text);

// The same for a text that arrives in pieces: a sequence cut between two pieces is joined, not
// replaced. Feed each piece, then finish() (a sequence still open at the end is replaced).
class UTF8Repairer {
 public:
  // Appends the repaired form of `chunk` (less any sequence left open at its end) to `out`.
  void feed(std::string_view chunk, std::string& out);
  void finish(std::string& out);
  // Whether any sequence was replaced so far.
  bool repaired() const noexcept { return repaired_; }

 private:
  char pending_[4] = {};
  std::size_t pendingSize_ = 0;
  bool repaired_ = false;
};

}  // namespace baseworks
