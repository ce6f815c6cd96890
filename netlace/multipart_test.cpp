// Multipart forms with streamed parts over real loopback HTTP: what the server reads, progress,
// retries that send the whole body again, and readers that fail.
#include "netlace/session.hpp"

#include "testing/loopback_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <unistd.h>

using namespace netlace;
using testing_support::LoopbackServer;

namespace {

struct Item {
  std::string name;
  // Throws through baseworks::required when the answer has no string "name".
  explicit Item(const baseworks::JSONDictionary& json)
      : name(baseworks::required(baseworks::string(json, "name"), "name")) {}
};

class FormRequest : public NetworkRequest, public ObjectConstructibleResponse<Item> {
 public:
  std::string base, path = "form";
  std::vector<FormPart> parts;
  int retries = 0;
  std::string urlBase() const override { return base; }
  std::string urlPath() const override { return path; }
  // A credential-looking query entry, so the tests can check that error texts never carry it.
  Parameters urlParameters() const override { return {{"oauth_token", "tok-secret-1"}}; }
  // A wrong type on purpose: the first test expects the form's own multipart type to reach the
  // server instead.
  Headers headers() const override { return {{"Accept", "application/json"}, {"Content-Type", "text/wrong"}}; }
  NetworkMethod method() const override { return NetworkMethod::POST; }
  NetworkRequestBody body() const override { return NetworkRequestBody::multipart(parts); }
  int retryLimit() const override { return retries; }
};

// The same seed always yields the same bytes; each byte is the low byte of one mt19937 draw.
std::string randomBytes(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  std::mt19937 random(seed);
  for (auto& c : out) c = static_cast<char>(random());
  return out;
}

// A reader over `bytes` that hands out at most `chunk` bytes a call.
std::function<PartReader()> chunkedReader(std::shared_ptr<const std::string> bytes, std::size_t chunk) {
  // Each call of the outer closure makes a fresh reader starting at offset 0, so every attempt
  // sends the whole part. The shared_ptr keeps the bytes alive for as long as any reader exists.
  return [bytes, chunk]() -> PartReader {
    return [bytes, chunk, at = std::size_t{0}](char* buffer, std::size_t capacity) mutable {
      // Returns 0 once `at` reaches the end, which marks the end of the part.
      std::size_t n = std::min({capacity, chunk, bytes->size() - at});
      std::copy_n(bytes->data() + at, n, buffer);
      at += n;
      return n;
    };
  };
}

class Multipart : public ::testing::Test {
 protected:
  struct Received {
    std::string contentType;
    std::multimap<std::string, httplib::MultipartFormData> files;
    std::size_t length = 0;
  };

  void SetUp() override {
    // Runs on the server's thread, so records go into `received` under the mutex that calls() and
    // failNext() also take.
    server.http().Post("/form", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      received.push_back({req.get_header_value("Content-Type"), req.files,
                          static_cast<std::size_t>(std::stoull(req.get_header_value("Content-Length")))});
      // Each 503 uses up one of the failures set by failNext; after that every form gets 200.
      int status = failuresLeft > 0 ? (--failuresLeft, 503) : 200;
      res.status = status;
      res.set_content(R"({"name":"ok"})", "application/json");
    });
    server.start();
    request.base = server.url("/");
  }

  std::vector<Received> calls() {
    std::lock_guard lock(mutex);
    return received;
  }

  // The next `count` forms are answered 503 (set under the lock the server's handler reads it under).
  void failNext(int count) {
    std::lock_guard lock(mutex);
    failuresLeft = count;
  }

  // Sends with a progress callback that records every report.
  Item sendRecordingProgress(const FormRequest& r, std::vector<std::pair<std::uint64_t, std::uint64_t>>& reports) {
    // Prepares the request by hand instead of using requestAndConstructSuccessOrThrow, because the
    // progress callback is set on the prepared request.
    PreparedRequest p = session.prepare(r);
    p.uploadProgress = [&reports](std::uint64_t sent, std::uint64_t total) { reports.emplace_back(sent, total); };
    std::promise<ExchangeOutcome> promise;
    auto future = promise.get_future();
    session.send(p, false, [&promise](ExchangeOutcome o) { promise.set_value(std::move(o)); });
    // Blocks until the session delivers the outcome. `reports` is held by reference, so it must
    // outlive the exchange.
    ExchangeOutcome outcome = future.get();
    return Session::construct<FormRequest>(outcome, p, {});
  }

  LoopbackServer server;
  SessionOptions options = [] {
    SessionOptions o;
    // A small backoff base keeps the retry tests short.
    o.backoffBase = 0.01;
    return o;
  }();
  Session session{options};
  FormRequest request;
  std::mutex mutex;
  std::vector<Received> received;
  int failuresLeft = 0;
};

TEST_F(Multipart, EveryKindOfPartArrivesAsSent) {
  // 3 MiB for the file part and 1 MiB for the reader part (1000-byte chunks), so both span many
  // reads.
  const auto fromFile = randomBytes(3u << 20, 1);
  // The process id in the name keeps runs of the test from sharing one file.
  const auto path = std::filesystem::temp_directory_path() / ("multipart-test-" + std::to_string(getpid()) + ".bin");
  std::ofstream(path, std::ios::binary).write(fromFile.data(), static_cast<std::streamsize>(fromFile.size()));
  const auto fromReader = std::make_shared<const std::string>(randomBytes(1u << 20, 2));

  struct Expected {
    std::string name, filename, contentType, content;
  };
  const std::vector<Expected> expected = {
      {"title", "", "", "a \"quoted\"\r\nvalue"},  // a field's value goes as it is
      {"note", "notes.bin", "text/plain", "line\r\n--not a boundary\r\n"},
      {"movie", "My _clip___X-Evil: 1.mkv", "", fromFile},
      {"stream", "stream.bin", "application/x-test", *fromReader},
      {"empty", "", "", ""},
  };
  request.parts = {
      FormPart::field("title", "a \"quoted\"\r\nvalue"),
      {"note", FormPartContent::bytes("line\r\n--not a boundary\r\n"), "notes.bin", "text/plain"},
      {"movie", FormPartContent::file(path), "My \"clip\"\r\nX-Evil: 1.mkv", std::nullopt},
      {"stream", FormPartContent::reader(fromReader->size(), chunkedReader(fromReader, 1000)), "stream.bin",
       "application/x-test"},
      FormPart::field("empty", ""),
  };
  EXPECT_EQ(session.requestAndConstructSuccessOrThrow(request).name, "ok");
  std::filesystem::remove(path);

  auto got = calls();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].contentType.starts_with("multipart/form-data; boundary=")) << got[0].contentType;
  // Every part, plain fields included, shows up in httplib's `files` map, so all five are counted
  // there.
  ASSERT_EQ(got[0].files.size(), expected.size());
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    auto it = got[0].files.find(e.name);
    ASSERT_NE(it, got[0].files.end());
    EXPECT_EQ(it->second.filename, e.filename);
    // Only parts that set a type are checked; the others get whatever libcurl chooses.
    if (!e.contentType.empty()) {
      EXPECT_EQ(it->second.content_type, e.contentType);
    }
    ASSERT_EQ(it->second.content.size(), e.content.size());
    // Compared with EXPECT_TRUE so that a mismatch does not print megabytes of bytes.
    EXPECT_TRUE(it->second.content == e.content);
  }
}

TEST_F(Multipart, ProgressRisesToTheWholeBody) {
  // 4 MiB read in 16 KiB chunks, which gives many progress reports.
  auto bytes = std::make_shared<const std::string>(randomBytes(4u << 20, 3));
  request.parts = {FormPart::field("id", "7"),
                   {"file", FormPartContent::reader(bytes->size(), chunkedReader(bytes, 16384)), "f.bin", std::nullopt}};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  sendRecordingProgress(request, reports);

  auto got = calls();
  ASSERT_EQ(got.size(), 1u);
  // This is the Content-Length, so it includes the field, the boundaries and the part headers;
  // that is why it must exceed the file's size.
  const std::uint64_t total = got[0].length;  // what the server was told to read
  ASSERT_GT(total, bytes->size());
  ASSERT_GE(reports.size(), 3u);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].second, total) << "report " << i;
    if (i > 0) {
      EXPECT_GT(reports[i].first, reports[i - 1].first) << "report " << i;
    }
  }
  // The last report must equal the announced body size, meaning the whole body went out.
  EXPECT_EQ(reports.back().first, total);
}

TEST_F(Multipart, ARetrySendsTheWholeBodyAgain) {
  auto bytes = std::make_shared<const std::string>(randomBytes(2u << 20, 4));
  // One 503 plus a retry limit of 2 gives exactly two calls. Each call must hold the full bytes,
  // because the reader factory is opened again for every attempt.
  request.retries = 2;
  request.parts = {{"file", FormPartContent::reader(bytes->size(), chunkedReader(bytes, 50000)), "f.bin", std::nullopt}};
  failNext(1);
  EXPECT_EQ(session.requestAndConstructSuccessOrThrow(request).name, "ok");
  auto got = calls();
  ASSERT_EQ(got.size(), 2u);
  for (const auto& call : got) EXPECT_TRUE(call.files.find("file")->second.content == *bytes);
}

TEST_F(Multipart, AReaderReadOnceIsNotSentTwice) {
  auto bytes = std::make_shared<const std::string>(randomBytes(1u << 20, 5));
  request.retries = 2;
  // The factory is called once here, so the part holds a single reader. Once the first attempt has
  // taken it, the part cannot restart, so the 503 is not retried.
  request.parts = {{"file", FormPartContent::readerOnce(bytes->size(), chunkedReader(bytes, 50000)()), "f.bin", std::nullopt}};
  failNext(1);
  try {
    session.requestAndConstructSuccessOrThrow(request);
    FAIL() << "the 503 should stand";
  } catch (const HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 503);
  }
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(Multipart, AFailingReaderEndsTheExchangeWithItsReason) {
  struct Case {
    const char* what;
    PartReader reader;
    std::string reason;
  };
  auto failing = [](bool throws) -> PartReader {
    // Gives 65536 bytes of 'x' and then throws or returns 0, although the part promises 1 MiB.
    return [throws, sent = std::size_t{0}](char* buffer, std::size_t capacity) mutable -> std::size_t {
      if (sent >= 65536) {
        if (throws) throw std::runtime_error("the disk went away");
        return 0;
      }
      std::size_t n = std::min<std::size_t>(capacity, 65536 - sent);
      std::fill_n(buffer, n, 'x');
      sent += n;
      return n;
    };
  };
  const std::vector<Case> cases = {{"throws", failing(true), "the disk went away"}, {"ends early", failing(false), "ended early"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    request.retries = 3;
    // The factory hands out a copy of the untouched reader, so every open starts again at 0. Even
    // with retries 3, the body error must end the exchange.
    request.parts = {FormPart::field("name", "x"), {"file", FormPartContent::reader(1u << 20, [r = c.reader] { return r; }), "f.bin", std::nullopt}};
    try {
      session.requestAndConstructSuccessOrThrow(request);
      FAIL() << "a body with a hole was accepted";
    } catch (const RequestBodyError& e) {
      std::string text = e.what();
      EXPECT_NE(text.find("form part \"file\""), std::string::npos) << text;
      // 1048576 is the promised size (1u << 20); 65536 is where the reader stopped.
      EXPECT_NE(text.find("after 65536 of 1048576 bytes"), std::string::npos) << text;
      EXPECT_NE(text.find(c.reason), std::string::npos) << text;
      // The query token must not leak into the error text.
      EXPECT_EQ(text.find("tok-secret-1"), std::string::npos) << text;
    }
  }
  EXPECT_TRUE(calls().empty());  // the server never saw a complete request
}

TEST(MultipartContent, AFileThatCannotBeReadIsNamed) {
  const auto missing = std::filesystem::temp_directory_path() / "multipart-test-no-such-file.bin";
  // Two cases: a path that does not exist, and the temporary directory itself, which opens but is
  // not a regular file.
  const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
      {missing, "cannot open " + missing.string()},
      {std::filesystem::temp_directory_path(), "is not a regular file"},
  };
  for (const auto& [path, reason] : cases) {
    try {
      // file() checks the path right away, so it throws here, before any request is made.
      FormPartContent::file(path);
      ADD_FAILURE() << path;
    } catch (const RequestBodyError& e) {
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  }
}

}  // namespace
