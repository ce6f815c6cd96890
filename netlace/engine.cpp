#include "netlace/engine.hpp"

#include "baseworks/text.hpp"

#include "netlace/disk_cache.hpp"

#include <boost/json.hpp>
#include <boost/url.hpp>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace netlace {

namespace {

using Steady = std::chrono::steady_clock;

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}


// The credential values a request carries (query, credential headers, top-level JSON body fields,
// the secrets it declares), as sent and percent-decoded: texts that leave the library are masked
// with them. The body that readers parse is never touched.
std::vector<std::string> credentialValues(const PreparedRequest& r) {
  std::vector<std::string> out(r.secrets.begin(), r.secrets.end());
  auto add = [&](std::string_view v) {
    if (!v.empty()) out.emplace_back(v);
  };
  // Boost.URL 1.81 walks past the end of an empty query that a fragment follows ("p?#x").
  if (auto parsed = boost::urls::parse_uri(r.url); parsed && !parsed->encoded_query().empty()) {
    for (auto param : parsed->encoded_params()) {
      if (!param.has_value || !isCredentialFieldName(param.key.decode())) continue;
      add(param.value);
      add(param.value.decode());
    }
  }
  for (const auto& [name, value] : r.headers) {
    if (!isCredentialHeaderName(name)) continue;
    add(value);
    if (auto space = value.find(' '); space != std::string::npos) add(std::string_view(value).substr(space + 1));
  }
  if (r.form) {
    for (const auto& part : *r.form)
      if (const auto* held = part.content.heldBytes(); held && held->size() <= 4096 && isCredentialFieldName(part.name)) add(*held);
  }
  if (!r.body.empty() && (r.body.front() == '{')) {
    boost::system::error_code ec;
    auto body = boost::json::parse(r.body, ec);
    if (!ec && body.is_object())
      for (const auto& field : body.as_object())
        if (field.value().is_string() && isCredentialFieldName(field.key())) add(field.value().as_string());
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// POST and PATCH may have been acted on once the server has the whole request.
bool isIdempotent(NetworkMethod method) { return method != NetworkMethod::POST && method != NetworkMethod::PATCH; }

struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> originOf(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return std::nullopt;
  Origin o{std::string(parsed->scheme()), std::string(parsed->encoded_host()), std::string(parsed->port())};
  for (auto& c : o.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& c : o.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (o.port.empty()) o.port = o.scheme == "https" ? "443" : "80";
  return o;
}


// One thread for the disk cache's slow work: replaying a stored body into a reader (a 100 MB guide
// is seconds of parsing) and committing a new entry (fsync). Not the transfer thread, which would
// stall every other exchange meanwhile, and not Queue::global(), whose few threads may all be
// blocked in calls waiting for these very answers.
class DiskWorker {
 public:
  DiskWorker() : thread_([this] { run(); }) {}
  ~DiskWorker() { stop(); }

  // After stop(), work runs on the caller's thread.
  void post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      if (!stopped_) {
        jobs_.push_back(std::move(work));
        wake_.notify_one();
        return;
      }
    }
    work();
  }

  // Runs what is queued, then ends the thread.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      stopping_ = true;
      wake_.notify_one();
    }
    thread_.join();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) {
          stopped_ = true;
          return;
        }
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false, stopped_ = false;
  std::thread thread_;
};

// A name or file name placed in a part's Content-Disposition line: a double quote, carriage return
// or line feed would end the value or the line, so each is sent as "_".
std::string headerSafe(std::string text) {
  for (auto& c : text)
    if (c == '"' || c == '\r' || c == '\n') c = '_';
  return text;
}

// A content type may quote its parameters; only a line break could end its header line.
std::string oneLine(std::string text) {
  for (auto& c : text)
    if (c == '\r' || c == '\n') c = '_';
  return text;
}

bool formCanBeSentAgain(const PreparedRequest& r) {
  if (!r.form) return true;
  return std::all_of(r.form->begin(), r.form->end(), [](const FormPart& p) { return p.content.canRestart(); });
}

}  // namespace

struct Exchange;

// One form part being sent: libcurl pulls its bytes through onPartRead and rewinds it through
// onPartSeek (a retry on a fresh connection); the reader is opened on the first read.
struct PartStream {
  Exchange* exchange;
  const FormPart* part;  // in the exchange's request, which outlives the transfer
  std::optional<PartReader> reader;
  std::uint64_t offset = 0;
};

struct Exchange {
  PreparedRequest request;
  std::function<void(ExchangeOutcome)> done;
  bool skipCache = false;
  std::string cacheKey;
  std::string displayURL;
  std::shared_ptr<const std::vector<std::string>> credentials;  // masked out of what errors show
  int retriesUsed = 0;
  int redirects = 0;
  bool requestSent = false;  // of the last attempt
  // The disk cache this exchange uses (held so that its readers and writers outlive nothing), the
  // stored entry being revalidated, and the entry being written while the answer streams.
  std::shared_ptr<DiskCache> disk;
  std::optional<DiskCache::Reader> stored;

  // One attempt's state.
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  int status = 0;
  Headers headers;
  std::string buffer;
  std::shared_ptr<BodySink> sink;
  bool routed = false;  // whether the body destination for this attempt is chosen
  bool teeToCache = false;
  std::optional<DiskCache::Writer> writer;
  std::size_t decodedBytes = 0;
  bool tooLarge = false;
  std::exception_ptr sinkError;
  // The form being sent: libcurl's structure and the parts' streams it reads from.
  curl_mime* mime = nullptr;
  std::vector<std::unique_ptr<PartStream>> partStreams;
  // A form part that could not be read, or a progress callback that threw: ends the exchange as is.
  std::exception_ptr bodyError;
  std::uint64_t progressSent = 0, progressTotal = 0;
  bool progressReported = false;

  // Starts copying a 2xx answer to disk when this exchange may keep it there.
  void openWriter() {
    if (disk && !writer && mayStoreResponse(status, headers)) writer.emplace(disk->begin(cacheKey, status, headers));
  }

  void resetAttempt() {
    status = 0;
    headers.clear();
    buffer.clear();
    sink.reset();
    routed = false;
    teeToCache = false;
    writer.reset();  // an attempt that does not complete leaves nothing on disk
    decodedBytes = 0;
    tooLarge = false;
    sinkError = nullptr;
    bodyError = nullptr;
    progressSent = progressTotal = 0;
    progressReported = false;
  }
};

struct Engine::Impl {
  SessionOptions options;
  ResponseCache& cache;
  std::function<std::chrono::system_clock::time_point()> now;

  CURLM* multi = nullptr;
  std::thread thread;
  std::mutex mutex;
  std::vector<std::function<void()>> inbox;
  bool stopping = false;
  std::multimap<Steady::time_point, std::function<void()>> timers;
  std::vector<CURL*> idleHandles;
  std::map<CURL*, std::shared_ptr<Exchange>> active;
  std::vector<std::shared_ptr<Exchange>> waiting;  // held by timers
  std::mt19937_64 random{std::random_device{}()};
  std::shared_ptr<DiskCache> disk;  // used on the transfer thread only
  std::atomic<bool> refresh{false};
  DiskWorker diskWorker;

  Impl(const SessionOptions& o, ResponseCache& c, std::function<std::chrono::system_clock::time_point()> n)
      : options(o), cache(c), now(std::move(n)) {
    initCurlOnce();
    multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 64L);
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(options.maxConnectionsPerHost));
    thread = std::thread([this] { run(); });
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    thread.join();
    // Queued replays and commits finish; those that would go back to the network are cancelled.
    diskWorker.stop();
    for (auto& [easy, ex] : active) {
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
      if (ex->headerList) curl_slist_free_all(ex->headerList);
      if (ex->mime) curl_mime_free(ex->mime);
    }
    for (CURL* e : idleHandles) curl_easy_cleanup(e);
    curl_multi_cleanup(multi);
  }

  void post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex);
      inbox.push_back(std::move(work));
    }
    curl_multi_wakeup(multi);
  }

  void after(Steady::time_point when, std::function<void()> work) { timers.emplace(when, std::move(work)); }

  void run() {
    for (;;) {
      std::vector<std::function<void()>> work;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        work.swap(inbox);
      }
      for (auto& w : work) w();
      auto t = Steady::now();
      while (!timers.empty() && timers.begin()->first <= t) {
        auto w = std::move(timers.begin()->second);
        timers.erase(timers.begin());
        w();
      }
      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) attemptFinished(msg->easy_handle, msg->data.result);
      }
      long curlWait = -1;
      curl_multi_timeout(multi, &curlWait);
      long wait = curlWait < 0 ? 1000 : curlWait;
      if (!timers.empty()) {
        auto untilTimer = std::chrono::ceil<std::chrono::milliseconds>(timers.begin()->first - Steady::now()).count();
        wait = std::min<long>(wait, std::max<long>(0, untilTimer));
      }
      {
        std::lock_guard lock(mutex);
        if (!inbox.empty() || stopping) wait = 0;
      }
      if (wait > 0) curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait), nullptr);
    }
    // Anything still pending is told it was cancelled.
    for (auto& [e, ex] : active) cancelled(ex);
    for (auto& ex : waiting) cancelled(ex);
    waiting.clear();
  }

  static void cancelled(const std::shared_ptr<Exchange>& ex) {
    ExchangeOutcome o;
    o.error = std::make_exception_ptr(TransportError(TransportError::Kind::cancelled, 0, "the session was closed"));
    o.url = ex->displayURL;
    ex->done(std::move(o));
  }

  // From the disk thread: the stored answer could not be used, ask the server.
  void toNetwork(std::shared_ptr<Exchange> ex) {
    {
      std::lock_guard lock(mutex);
      if (!stopping) {
        inbox.push_back([this, ex] { schedule(ex); });
        ex = nullptr;
      }
    }
    if (ex) return cancelled(ex);
    curl_multi_wakeup(multi);
  }

  std::chrono::system_clock::time_point expiryFor(const PreparedRequest& r) {
    return now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                       std::chrono::duration<double>(r.cacheLifetime.value_or(0)));
  }

  // ---- exchange steps ----

  void start(std::shared_ptr<Exchange> ex) {
    // The key holds the whole body: build it only for requests that use the cache (uploads are large).
    if (ex->request.cacheLifetime) ex->cacheKey = ex->request.cacheKey();
    ex->displayURL = redactedURL(ex->request.url, *ex->credentials);
    const bool cached = ex->request.cacheLifetime && *ex->request.cacheLifetime > 0;
    const bool revalidate = refresh || ex->request.revalidateCache;
    if (cached && !ex->skipCache && !revalidate) {
      if (auto hit = cache.lookup(ex->cacheKey, now())) {
        deliverCached(ex, std::move(*hit));
        return;
      }
    }
    if (cached && disk && ex->request.mayStoreOnDisk) {
      ex->disk = disk;
      if (!ex->skipCache) {
        if (auto entry = disk->lookup(ex->cacheKey)) {
          if (entry->info().isFresh(now()) && !revalidate) {
            auto reader = std::make_shared<DiskCache::Reader>(std::move(*entry));
            diskWorker.post([this, ex, reader] { replayStored(ex, *reader, {}, reader->info().expiry); });
            return;
          }
          // Stale, or asked to check: the server says whether the stored body still holds.
          for (auto& [name, value] : revalidationHeaders(entry->info())) ex->request.headers[name] = value;
          ex->stored = std::move(entry);
        }
      }
    }
    schedule(std::move(ex));
  }

  // On the disk thread: a stored answer handed to the reader as if it had just arrived. A body that
  // turns out damaged, or that the reader refuses, is dropped and the server asked instead.
  void replayStored(const std::shared_ptr<Exchange>& ex, DiskCache::Reader& reader, const Headers& newer,
                    std::chrono::system_clock::time_point expiry) {
    ExchangeOutcome o;
    o.statusCode = reader.info().statusCode;
    o.headers = reader.info().headers;
    for (const auto& [name, value] : storedResponseHeaders(newer)) o.headers[name] = value;
    o.url = ex->displayURL;
    o.fromCache = true;
    o.secrets = ex->credentials;
    bool ok = false;
    if (ex->request.sinkFactory) {
      try {
        o.sink = ex->request.sinkFactory();
        ok = reader.replay([&](std::string_view chunk) { o.sink->write(chunk); });
        if (ok) o.sink->finish();
      } catch (...) {
        ok = false;
      }
    } else if (auto body = reader.readAll()) {
      o.body = std::move(*body);
      // Small answers also go to memory, so the next use does not read the file again.
      if (o.body.size() <= options_cacheTeeLimit) cache.store(ex->cacheKey, CachedResponse{o.statusCode, o.headers, o.body}, expiry);
      ok = true;
    }
    if (!ok) {
      // Whatever the reader built from it is discarded; the next answer is fetched whole.
      ex->stored.reset();
      for (const auto& [name, value] : revalidationHeaders(reader.info())) ex->request.headers.erase(name);
      return toNetwork(ex);
    }
    ex->done(std::move(o));
  }

  void deliverCached(const std::shared_ptr<Exchange>& ex, CachedResponse hit) {
    ExchangeOutcome o;
    o.statusCode = hit.statusCode;
    o.headers = std::move(hit.headers);
    o.url = ex->displayURL;
    o.fromCache = true;
    if (ex->request.sinkFactory) {
      try {
        o.sink = ex->request.sinkFactory();
        o.sink->write(hit.body);
        o.sink->finish();
      } catch (...) {
        o.error = std::current_exception();
      }
    } else {
      o.body = std::move(hit.body);
    }
    ex->done(std::move(o));
  }

  void schedule(std::shared_ptr<Exchange> ex) {
    if (const auto& limiter = ex->request.rateLimiter.limiter()) {
      auto t = Steady::now();
      auto slot = limiter->reserve(t);
      if (slot > t) {
        hold(ex, slot, [this, ex] { begin(ex); });
        return;
      }
    }
    begin(std::move(ex));
  }

  void hold(const std::shared_ptr<Exchange>& ex, Steady::time_point when, std::function<void()> then) {
    waiting.push_back(ex);
    after(when, [this, ex, then = std::move(then)] {
      waiting.erase(std::find(waiting.begin(), waiting.end(), ex));
      then();
    });
  }

  CURL* takeHandle() {
    if (!idleHandles.empty()) {
      CURL* e = idleHandles.back();
      idleHandles.pop_back();
      curl_easy_reset(e);
      return e;
    }
    return curl_easy_init();
  }

  void releaseHandle(Exchange& ex) {
    curl_multi_remove_handle(multi, ex.easy);
    if (idleHandles.size() < 64) {
      idleHandles.push_back(ex.easy);
    } else {
      curl_easy_cleanup(ex.easy);
    }
    ex.easy = nullptr;
    if (ex.headerList) curl_slist_free_all(ex.headerList);
    ex.headerList = nullptr;
    if (ex.mime) curl_mime_free(ex.mime);
    ex.mime = nullptr;
    ex.partStreams.clear();
  }

  void begin(const std::shared_ptr<Exchange>& ex) {
    ex->resetAttempt();
    CURL* e = takeHandle();
    if (!e) {
      fail(ex, TransportError(TransportError::Kind::other, 0, "could not create a transfer for " + ex->displayURL));
      return;
    }
    ex->easy = e;
    const PreparedRequest& r = ex->request;
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, ex.get());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_USERAGENT, options.userAgent.c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout * 1000));
    double timeout = r.timeoutLimit.value_or(r.sinkFactory ? options.streamedTimeout : options.defaultTimeout);
    // A form is sent at the pace of the uplink (gigabytes from a phone): only a stall ends it, unless
    // the request sets its own deadline.
    if (r.form && !r.timeoutLimit) {
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 0L);
    } else {
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(timeout * 1000)));
    }
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>(std::ceil(std::min(options.lowSpeedWindow, timeout)))));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, ex.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, ex.get());

    switch (r.method) {
      case NetworkMethod::GET: curl_easy_setopt(e, CURLOPT_HTTPGET, 1L); break;
      case NetworkMethod::HEAD: curl_easy_setopt(e, CURLOPT_NOBODY, 1L); break;
      case NetworkMethod::POST: curl_easy_setopt(e, CURLOPT_POST, 1L); break;
      default: curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, std::string(methodName(r.method)).c_str()); break;
    }
    if (r.form) {
      if (!attachForm(*ex)) {
        releaseHandle(*ex);
        fail(ex, TransportError(TransportError::Kind::other, 0, "could not build the form for " + ex->displayURL));
        return;
      }
    } else if (!r.body.empty() || r.method == NetworkMethod::POST || r.method == NetworkMethod::PUT ||
               r.method == NetworkMethod::PATCH) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
    }
    curl_slist* list = nullptr;
    // libcurl drops "Name:" with nothing after it; "Name;" is its form for a header sent empty.
    for (const auto& [k, v] : r.headers) {
      // libcurl writes a form's Content-Type itself, with the boundary it chose.
      if (r.form && baseworks::equalsIgnoringASCIICase(k, "Content-Type")) continue;
      list = curl_slist_append(list, (v.empty() ? k + ";" : k + ": " + v).c_str());
    }
    if (r.uploadProgress) {
      curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
      curl_easy_setopt(e, CURLOPT_XFERINFODATA, ex.get());
      curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    }
    list = curl_slist_append(list, "Expect:");  // no 100-continue round trip
    ex->headerList = list;
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);

    active.emplace(e, ex);
    curl_multi_add_handle(multi, e);
  }

  // The form's parts become libcurl MIME parts read through PartStreams; nothing is copied.
  static bool attachForm(Exchange& ex) {
    ex.mime = curl_mime_init(ex.easy);
    if (!ex.mime) return false;
    for (const FormPart& part : *ex.request.form) {
      auto stream = std::make_unique<PartStream>(PartStream{&ex, &part, std::nullopt, 0});
      curl_mimepart* mp = curl_mime_addpart(ex.mime);
      if (!mp) return false;
      bool ok = curl_mime_name(mp, headerSafe(part.name).c_str()) == CURLE_OK &&
                (!part.filename || curl_mime_filename(mp, headerSafe(*part.filename).c_str()) == CURLE_OK) &&
                (!part.contentType || curl_mime_type(mp, oneLine(*part.contentType).c_str()) == CURLE_OK) &&
                curl_mime_data_cb(mp, static_cast<curl_off_t>(part.content.size()), &Impl::onPartRead, &Impl::onPartSeek,
                                  nullptr, stream.get()) == CURLE_OK;
      if (!ok) return false;
      ex.partStreams.push_back(std::move(stream));
    }
    return curl_easy_setopt(ex.easy, CURLOPT_MIMEPOST, ex.mime) == CURLE_OK;
  }

  // Exactly the part's declared size goes out: a reader that ends early or fails aborts the
  // exchange (a body shorter than its Content-Length would be read as a different file).
  static size_t onPartRead(char* buffer, size_t size, size_t count, void* arg) {
    auto* s = static_cast<PartStream*>(arg);
    const std::uint64_t total = s->part->content.size();
    if (s->offset >= total) return 0;
    const std::size_t capacity = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, total - s->offset));
    std::string why;
    try {
      if (!s->reader) s->reader = s->part->content.open();
      std::size_t n = (*s->reader)(buffer, capacity);
      if (n > capacity) throw RequestBodyError("its reader gave more bytes than were asked for");
      if (n == 0) throw RequestBodyError("its reader ended early");
      s->offset += n;
      return n;
    } catch (const std::exception& e) {
      why = std::string(": ") + e.what();
    } catch (...) {
    }
    if (!s->exchange->bodyError) {
      s->exchange->bodyError = std::make_exception_ptr(
          RequestBodyError("form part \"" + headerSafe(s->part->name) + "\" for " + s->exchange->displayURL +
                           " could not be read after " + std::to_string(s->offset) + " of " + std::to_string(total) +
                           " bytes" + why));
    }
    return CURL_READFUNC_ABORT;
  }

  // libcurl rewinds only to the start; a reader that cannot start again makes it give up rather
  // than send a body with a hole.
  static int onPartSeek(void* arg, curl_off_t offset, int origin) {
    auto* s = static_cast<PartStream*>(arg);
    if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
    if (!s->reader) return CURL_SEEKFUNC_OK;
    if (!s->part->content.canRestart()) return CURL_SEEKFUNC_CANTSEEK;
    s->reader.reset();
    s->offset = 0;
    return CURL_SEEKFUNC_OK;
  }

  static void reportProgress(Exchange& ex, std::uint64_t sent, std::uint64_t total) {
    if (ex.progressReported && (sent < ex.progressSent || (sent == ex.progressSent && total == ex.progressTotal))) return;
    ex.progressReported = true;
    ex.progressSent = sent;
    ex.progressTotal = total;
    try {
      ex.request.uploadProgress(sent, total);
    } catch (...) {
      if (!ex.bodyError) ex.bodyError = std::current_exception();
    }
  }

  static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
    auto* ex = static_cast<Exchange*>(user);
    if (ultotal <= 0) return 0;  // not known yet (or nothing to send)
    reportProgress(*ex, static_cast<std::uint64_t>(std::max<curl_off_t>(0, ulnow)), static_cast<std::uint64_t>(ultotal));
    return ex->bodyError ? 1 : 0;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.rfind("HTTP/", 0) == 0) {
      ex->headers.clear();  // a new header block (after 1xx)
      return size * count;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      ex->headers.insert_or_assign(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
  }

  static size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * count;
    if (!ex->routed) {
      long code = 0;
      curl_easy_getinfo(ex->easy, CURLINFO_RESPONSE_CODE, &code);
      ex->status = static_cast<int>(code);
      ex->routed = true;
      if (code >= 200 && code < 300 && ex->request.sinkFactory) {
        try {
          ex->sink = ex->request.sinkFactory();
        } catch (...) {
          ex->sinkError = std::current_exception();
          return 0;
        }
        ex->teeToCache = ex->request.cacheLifetime.has_value();
        if (ex->teeToCache) {
          // A body announced well beyond what the memory cache keeps is not copied at all (gzip
          // makes no body more than a fraction of a percent longer, so the decoded one is beyond
          // the limit too); one within it gets its room at once.
          curl_off_t announced = -1;
          curl_easy_getinfo(ex->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
          if (announced > static_cast<curl_off_t>(options_cacheTeeLimit + options_cacheTeeLimit / 16)) {
            ex->teeToCache = false;
          } else if (announced > 0) {
            ex->buffer.reserve(static_cast<std::size_t>(announced));
          }
        }
      }
      if (code >= 200 && code < 300) ex->openWriter();
    }
    ex->decodedBytes += n;
    // libcurl's own size limit sees compressed bytes only; the cap is on what we are handed.
    if (ex->decodedBytes > ex->request.maxBodyBytes.value_or(SIZE_MAX)) {
      ex->tooLarge = true;
      return 0;
    }
    if (ex->writer) ex->writer->append(std::string_view(data, n));
    if (ex->sink) {
      try {
        ex->sink->write(std::string_view(data, n));
      } catch (...) {
        ex->sinkError = std::current_exception();
        return 0;
      }
      if (ex->teeToCache) {
        if (ex->buffer.size() + n > options_cacheTeeLimit) {
          ex->teeToCache = false;
          std::string().swap(ex->buffer);
        } else {
          ex->buffer.append(data, n);
        }
      }
    } else {
      ex->buffer.append(data, n);
    }
    return n;
  }
  static constexpr std::size_t options_cacheTeeLimit = 16u << 20;

  void attemptFinished(CURL* easy, CURLcode code) {
    auto it = active.find(easy);
    if (it == active.end()) return;
    std::shared_ptr<Exchange> ex = it->second;
    active.erase(it);
    // Whether the server may hold the whole request: the head went out and every body byte with it.
    long headBytes = 0;
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &headBytes);
    curl_off_t bodyBytes = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &bodyBytes);
    curl_off_t bodySize = static_cast<curl_off_t>(ex->request.body.size());
    if (ex->request.form) curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &bodySize);
    ex->requestSent = headBytes > 0 && bodyBytes >= bodySize;
    // The last count libcurl reports may come before the final bytes left: a sent body ends at its size.
    if (code == CURLE_OK && ex->request.uploadProgress && bodySize > 0 && bodyBytes == bodySize && !ex->bodyError)
      reportProgress(*ex, static_cast<std::uint64_t>(bodySize), static_cast<std::uint64_t>(bodySize));
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    ex->status = static_cast<int>(status);
    std::optional<std::string> location;
    if (char* redirect = nullptr; curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
      location = redirect;
    std::string curlMessage = curl_easy_strerror(code);
    releaseHandle(*ex);

    if (ex->bodyError) return finish(ex, ex->bodyError);
    if (ex->sinkError) return finish(ex, ex->sinkError);
    if (ex->tooLarge) {
      return fail(ex, TransportError(TransportError::Kind::tooLarge, code,
                                     "the response body from " + ex->displayURL + " exceeds the limit of " +
                                         std::to_string(ex->request.maxBodyBytes.value_or(0)) + " bytes"));
    }
    if (code != CURLE_OK) return transportFailed(ex, code, curlMessage);

    const int s = ex->status;
    if ((s == 301 || s == 302 || s == 303 || s == 307 || s == 308) && location) return redirect(ex, *location);
    const bool again = ex->retriesUsed < ex->request.retryLimit && formCanBeSentAgain(ex->request);
    if (s == 429 && ex->request.retryOnRateLimitExceedFailure && again) {
      auto delay = retryAfter(*ex);
      if (delay) return retry(ex, *delay);
    } else if ((s == 503 || ((s == 502 || s == 504) && isIdempotent(ex->request.method))) && again) {
      // A gateway's 502 or 504 may come after the service acted on a POST; a 503 says it did not.
      return retry(ex, backoff(ex->retriesUsed));
    }
    complete(ex);
  }

  void transportFailed(const std::shared_ptr<Exchange>& ex, CURLcode code, const std::string& message) {
    using Kind = TransportError::Kind;
    Kind kind = Kind::other;
    bool retriable = false;
    switch (code) {
      case CURLE_OPERATION_TIMEDOUT:
        kind = Kind::timeout;
        retriable = ex->request.retryOnTimeoutFailure;
        break;
      case CURLE_COULDNT_CONNECT:
      case CURLE_SEND_ERROR:
      case CURLE_RECV_ERROR:
      case CURLE_GOT_NOTHING:
        kind = Kind::connection;
        retriable = true;
        break;
      case CURLE_PARTIAL_FILE:
      case CURLE_BAD_CONTENT_ENCODING:
        kind = Kind::truncated;
        retriable = true;
        break;
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
        kind = Kind::tls;
        break;
      case CURLE_COULDNT_RESOLVE_HOST:
        kind = Kind::connection;
        break;
      default:
        break;
    }
    // A POST or PATCH that reached the server whole may have been acted on: sending it again could
    // do it twice. Only a failure before that point proves it was not handled.
    if (retriable && !isIdempotent(ex->request.method) && ex->requestSent && code != CURLE_COULDNT_CONNECT) retriable = false;
    // A form whose reader cannot start again is not sent twice: the second body would lack what the
    // first attempt consumed.
    if (retriable && !formCanBeSentAgain(ex->request)) retriable = false;
    if (retriable && ex->retriesUsed < ex->request.retryLimit) return retry(ex, backoff(ex->retriesUsed));
    std::string what = kind == Kind::truncated ? "the response from " + ex->displayURL + " was cut short (" + message + ")"
                                               : message + " (" + ex->displayURL + ")";
    fail(ex, TransportError(kind, code, what));
  }

  double backoff(int retriesUsed) {
    double ceiling = std::min(options.backoffCap, options.backoffBase * std::ldexp(1.0, retriesUsed));
    std::uniform_real_distribution<double> jitter(0.5, 1.0);
    return ceiling * jitter(random);
  }

  // The wait a 429 asks for, or nothing when it asks for more than we are willing to wait.
  std::optional<double> retryAfter(const Exchange& ex) {
    auto it = ex.headers.find("Retry-After");
    if (it == ex.headers.end()) return backoff(ex.retriesUsed);
    std::string_view v = it->second;
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    double seconds = -1;
    if (!v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      seconds = v.size() > 9 ? 1e12 : std::stod(std::string(v));
    } else {
      time_t when = curl_getdate(std::string(v).c_str(), nullptr);
      if (when >= 0) seconds = std::max(0.0, std::difftime(when, std::time(nullptr)));
    }
    if (seconds < 0) return backoff(ex.retriesUsed);  // malformed: fall back to our own pacing
    if (seconds > options.retryAfterCap) return std::nullopt;
    return seconds;
  }

  void retry(const std::shared_ptr<Exchange>& ex, double delaySeconds) {
    ex->retriesUsed++;
    auto when = Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(delaySeconds));
    hold(ex, when, [this, ex] { schedule(ex); });
  }

  void redirect(const std::shared_ptr<Exchange>& ex, const std::string& location) {
    if (++ex->redirects > options.maxRedirects) {
      return fail(ex, TransportError(TransportError::Kind::redirect, 0, "too many redirects from " + ex->displayURL));
    }
    auto from = originOf(ex->request.url);
    auto to = originOf(location);
    if (!from || !to || (to->scheme != "http" && to->scheme != "https")) {
      return fail(ex, TransportError(TransportError::Kind::redirect, 0,
                                     "refused a redirect to a non-web address from " + ex->displayURL));
    }
    if (from->scheme == "https" && to->scheme == "http") {
      return fail(ex, TransportError(TransportError::Kind::redirect, 0,
                                     "refused a redirect from https to http from " + ex->displayURL));
    }
    if (!(*from == *to)) {
      for (auto it = ex->request.headers.begin(); it != ex->request.headers.end();) {
        it = isCredentialHeaderName(it->first) ? ex->request.headers.erase(it) : std::next(it);
      }
    }
    const int s = ex->status;
    if (s == 303 || ((s == 301 || s == 302) && ex->request.method == NetworkMethod::POST)) {
      if (ex->request.method != NetworkMethod::HEAD) ex->request.method = NetworkMethod::GET;
      ex->request.body.clear();
      ex->request.form.reset();
      ex->request.headers.erase("Content-Type");
    }
    if (!formCanBeSentAgain(ex->request)) {
      return fail(ex, TransportError(TransportError::Kind::redirect, 0,
                                     "the form cannot be read again to follow a redirect from " + ex->displayURL));
    }
    ex->request.url = location;
    ex->displayURL = redactedURL(location, *ex->credentials);
    begin(ex);
  }

  void complete(const std::shared_ptr<Exchange>& ex) {
    if (ex->status == 304 && ex->stored) return revalidated(ex);
    ExchangeOutcome o;
    o.statusCode = ex->status;
    o.headers = ex->headers;
    o.url = ex->displayURL;
    const bool ok = ex->status >= 200 && ex->status < 300;
    if (ok && ex->request.sinkFactory) {
      try {
        if (!ex->sink) ex->sink = ex->request.sinkFactory();  // an empty body never wrote
        ex->sink->finish();
      } catch (...) {
        return finish(ex, std::current_exception());
      }
      o.sink = ex->sink;
    }
    const bool storable = ok && mayStoreResponse(ex->status, ex->headers);
    if (storable && ex->request.cacheLifetime && *ex->request.cacheLifetime > 0 &&
        (!ex->request.sinkFactory || ex->teeToCache)) {
      cache.store(ex->cacheKey, CachedResponse{ex->status, ex->headers, ex->buffer}, expiryFor(ex->request));
    }
    if (!(ok && ex->request.sinkFactory)) o.body = std::move(ex->buffer);
    o.secrets = ex->credentials;
    if (ok && !ex->writer) ex->openWriter();  // an empty body never wrote
    if (ex->writer && storable && !ex->writer->failed()) {
      // The answer reaches its caller once it is on disk: the commit (fsync) runs on the disk
      // thread, and a process that ends right after the call still finds it next time.
      auto outcome = std::make_shared<ExchangeOutcome>(std::move(o));
      auto expiry = expiryFor(ex->request);
      diskWorker.post([ex, outcome, expiry] {
        ex->writer->commit(expiry);
        ex->writer.reset();
        ex->stored.reset();
        ex->done(std::move(*outcome));
      });
      return;
    }
    ex->writer.reset();
    ex->done(std::move(o));
  }

  // A 304 for a stored entry: its lifetime restarts and its body is the answer.
  void revalidated(const std::shared_ptr<Exchange>& ex) {
    ex->writer.reset();
    auto expiry = expiryFor(ex->request);
    diskWorker.post([this, ex, expiry] {
      ex->disk->freshen(ex->cacheKey, expiry, ex->headers);
      DiskCache::Reader reader = std::move(*ex->stored);
      ex->stored.reset();
      replayStored(ex, reader, ex->headers, expiry);
    });
  }

  template <class E>
  void fail(const std::shared_ptr<Exchange>& ex, const E& error) {
    finish(ex, std::make_exception_ptr(error));
  }

  void finish(const std::shared_ptr<Exchange>& ex, std::exception_ptr error) {
    ex->writer.reset();
    ex->stored.reset();
    ExchangeOutcome o;
    o.error = std::move(error);
    o.statusCode = ex->status;
    o.headers = ex->headers;
    o.url = ex->displayURL;
    o.secrets = ex->credentials;
    ex->done(std::move(o));
  }
};

Engine::Engine(const SessionOptions& options, ResponseCache& cache, std::function<std::chrono::system_clock::time_point()> now)
    : impl_(std::make_unique<Impl>(options, cache, std::move(now))) {}

Engine::~Engine() = default;

void Engine::submit(PreparedRequest request, bool skipCache, std::function<void(ExchangeOutcome)> done) {
  auto ex = std::make_shared<Exchange>();
  ex->request = std::move(request);
  // Uploads are not answers to keep, and the cache key could not tell two forms apart.
  if (ex->request.form) ex->request.cacheLifetime.reset();
  ex->credentials = std::make_shared<const std::vector<std::string>>(credentialValues(ex->request));
  ex->skipCache = skipCache;
  ex->done = std::move(done);
  impl_->post([impl = impl_.get(), ex] { impl->start(ex); });
}

void Engine::setDiskCache(std::shared_ptr<DiskCache> disk) {
  impl_->post([impl = impl_.get(), disk = std::move(disk)] { impl->disk = disk; });
}

void Engine::setRefreshCache(bool refresh) { impl_->refresh = refresh; }

}  // namespace netlace
