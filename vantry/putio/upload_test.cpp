/*
 * Tests the upload request two ways: a loopback server parses the multipart form exactly as sent,
 * and sandbox tests upload from memory, from a file on disk and from a failing reader, then
 * download or list the result to check it. Byte payloads come from a seeded generator so they
 * repeat run to run, and downloads are compared byte for byte.
 */
#include "vantry/putio/upload.hpp"

#include "testing/loopback_server.hpp"
#include "vantry/putio/file_operations.hpp"
#include "vantry/putio/files_list.hpp"
#include "vantry/putio/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <unistd.h>

namespace vantry {
namespace {

// Fills whole 8-byte words from a seeded mt19937_64, so the same seed gives the same bytes; any
// tail shorter than a word stays zero, which none of the sizes used here (multiples of 8) have.
std::string randomBytes(std::size_t size, std::uint64_t seed) {
  std::string data(size, '\0');
  std::mt19937_64 random(seed);
  for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
    auto v = random();
    std::memcpy(&data[i], &v, 8);
  }
  return data;
}

TEST(PutioUpload, TheFormAsAServerReadsIt) {
  struct Seen {
    std::string path, token, accept, contentType;
    std::multimap<std::string, httplib::MultipartFormData> files;
  };
  // The handler runs on the server's thread, so the records it appends are guarded.
  std::mutex mutex;
  std::vector<Seen> seen;
  testing_support::LoopbackServer server;
  server.http().Post("/v2/files/upload", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    seen.push_back({req.path, req.get_param_value("oauth_token"), req.get_header_value("Accept"),
                    req.get_header_value("Content-Type"), req.files});
    res.set_content(R"({"status":"OK","file":{"id":5,"name":"n.mp4","parent_id":12,"file_type":"VIDEO","size":5,)"
                    R"("content_type":"video/mp4","created_at":"2024-01-01T00:00:00","updated_at":"2024-01-01T00:00:00",)"
                    R"("is_shared":false,"is_hidden":false,"is_mp4_available":true,"need_convert":false,"extension":"mp4"}})",
                    "application/json");
  });
  server.start();
  netlace::Session session;
  // Points the upload base at the loopback server's /v2/, so sendUpload below reaches the local
  // handler.
  session.setBaseRewrite(PutioAPIConstants::uploadBaseURL(), server.url("/v2/"));

  // The quotes, carriage return and line feed test escaping: the fileName field must arrive raw,
  // while the file part's name becomes "My _clip___X-Evil: 1.mp4" (one "_" for each quote, then
  // one each for \r and \n).
  const std::string name = "My \"clip\"\r\nX-Evil: 1.mp4";
  PutioAPIDataFileUploadRequest request(testing::token("t"), "AB\r\nC", name, "12");
  // The prepared request still shows the unrewritten upload base with the token as a query
  // parameter, and carries the multipart form instead of a body string.
  auto prepared = request.url();
  EXPECT_EQ(prepared.url, "https://upload.put.io/v2/files/upload?oauth_token=t");
  EXPECT_EQ(prepared.headers, (netlace::Headers{{"Accept", "application/json"}}));  // libcurl writes the Content-Type
  ASSERT_TRUE(prepared.form);
  EXPECT_TRUE(prepared.body.empty());

  EXPECT_EQ(sendUpload(request, session).file.id(), 5);
  ASSERT_EQ(seen.size(), 1u);
  const Seen& s = seen[0];
  EXPECT_EQ(s.token, "t");
  EXPECT_EQ(s.accept, "application/json");
  EXPECT_TRUE(s.contentType.starts_with("multipart/form-data; boundary=")) << s.contentType;
  struct Part {
    std::string name, filename, content;
  };
  const std::vector<Part> expected = {
      {"fileName", "", name},  // a part's data is sent as it is
      {"parent_id", "", "12"},
      {"overwrite", "", "true"},
      {"file", "My _clip___X-Evil: 1.mp4", "AB\r\nC"},
  };
  // Exactly four parts, one per name, so a header injected through the file name would show up as
  // an extra or missing part.
  ASSERT_EQ(s.files.size(), expected.size());
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    auto it = s.files.find(e.name);
    ASSERT_NE(it, s.files.end());
    EXPECT_EQ(it->second.filename, e.filename);
    EXPECT_EQ(it->second.content, e.content);
  }
}

using PutioUploadSandbox = testing::PutioSandboxTest;

std::string download(httplib::Client& client, const std::string& url) {
  // The sandbox's link is fetched through the control client, so only its path from
  // "/putio-upload/" onward is used.
  auto at = url.find("/putio-upload/");
  auto r = client.Get(url.substr(at).c_str());
  if (!r || r->status != 200) throw std::runtime_error("download failed");
  return r->body;
}

void expectSameBytes(const std::string& arrived, const std::string& sent) {
  ASSERT_EQ(arrived.size(), sent.size());
  // Sizes are checked first so mismatch cannot run past the shorter string; the failure reports
  // only the first differing offset, not megabytes of bytes.
  auto mismatch = std::mismatch(arrived.begin(), arrived.end(), sent.begin());
  EXPECT_TRUE(mismatch.first == arrived.end()) << "the bytes differ from offset " << (mismatch.first - arrived.begin());
}

TEST_F(PutioUploadSandbox, FiftyMegabytesFromMemoryArriveIntact) {
  // 50u << 20 is 52,428,800 bytes; a copy is kept because the data is moved into the request.
  std::string data = randomBytes(50u << 20, 7);
  const std::string copy = data;
  auto auth = testing::token("sandbox-token-upload");
  PutioAPIDataFileUploadRequest request(auth, std::move(data), "big.mkv", "1");
  auto uploaded = sendUpload(request).file;
  EXPECT_EQ(uploaded.size(), static_cast<double>(copy.size()));
  EXPECT_EQ(uploaded.identification().parentFolderId, 1);
  auto url = netlace::requestAndConstructSuccessOrThrow(PutioAPIFileURLRequest(uploaded.identifier(), auth)).url;
  auto client = control();
  expectSameBytes(download(client, url), copy);
}

TEST_F(PutioUploadSandbox, AFileStreamsWithProgressAndArrivesIntact) {
  const std::string data = randomBytes(6u << 20, 8);
  // The process id keeps concurrent runs from writing the same temporary file.
  const auto path = std::filesystem::temp_directory_path() / ("putio-upload-test-" + std::to_string(getpid()) + ".mkv");
  // The temporary stream is flushed and closed at the end of this statement, before the request
  // reads the file.
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  auto auth = testing::token("sandbox-token-upload3");
  PutioAPIDataFileUploadRequest request(auth, netlace::FormPartContent::file(path), "streamed.mkv", "0");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  auto uploaded = sendUpload(request, [&](std::uint64_t sent, std::uint64_t total) { reports.emplace_back(sent, total); }).file;
  std::filesystem::remove(path);

  EXPECT_EQ(uploaded.size(), static_cast<double>(data.size()));
  EXPECT_EQ(uploaded.identification().name, "streamed.mkv");
  auto url = netlace::requestAndConstructSuccessOrThrow(PutioAPIFileURLRequest(uploaded.identifier(), auth)).url;
  auto client = control();
  expectSameBytes(download(client, url), data);

  // Progress must come in several reports, all with the same total, which exceeds the 6 MiB file
  // by the form's fields but by less than 2048 bytes; sent rises strictly and ends at the total.
  ASSERT_GE(reports.size(), 3u);
  const std::uint64_t total = reports.back().second;
  EXPECT_GT(total, data.size());  // the whole form: the file and the fields around it
  EXPECT_LT(total, data.size() + 2048);
  EXPECT_EQ(reports.back().first, total);
  for (std::size_t i = 1; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].second, total);
    EXPECT_GT(reports[i].first, reports[i - 1].first) << "report " << i;
  }
}

TEST_F(PutioUploadSandbox, AReaderThatFailsLeavesNoFileBehind) {
  auto auth = testing::token("sandbox-token-upload4");
  // Yields 1 MiB of 'v' in chunks of at most the buffer's capacity, then throws on the next call,
  // well short of the 8 MiB announced to readerOnce.
  auto reader = [sent = std::size_t{0}](char* buffer, std::size_t capacity) mutable -> std::size_t {
    if (sent >= (1u << 20)) throw std::runtime_error("the camera roll went away");
    std::size_t n = std::min<std::size_t>(capacity, (1u << 20) - sent);
    std::memset(buffer, 'v', n);
    sent += n;
    return n;
  };
  PutioAPIDataFileUploadRequest request(auth, netlace::FormPartContent::readerOnce(8u << 20, reader), "broken.mkv", "0");
  try {
    sendUpload(request);
    FAIL() << "a broken upload was reported as a success";
  } catch (const netlace::RequestBodyError& e) {
    std::string text = e.what();
    EXPECT_NE(text.find("the camera roll went away"), std::string::npos) << text;
    // 1048576 of 8388608 are the bytes read before the throw and the announced size; the message
    // must also leave out the token.
    EXPECT_NE(text.find("after 1048576 of 8388608 bytes"), std::string::npos) << text;
    EXPECT_EQ(text.find("sandbox-token-upload4"), std::string::npos) << text;
  }
  using RT = PutioAPIFilesListRequest::RequestType;
  // Lists up to 1000 items of the root to check no partial broken.mkv was kept.
  auto listing = netlace::requestAndConstructSuccessOrThrow(PutioAPIFilesListRequest(auth, RT::root(), std::nullopt, 1000));
  for (const auto& f : listing.files) EXPECT_NE(f.identification().name, "broken.mkv");
}

TEST_F(PutioUploadSandbox, GenericSendPathUploadsToo) {
  auto auth = testing::token("sandbox-token-upload2");
  // The request also works with the generic send path, since it declares its own response type.
  auto answer = netlace::requestAndConstructSuccessOrThrow(PutioAPIDataFileUploadRequest(auth, "hello", "note \"1\".txt", "0"));
  EXPECT_EQ(answer.file.identification().name, "note \"1\".txt");  // the name part is sent as given
  EXPECT_EQ(answer.file.size(), 5);
  try {
    // Parent folder 999999 does not exist, so the upload must fail with a 404 status error.
    sendUpload(PutioAPIDataFileUploadRequest(auth, "x", "a.txt", "999999"));
    FAIL();
  } catch (const netlace::HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 404);
  }
}

}  // namespace
}  // namespace vantry
