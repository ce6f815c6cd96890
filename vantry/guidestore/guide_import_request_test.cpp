// Guides imported while they download, through the real transport: the sandbox's "xmltv.php" and
// hand-made answers on 127.0.0.1.
#include "vantry/guidestore/guide_import_request.hpp"

#include "netlace/errors.hpp"
#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "testing/loopback_server.hpp"
#include "testing/raw_server.hpp"
#include "vantry/iptv/epg_request.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

namespace vantry {
namespace {

// Serves as the store's fixed clock and as the base of expected start times; a programme an hour
// later is T0 + 3600.
constexpr std::int64_t T0 = 1704067200;  // 2024-01-01T00:00:00Z

class GuideImportOverHTTP : public ::testing::Test {
 protected:
  GuideImportOverHTTP() {
    static int counter = 0;
    // The process id and a counter keep stores of other processes and of earlier tests in this one
    // out of this directory.
    directory_ = std::filesystem::temp_directory_path() /
                 ("vantry-guide-import-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(directory_);
    // The sandbox's guides are of early 2024: keep everything.
    store_ = std::make_unique<GuideStore>((directory_ / "guide.db").string(),
                                          GuideStore::Options{0, [] { return T0; }});
  }
  ~GuideImportOverHTTP() override {
    // The store closes first, and its destructor joins the checkpoint thread, before its files are
    // removed.
    store_.reset();
    // Removal errors are ignored, so a leftover file cannot fail a test that passed.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  static netlace::SessionOptions quickRetries() {
    netlace::SessionOptions options;
    // Small backoff values keep the tests that retry from waiting long between attempts.
    options.backoffBase = 0.01;
    options.backoffCap = 0.05;
    return options;
  }
  std::string programmesOf(const std::string& channel) {
    std::string out;
    // Every programme of the channel from 0 to a year after T0, one "start title" line each: the
    // form the tests compare against.
    for (const auto& p : store_->programmes(channel, 0, T0 + 365 * 86400))
      out += std::to_string(p.start) + " " + p.title + "\n";
    return out;
  }

  static void SetUpTestSuite() {
    // One sandbox for the whole suite, started once; a raw static pointer because the suite hooks
    // are static.
    sandbox = new sandbox::Server;
    sandbox->start();
  }
  static void TearDownTestSuite() {
    delete sandbox;
    sandbox = nullptr;
  }

  static sandbox::Server* sandbox;
  std::filesystem::path directory_;
  std::unique_ptr<GuideStore> store_;
  netlace::Session session_{quickRetries()};
};
sandbox::Server* GuideImportOverHTTP::sandbox = nullptr;

TEST_F(GuideImportOverHTTP, AnAccountsGzipGuideGoesInWhileItDownloads) {
  // The test below expects 12 channels from the gzip guide this path asks the sandbox for.
  auto account = std::make_shared<IPTVAccountCredentials>(
      sandbox->serviceURL("iptv") + "channels-12/days-2/seed-7/encoding-gzip/", "guide", "s3cret");
  GuideImport import(*store_);
  // Streams the guide into the import; the value returned is only the count of bytes received.
  const auto bytes = session_.requestAndConstructSuccessOrThrow(IPTVAccountGuideImportRequest(account, import));
  EXPECT_GT(bytes, 0u);
  auto summary = import.commit();

  // Against the same guide read into memory by the plain request.
  auto epg = session_.requestAndConstructSuccessOrThrow(IPTVAccountEPGRequest(account));
  ASSERT_FALSE(epg.programmes.empty());
  EXPECT_EQ(summary.channels, 12);
  EXPECT_EQ(summary.programmes, static_cast<std::int64_t>(epg.programmes.size()));
  std::map<std::string, std::string> expected;
  for (const auto& p : epg.programmes)
    expected[p.channel] += std::to_string(static_cast<std::int64_t>(timeIntervalSince1970(p.startDate))) + " " + p.title + "\n";
  ASSERT_EQ(expected.size(), 12u);
  for (const auto& [channel, listing] : expected) EXPECT_EQ(programmesOf(channel), listing) << channel;
  // channels() orders by id, so front() is the channel with the lowest id.
  EXPECT_EQ(store_->channels().front().icon, "http://127.0.0.1/logos/0.png");
}

TEST_F(GuideImportOverHTTP, ARetriedTransferStartsTheImportOver) {
  const std::string guide =
      "<tv><programme start=\"20240101000000 +0000\" stop=\"20240101010000 +0000\" channel=\"a\"><title>One</title>"
      "</programme><programme start=\"20240101010000 +0000\" stop=\"20240101020000 +0000\" channel=\"a\">"
      "<title>Two</title></programme></tv>";
  // The first answer stops half way through the second programme; the retry gets all of it.
  const auto head = "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " + std::to_string(guide.size()) +
                    "\r\nConnection: close\r\n\r\n";
  // Counts the answers, so that only the first one is cut and the check below sees exactly one
  // retry.
  std::atomic<int> answers{0};
  testing_support::RawServer server([&](const std::string&) {
    // The first answer drops the last 40 bytes while Content-Length announces the whole guide, so
    // the transport sees a short body and retries.
    return ++answers == 1 ? head + guide.substr(0, guide.size() - 40) : head + guide;
  });
  GuideImport import(*store_);
  // On the retry restartedSink begins the import again, rolling back what the cut answer had
  // written.
  session_.requestAndConstructSuccessOrThrow(GuideImportRequest(server.url("/guide.xml"), import));
  auto summary = import.commit();
  EXPECT_EQ(answers.load(), 2);
  // Two, not three: the programme read during the first attempt did not stay.
  EXPECT_EQ(summary.programmes, 2);
  EXPECT_EQ(programmesOf("a"), std::to_string(T0) + " One\n" + std::to_string(T0 + 3600) + " Two\n");
}

TEST_F(GuideImportOverHTTP, AFailedTransferLeavesThePreviousGuide) {
  {
    // Commits a one-programme guide through the sink directly, with no transfer; this is the guide
    // that must survive.
    GuideImport first(*store_);
    first.sink().write(
        "<tv><programme start=\"20240101000000 +0000\" stop=\"20240101010000 +0000\" channel=\"a\"><title>Kept</title>"
        "</programme></tv>");
    first.sink().finish();
    first.commit();
  }
  testing_support::LoopbackServer server;
  server.http().Get("/missing.xml", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_header("Connection", "close");  // nothing left open for the server to wait on when it stops
    res.set_content("no such guide", "text/plain");
  });
  server.start();
  const std::string cut = "<tv><programme start=\"20240101000000 +0000\" stop=\"20240101020000 +0000\" channel=\"a\">";
  testing_support::RawServer cutShort([&](const std::string&) {
    // Announces 5000 bytes but sends only the start of one programme, so every attempt ends
    // truncated.
    return "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n" + cut;
  });

  {
    // Dropped at the end of its block without a commit, so its transaction is rolled back.
    GuideImport import(*store_);
    try {
      session_.requestAndConstructSuccessOrThrow(GuideImportRequest(server.url("/missing.xml?password=hunter2"), import));
      ADD_FAILURE() << "a 404 was imported";
    } catch (const netlace::HTTPStatusError& e) {
      EXPECT_EQ(e.statusCode(), 404);
      // The password in the query must not appear in the error text.
      EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
    }
  }
  {
    GuideImport import(*store_);
    try {
      session_.requestAndConstructSuccessOrThrow(GuideImportRequest(cutShort.url("/guide.xml"), import));
      ADD_FAILURE() << "a cut guide was imported";
    } catch (const netlace::TransportError& e) {
      EXPECT_EQ(e.kind(), netlace::TransportError::Kind::truncated);
    }
    EXPECT_EQ(cutShort.connections(), 4);  // the first try and three retries, each starting over
  }
  // Neither failed import changed the committed guide.
  EXPECT_EQ(programmesOf("a"), std::to_string(T0) + " Kept\n");
}

}  // namespace
}  // namespace vantry
