#include "cli/parallel_json_array.hpp"

#include "netlace/errors.hpp"

#include <algorithm>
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

// The first '"' or '\\' in [p, end), or end.
const char* quoteOrBackslash(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash))));
    if (mask) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p < end && *p != '"' && *p != '\\') ++p;
  return p;
}

}  // namespace

struct ParallelJSONArray::Pool {
  static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

  RunReader read;
  std::size_t maxWaiting;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<std::size_t, std::string>> waiting;  // runs to read, by number
  std::vector<std::string> texts;                            // by run number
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
      }
      changed.notify_all();
    }
  }

  // Hands a run over, waiting for room; gives back an empty buffer for the next one.
  std::string hand(std::string document) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return waiting.size() < maxWaiting || error; });
    if (error) throwFirstFault(lock);
    texts.emplace_back();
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
    changed.wait(lock, [&] { return waiting.empty() && reading == 0; });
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
  if (!elementSeen_ && (cutBefore_ || !last)) refuse("syntax error");
  run_ += ']';
  run_ = pool_->hand(std::move(run_));
  run_ += '[';
  elementSeen_ = false;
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
  if (phase_ == Phase::after) {
    for (; p < end; ++p)
      if (!blank(*p)) refuse("extra data after the document");
    return;
  }
  const char* copied = p;  // bytes from here on are not in run_ yet
  while (p < end) {
    if (inString_) {
      if (escapePending_) {
        escapePending_ = false;
        ++p;
        continue;
      }
      p = quoteOrBackslash(p, end);
      if (p == end) break;
      if (*p == '\\') {
        if (++p == end) escapePending_ = true;
        else ++p;
        continue;
      }
      inString_ = false;
      ++p;
      continue;
    }
    const char c = *p;
    switch (c) {
      case '"':
        inString_ = true;
        elementSeen_ = true;
        break;
      case '{':
      case '[':
        ++depth_;
        elementSeen_ = true;
        break;
      case '}':
      case ']':
        if (depth_ == 1) {
          if (c != ']') {
            // A misplaced brace: the run up to it goes to a reader, which refuses it where reading
            // the whole would (at the brace, or at a fault before it); the rest is not read.
            run_.append(copied, p + 1);
            run_ = pool_->hand(std::move(run_));
            phase_ = Phase::dropping;
            return;
          }
          run_.append(copied, p);
          depth_ = 0;
          cut(true);
          run_.clear();
          phase_ = Phase::after;
          for (++p; p < end; ++p)
            if (!blank(*p)) refuse("extra data after the document");
          return;
        }
        --depth_;
        break;
      case ',':
        if (depth_ == 1 && run_.size() + static_cast<std::size_t>(p - copied) >= runBytes_) {
          run_.append(copied, p);
          cut(false);
          copied = p + 1;
        }
        break;
      default:
        if (!blank(c)) elementSeen_ = true;
        break;
    }
    ++p;
  }
  run_.append(copied, end);
}

void ParallelJSONArray::finish() {
  switch (phase_) {
    case Phase::start:
    case Phase::whole:
      // Empty, blank or not an array: one run of the body as it came, read as the whole would be.
      pool_->hand(std::move(run_));
      run_.clear();
      break;
    case Phase::inArray:
      // Cut short: the rest goes as it is, and its reader finds the document incomplete (after any
      // fault of an earlier run, as reading it whole would).
      pool_->hand(std::move(run_));
      run_.clear();
      break;
    case Phase::after:
      break;
    case Phase::dropping:
      pool_->finish();
      refuse("syntax error");  // not reached: the reader refused the run handed over
  }
  pool_->finish();
}

std::vector<std::string> ParallelJSONArray::takeTexts() { return std::move(pool_->texts); }

}  // namespace cli
