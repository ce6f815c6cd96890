#include "vantry/putio/upload.hpp"

#include "vantry/putio/file_operations.hpp"
#include "vantry/putio/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace vantry {
namespace {

TEST(PutioUpload, BodyByteForByte) {
  PutioAPIDataFileUploadRequest request(testing::token("t"), "AB\r\nC", "My \"clip\"\r\nX-Evil: 1.mp4", "12");
  const std::string& b = request.form().boundary;
  ASSERT_EQ(b.size(), 36u);
  EXPECT_EQ(b, [&] {
    std::string upper = b;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }());
  const std::string expected =
      "--" + b + "\r\n" + "Content-Disposition: form-data; name=\"fileName\"\r\n\r\n" +
      "My \"clip\"\r\nX-Evil: 1.mp4\r\n" +  // a part's data is sent as it is
      "--" + b + "\r\n" + "Content-Disposition: form-data; name=\"parent_id\"\r\n\r\n12\r\n" +  //
      "--" + b + "\r\n" + "Content-Disposition: form-data; name=\"overwrite\"\r\n\r\ntrue\r\n" +  //
      "--" + b + "\r\n" + "Content-Disposition: form-data; name=\"file\"; filename=\"My _clip___X-Evil: 1.mp4\"\r\n\r\n" +
      "AB\r\nC\r\n" +  //
      "--" + b + "--\r\n";
  EXPECT_EQ(request.bodyData(), expected);

  auto prepared = request.url();
  EXPECT_EQ(prepared.url, "https://upload.put.io/v2/files/upload?oauth_token=t");
  EXPECT_EQ(prepared.headers.size(), 2u);
  EXPECT_EQ(prepared.headers.at("Accept"), "application/json");
  EXPECT_EQ(prepared.headers.at("Content-Type"), "multipart/form-data; boundary=" + b);
  EXPECT_EQ(prepared.body, expected);
  // Each request value has a boundary of its own.
  EXPECT_NE(PutioAPIDataFileUploadRequest(testing::token(), "", "a", "0").form().boundary, b);
}

TEST(PutioUpload, ContentTypeLineWhenAPartHasOne) {
  PutioAPIDataFileUploadRequest::MultipartForm form{"B", {{"n", std::make_shared<const std::string>("d"), "f", "text/plain"}}};
  EXPECT_EQ(form.bodyData(),
            "--B\r\nContent-Disposition: form-data; name=\"n\"; filename=\"f\"\r\nContent-Type: text/plain\r\n\r\nd\r\n--B--\r\n");
}

using PutioUploadSandbox = testing::PutioSandboxTest;

std::string download(httplib::Client& client, const std::string& url) {
  auto at = url.find("/putio-upload/");
  auto r = client.Get(url.substr(at).c_str());
  if (!r || r->status != 200) throw std::runtime_error("download failed");
  return r->body;
}

TEST_F(PutioUploadSandbox, FiftyMegabytesArriveIntact) {
  std::string data(50u << 20, '\0');
  std::mt19937_64 random(7);
  for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
    auto v = random();
    std::memcpy(&data[i], &v, 8);
  }
  const std::string copy = data;
  auto auth = testing::token("sandbox-token-upload");
  PutioAPIDataFileUploadRequest request(auth, std::move(data), "big.mkv", "1");
  auto uploaded = sendUpload(request).file;
  EXPECT_EQ(uploaded.size(), static_cast<double>(copy.size()));
  EXPECT_EQ(uploaded.identification().parentFolderId, 1);
  auto url = netlace::requestAndConstructSuccessOrThrow(PutioAPIFileURLRequest(uploaded.identifier(), auth)).url;
  auto client = control();
  std::string arrived = download(client, url);
  ASSERT_EQ(arrived.size(), copy.size());
  auto mismatch = std::mismatch(arrived.begin(), arrived.end(), copy.begin());
  EXPECT_TRUE(mismatch.first == arrived.end()) << "the bytes differ from offset " << (mismatch.first - arrived.begin());
}

TEST_F(PutioUploadSandbox, GenericSendPathUploadsToo) {
  auto auth = testing::token("sandbox-token-upload2");
  auto answer = netlace::requestAndConstructSuccessOrThrow(PutioAPIDataFileUploadRequest(auth, "hello", "note \"1\".txt", "0"));
  EXPECT_EQ(answer.file.identification().name, "note \"1\".txt");  // the name part is sent as given
  EXPECT_EQ(answer.file.size(), 5);
  try {
    sendUpload(PutioAPIDataFileUploadRequest(auth, "x", "a.txt", "999999"));
    FAIL();
  } catch (const netlace::HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 404);
  }
}

}  // namespace
}  // namespace vantry
