#pragma once
// A JSON array read on several threads at once. The bytes are cut, as they arrive, into runs of
// whole elements (about `runBytes` each, only at the commas between top-level elements); each run
// is read on a worker thread as an array of its own ("[" + elements + "]") and gives a text; the
// texts come out in the order of the runs. The cutting follows strings and nesting, so a cut never
// falls inside an element, and it checks what lies between the runs (the brackets, the commas, the
// end): a document is refused exactly when reading it whole would refuse it. A body whose top
// level is not an array (a provider's error object) is read whole, as one run, as it is.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

class ParallelJSONArray {
 public:
  // Reads one run: a whole JSON document (an array, unless the body is not one). Runs on a worker
  // thread; what it throws fails the whole array.
  using RunReader = std::function<std::string(std::string_view document)>;
  // Takes the runs' texts in order, on a worker thread (one call at a time), as soon as each one
  // and every one before it are read; it may leave the text empty or keep it.
  using TextConsumer = std::function<void(std::string& text)>;

  explicit ParallelJSONArray(RunReader read, unsigned workers = defaultWorkers(),
                             std::size_t runBytes = 256 * 1024);
  ~ParallelJSONArray();  // stops the workers; what was not read yet is dropped
  ParallelJSONArray(const ParallelJSONArray&) = delete;
  ParallelJSONArray& operator=(const ParallelJSONArray&) = delete;

  // Takes the next bytes. Throws netlace::ResponseDecodingError for bytes that cannot continue the
  // array, or what a worker threw (the fault of the earliest run).
  void write(std::string_view chunk);
  // The end of the body: waits for the workers and throws as write() does (an incomplete or empty
  // document goes to a reader as it is, for the reader's own verdict).
  void finish();
  // The runs' texts, in order (after finish()); without those a consumer took.
  std::vector<std::string> takeTexts();
  // Before the first write(): texts go to `consume` as they are read. A run's fault stops the
  // delivery there, so `consume` sees a prefix of what takeTexts() would give.
  void setTextConsumer(TextConsumer consume);

  // One worker per core, at most four.
  static unsigned defaultWorkers();

 private:
  struct Pool;
  void scan(std::string_view chunk);
  void cut(bool last);
  void requireBlanks(const char* p, const char* end);
  bool runHasContent() const;
  [[noreturn]] void refuse(const char* reason);

  std::size_t runBytes_;
  enum class Phase { start, inArray, after, whole, dropping };
  Phase phase_ = Phase::start;
  int depth_ = 0;                // 1 inside the top-level array
  bool inString_ = false;
  bool escapePending_ = false;   // the next byte is escaped
  bool cutBefore_ = false;       // the run being filled follows a cut comma
  std::string run_;              // the run being filled
  std::unique_ptr<Pool> pool_;
};

}  // namespace cli
