/*
 * Checks the single-file requests in three ways. Offline, it checks the URL, method, cache
 * lifetime and body that each request builds. Also offline, it checks how the answer constructors
 * accept or reject JSON. Against the sandbox, it runs a full round: reading a file, fetching its
 * address, creating and deleting a folder, and converting a video. fileWithId builds a minimal MP4
 * file whose only varying part is the id used in paths and deletion bodies.
 */
#include "vantry/putio/file_operations.hpp"

#include "vantry/putio/files_list.hpp"
#include "vantry/putio/test_support.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

using J = baseworks::JSONDictionary;
using testing::token;

PutioFile fileWithId(std::int64_t id) {
  return PutioFile(1, false, false, {}, {}, PutioFileContentType::video(PutioVideo("video/mp4")),
                   PutioFileIdentification(id, "f", 0));
}

TEST(PutioFileOperations, RequestsAreShapedAsPutioExpects) {
  EXPECT_EQ(PutioAPIFileInfoRequest("42", token("t")).url().url, "https://api.put.io/v2/files/42?oauth_token=t");
  auto address = PutioAPIFileURLRequest("42", token("t")).url();
  EXPECT_EQ(address.url, "https://api.put.io/v2/files/42/url?oauth_token=t");
  // The streaming address request is cached for 10800 seconds, while the download address request
  // has no cache lifetime. The extra int given to PutioGetFileURLRequest changes nothing in its
  // URL.
  EXPECT_EQ(address.cacheLifetime, 10800);
  EXPECT_FALSE(PutioAPIFilesDownloadURLRequest("42", token("t")).url().cacheLifetime);
  EXPECT_EQ(PutioGetFileURLRequest(token("t"), "42", 7).url().url, "https://api.put.io/v2/files/42/url?oauth_token=t");

  // An id from outside stays one path segment: it can neither add a query nor climb the path.
  EXPECT_EQ(PutioAPIFileInfoRequest("1?oauth_token=x", token("t")).url().url,
            "https://api.put.io/v2/files/1%3Foauth_token%3Dx?oauth_token=t");
  EXPECT_EQ(PutioAPIFileURLRequest("../account", token("t")).url().url,
            "https://api.put.io/v2/files/..%2Faccount/url?oauth_token=t");

  auto deletion = PutioAPIFilesDeletionRequest(token("t"), {fileWithId(3), fileWithId(1)}, true).url();
  EXPECT_EQ(deletion.url, "https://api.put.io/v2/files/delete?oauth_token=t&skip_trash=true");
  EXPECT_EQ(deletion.body, R"({"file_ids":["3","1"]})");
  // An empty selection with a default token still builds a body, listing no ids.
  EXPECT_EQ(PutioAPIFilesDeletionRequest(token(), {}, false).url().body, R"({"file_ids":[]})");

  // Conversion is a POST whose body carries an empty cursor. The status check is a GET on the same
  // path.
  auto mp4 = PutioAPIMP4ConversionRequest(fileWithId(9), token("t")).url();
  EXPECT_EQ(mp4.method, netlace::NetworkMethod::POST);
  EXPECT_EQ(mp4.body, R"({"cursor":""})");
  EXPECT_EQ(PutioAPIMP4ConversionStatusRequest(fileWithId(9), token("t")).url().url,
            "https://api.put.io/v2/files/9/mp4?oauth_token=t");
}

TEST(PutioFileOperations, FolderLocationsAreTextBodies) {
  using L = PutioAPIFolderCreationLocation;
  EXPECT_EQ(L::root("New").body(), (J{{"parent_id", "0"}, {"name", "New"}}));
  EXPECT_EQ(L::pathRaw("/a/b").body(), (J{{"path", "/a/b"}}));
  // Parent names are joined under a leading slash, then the new name is appended.
  EXPECT_EQ(L::path({"Movies", "2024"}, "New").body(), (J{{"path", "/Movies/2024/New"}}));
  EXPECT_EQ(L::parent("12", "New").body(), (J{{"parent_id", "12"}, {"name", "New"}}));
}

TEST(PutioFileOperations, AnswersNeedTheirFileOrAValidAddress) {
  // The first answer fails because "file" is not a dictionary, the second because the inner file
  // lacks the other required keys.
  EXPECT_THROW(PutioAPIFileInfoResponse(J{{"file", "x"}}), baseworks::MissingKeyError);
  EXPECT_THROW(PutioAPIFileInfoResponse(J{{"file", J{{"id", 1}}}}), baseworks::MissingKeyError);
  EXPECT_EQ(PutioAPIFileURLResponse(J{{"url", "https://cdn.put.io/x.mp4"}}).url, "https://cdn.put.io/x.mp4");
  EXPECT_THROW(PutioAPIFileURLResponse(J{{"url", "not an address"}}), baseworks::InvalidValueError);
  EXPECT_THROW(PutioAPIFilesDownloadURLResponse(J{}), baseworks::MissingKeyError);
  // This answer type keeps any text, with no address check.
  EXPECT_EQ(PutioAPIGetURLResponse(J{{"url", "anything"}}).url, "anything");
  // A 400 whose message says no conversion is needed reads as notRequired. The same shape with
  // another message and a 500 is a status error.
  EXPECT_EQ(PutioAPIMP4ConversionRequest::constructResponse(
                J{{"status", "ERROR"}, {"error_message", "File does not need to be converted to MP4."}}, 400)
                .status,
            PutioRequestStatus::notRequired);
  EXPECT_THROW(PutioAPIMP4ConversionRequest::constructResponse(J{{"status", "ERROR"}, {"error_message", "x"}}, 500),
               netlace::HTTPStatusError);
}

using PutioFileOperationsSandbox = testing::PutioSandboxTest;

TEST_F(PutioFileOperationsSandbox, InfoAddressFolderDeletionAndConversion) {
  auto auth = token("sandbox-token-ops");
  // The sandbox's file 2 is a Matroska video. Its streaming address contains the id followed by
  // the file name.
  EXPECT_EQ(netlace::requestAndConstructSuccessOrThrow(PutioAPIFileInfoRequest("2", auth)).file.identification().name,
            "Inception.2010.1080p.mkv");
  auto inception = netlace::requestAndConstructSuccessOrThrow(PutioAPIFileInfoRequest("2", auth)).file;
  std::string url = inception.fileURLForAuthProvider(auth);
  EXPECT_NE(url.find("/2/Inception.2010.1080p.mkv"), std::string::npos) << url;

  auto folder = netlace::requestAndConstructSuccessOrThrow(
                    PutioAPIFilesFolderCreationRequest(PutioAPIFolderCreationLocation::parent("1", "Extras"), auth))
                    .file;
  EXPECT_TRUE(folder.contentType().isFolder());
  EXPECT_EQ(folder.identification().parentFolderId, 1);
  // With skipTrash true, looking the folder up again must answer 404.
  auto deleted = netlace::requestAndConstructSuccessOrThrow(PutioAPIFilesDeletionRequest(auth, {folder}, true));
  EXPECT_EQ(deleted.status, PutioRequestStatus::ok);
  try {
    netlace::requestAndConstructSuccessOrThrow(PutioAPIFileInfoRequest(folder.identifier(), auth));
    FAIL() << "the folder was deleted";
  } catch (const netlace::HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 404);
  }

  // A Matroska video converts step by step; an MP4 needs no conversion.
  EXPECT_EQ(netlace::requestAndConstructSuccessOrThrow(PutioAPIMP4ConversionRequest(inception, auth)).status,
            PutioRequestStatus::ok);
  // Polls at most eight times and stops at completed, which must report progress 100. The first
  // state seen must be enqueued.
  std::vector<PutioMP4Conversion::Status> seen;
  for (int i = 0; i < 8; ++i) {
    auto state = netlace::requestAndConstructSuccessOrThrow(PutioAPIMP4ConversionStatusRequest(inception, auth));
    seen.push_back(state.status);
    if (state.status == PutioMP4Conversion::Status::completed) {
      EXPECT_EQ(state.progress, 100);
      break;
    }
  }
  EXPECT_EQ(seen.front(), PutioMP4Conversion::Status::enqueued);
  EXPECT_EQ(seen.back(), PutioMP4Conversion::Status::completed);
  // The sandbox's file 5 is treated as needing no conversion, so the request yields notRequired
  // rather than ok.
  auto arrival = netlace::requestAndConstructSuccessOrThrow(PutioAPIFileInfoRequest("5", auth)).file;
  EXPECT_EQ(netlace::requestAndConstructSuccessOrThrow(PutioAPIMP4ConversionRequest(arrival, auth)).status,
            PutioRequestStatus::notRequired);
}

}  // namespace
}  // namespace vantry
