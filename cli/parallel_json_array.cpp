#include "cli/parallel_json_array.hpp"

#include "netlace/errors.hpp"

#include <algorithm>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cli {

namespace {

bool blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The bits set in a block's mask. Without the POPCNT instruction (not in the x86-64 baseline),
// __builtin_popcountll is a call into libgcc; this is the same count in a few inline operations.
int bitCount(std::uint64_t x) {
#if defined(__POPCNT__)
  return __builtin_popcountll(x);
#else
  x -= (x >> 1) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
#endif
}

}  // namespace

struct ParallelJSONArray::Pool {
  static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

  RunReader read;
  TextConsumer consume;  // when set, texts go to it in run order as soon as they can
  std::size_t maxWaiting;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<std::size_t, std::string>> waiting;  // runs to read, by number
  std::vector<std::string> texts;                            // by run number
  std::vector<char> ready;                                   // by run number: its text is there
  std::size_t delivered = 0;  // texts before this one went to `consume`
  bool delivering = false;    // a worker is handing texts to `consume` (one at a time, in order)
  std::vector<std::string> spare;                            // read runs, kept for their room
  std::size_t handed = 0;
  std::size_t reading = 0;  // runs a worker holds
  std::size_t failedRun = none;
  std::exception_ptr error;  // the fault of run failedRun
  bool closed = false;
  bool stopping = false;
  std::vector<std::thread> threads;

  Pool(RunReader r, unsigned workers) : read(std::move(r)), maxWaiting(2 * std::max(1u, workers)) {
    for (unsigned i = 0; i < std::max(1u, workers); ++i) threads.emplace_back([this] { work(); });
  }
  ~Pool() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    for (auto& t : threads) t.join();
  }

  void work() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopping || closed || !waiting.empty(); });
      if (stopping || waiting.empty()) return;
      auto [number, document] = std::move(waiting.front());
      waiting.pop_front();
      ++reading;
      changed.notify_all();
      lock.unlock();
      std::string text;
      std::exception_ptr fault;
      try {
        text = read(document);
      } catch (...) {
        fault = std::current_exception();
      }
      document.clear();
      lock.lock();
      --reading;
      spare.push_back(std::move(document));
      if (fault) {
        if (number < failedRun) {
          failedRun = number;
          error = fault;
        }
      } else {
        texts[number] = std::move(text);
        ready[number] = 1;
        if (consume && !delivering) deliver(lock);
      }
      changed.notify_all();
    }
  }

  // Hands the texts that follow the last one delivered, in order, up to the first run not read
  // yet or failed; the lock is released while `consume` runs.
  void deliver(std::unique_lock<std::mutex>& lock) {
    delivering = true;
    while (delivered < texts.size() && ready[delivered] && delivered < failedRun) {
      std::string text = std::move(texts[delivered]);
      ++delivered;
      lock.unlock();
      consume(text);
      lock.lock();
    }
    delivering = false;
  }

  // Hands a run over, waiting for room; gives back an empty buffer for the next one.
  std::string hand(std::string document) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return waiting.size() < maxWaiting || error; });
    if (error) throwFirstFault(lock);
    texts.emplace_back();
    ready.push_back(0);
    waiting.emplace_back(handed++, std::move(document));
    changed.notify_all();
    std::string next;
    if (!spare.empty()) {
      next = std::move(spare.back());
      spare.pop_back();
    }
    return next;
  }

  // Waits for every run handed over.
  void drain(std::unique_lock<std::mutex>& lock) {
    changed.wait(lock, [&] { return waiting.empty() && reading == 0 && !delivering; });
  }

  // Once every earlier run is read, the fault of the earliest failed one: what reading the
  // document whole would have met first.
  [[noreturn]] void throwFirstFault(std::unique_lock<std::mutex>& lock) {
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [&](const auto& w) { return w.first > failedRun; }),
                  waiting.end());
    drain(lock);
    std::rethrow_exception(error);
  }

  void finish() {
    std::unique_lock lock(mutex);
    closed = true;
    changed.notify_all();
    drain(lock);
    if (error) std::rethrow_exception(error);
  }
};

unsigned ParallelJSONArray::defaultWorkers() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

ParallelJSONArray::ParallelJSONArray(RunReader read, unsigned workers, std::size_t runBytes)
    : runBytes_(std::max<std::size_t>(runBytes, 1)), pool_(std::make_unique<Pool>(std::move(read), workers)) {}

ParallelJSONArray::~ParallelJSONArray() = default;

void ParallelJSONArray::refuse(const char* reason) {
  pool_->finish();  // a fault in a run before this point is what reading it whole meets first
  throw netlace::ResponseDecodingError(std::string("invalid JSON (") + reason + ")");
}

void ParallelJSONArray::cut(bool last) {
  // Commas with nothing before them ("[,1]", "[1,,2]") or after them ("[1,]").
  if ((cutBefore_ || !last) && !runHasContent()) refuse("syntax error");
  run_ += ']';
  run_ = pool_->hand(std::move(run_));
  run_ += '[';
  cutBefore_ = !last;
}

void ParallelJSONArray::write(std::string_view chunk) {
  if (phase_ == Phase::whole) {
    run_.append(chunk);
    return;
  }
  if (phase_ == Phase::dropping) return;
  scan(chunk);
}

void ParallelJSONArray::scan(std::string_view chunk) {
  const char* p = chunk.data();
  const char* const end = p + chunk.size();
  if (phase_ == Phase::start) {
    while (p < end && blank(*p)) ++p;
    if (p == end) {
      run_.append(chunk);  // blanks so far; the document may still be anything
      return;
    }
    if (*p != '[') {
      // Not an array: read whole, as it is, for the reader's own verdict.
      phase_ = Phase::whole;
      run_.append(chunk);
      return;
    }
    run_ = "[";
    depth_ = 1;
    phase_ = Phase::inArray;
    ++p;
  }
  if (phase_ == Phase::after) return requireBlanks(p, end);

  const char* copied = p;  // bytes from here on are not in run_ yet
  // A bracket or comma outside strings; false once the array has ended (or a misplaced brace was
  // handed on), when the rest of the chunk needs no more scanning.
  auto structural = [&](const char* at) {
    const char c = *at;
    if (c == '{' || c == '[') {
      ++depth_;
    } else if (c == ',') {
      if (depth_ == 1 && run_.size() + static_cast<std::size_t>(at - copied) >= runBytes_) {
        run_.append(copied, at);
        cut(false);
        copied = at + 1;
      }
    } else if (depth_ > 1) {
      --depth_;
    } else if (c == '}') {
      // A misplaced brace: the run up to it goes to a reader, which refuses it where reading the
      // whole would (at the brace, or at a fault before it); the rest is not read.
      run_.append(copied, at + 1);
      run_ = pool_->hand(std::move(run_));
      phase_ = Phase::dropping;
      return false;
    } else {
      run_.append(copied, at);
      depth_ = 0;
      cut(true);
      run_.clear();
      phase_ = Phase::after;
      requireBlanks(at + 1, end);
      return false;
    }
    return true;
  };

#if defined(__SSE2__)
  // Whole blocks of 64 bytes at a time: masks of the quotes, backslashes, opening and closing
  // brackets and commas; the bytes inside strings are those after an odd number of unescaped
  // quotes (a prefix xor).
  while (end - p >= 64) {
    std::uint64_t quotes = 0, backslashes = 0, opens = 0, closes = 0, commas = 0;
    for (int part = 0; part < 4; ++part) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
      const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(0x20));  // '[' -> '{', ']' -> '}'
      const int shift = 16 * part;
      auto mask = [&](__m128i equal) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(equal))) << shift;
      };
      opens |= mask(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')));
      closes |= mask(_mm_cmpeq_epi8(folded, _mm_set1_epi8('}')));
      commas |= mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')));
      quotes |= mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')));
      backslashes |= mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
    }
    // Escaped bytes: the one after each run of backslashes of odd length (counting a run that goes
    // on from the block before), without a loop over the backslashes.
    constexpr std::uint64_t evenBits = 0x5555555555555555ULL;
    const std::uint64_t carried = escapePending_ ? 1 : 0;
    backslashes &= ~carried;  // an escaped backslash escapes nothing
    const std::uint64_t followsBackslash = (backslashes << 1) | carried;
    const std::uint64_t oddStarts = backslashes & ~evenBits & ~followsBackslash;
    std::uint64_t startsOnEven;
    escapePending_ = __builtin_add_overflow(oddStarts, backslashes, &startsOnEven);
    const std::uint64_t escaped = ((evenBits ^ (startsOnEven << 1)) & followsBackslash) | carried;
    std::uint64_t inside = quotes & ~escaped;
    inside ^= inside << 1;
    inside ^= inside << 2;
    inside ^= inside << 4;
    inside ^= inside << 8;
    inside ^= inside << 16;
    inside ^= inside << 32;
    if (inString_) inside = ~inside;
    inString_ = (inside >> 63) != 0;
    const std::uint64_t outside = ~inside & ~escaped;
    opens &= outside;
    closes &= outside;
    commas &= outside;
    // Most blocks need only the depth: no comma of theirs can end a run (the run is not full yet)
    // and the depth stays above 0 (no closing bracket can end the array or be misplaced).
    const bool runFull = run_.size() + static_cast<std::size_t>(p + 64 - copied) >= runBytes_;
    const int closing = bitCount(closes);
    if ((!runFull || !commas) && depth_ > closing) {
      depth_ += bitCount(opens) - closing;
    } else {
      for (std::uint64_t found = opens | closes | commas; found; found &= found - 1)
        if (!structural(p + __builtin_ctzll(found))) return;
    }
    p += 64;
  }
#endif
  // The rest, a byte at a time (the same rules).
  while (p < end) {
    if (escapePending_) {
      escapePending_ = false;
      ++p;
      continue;
    }
    const char c = *p;
    if (c == '\\') {
      escapePending_ = true;
    } else if (c == '"') {
      inString_ = !inString_;
    } else if (!inString_ && (c == '{' || c == '[' || c == '}' || c == ']' || c == ',')) {
      if (!structural(p)) return;
    }
    ++p;
  }
  run_.append(copied, end);
}

void ParallelJSONArray::requireBlanks(const char* p, const char* end) {
  for (; p < end; ++p)
    if (!blank(*p)) refuse("extra data after the document");
}

bool ParallelJSONArray::runHasContent() const {
  return std::find_if(run_.begin() + 1, run_.end(), [](char c) { return !blank(c); }) != run_.end();
}

void ParallelJSONArray::finish() {
  switch (phase_) {
    case Phase::start:
    case Phase::whole:
    case Phase::inArray:
      // Empty, blank, not an array, or an array cut short: what is left goes as it is, and its
      // reader gives the verdict reading the whole would (after any fault of an earlier run).
      pool_->hand(std::move(run_));
      run_.clear();
      break;
    case Phase::after:
      break;
    case Phase::dropping:
      refuse("syntax error");  // not reached: the reader refused the run handed over
  }
  pool_->finish();
}

std::vector<std::string> ParallelJSONArray::takeTexts() {
  auto& texts = pool_->texts;
  texts.erase(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(pool_->delivered));
  return std::move(texts);
}

void ParallelJSONArray::setTextConsumer(TextConsumer consume) { pool_->consume = std::move(consume); }

}  // namespace cli
