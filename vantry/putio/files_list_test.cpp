/*
 * Checks the listing requests' parameters and bodies offline, the parsing of a stored page and the
 * provider's date fallback, then pages through a sandbox account. The offline tests build requests
 * and read their parameters, URL or encoded body without sending anything. The sandbox test lists
 * a folder two items at a time, follows the cursor once and runs a search.
 */
#include "vantry/putio/files_list.hpp"

#include "testing/loopback_server.hpp"
#include "vantry/putio/test_support.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

using RT = PutioAPIFilesListRequest::RequestType;

// Each case pairs a folder kind and type filter with the parent_id and file_type the query should
// hold, where nullopt means the key must be missing.
TEST(PutioFilesList, QueryByFolderKindAndFileTypes) {
  struct Case {
    RT type;
    std::optional<std::set<PutioAPIFileType>> types;
    std::optional<std::string> parent, fileType;
  };
  // A folder with id 77, so RT::parent(file) must send parent_id "77".
  auto file = PutioFile(baseworks::JSONDictionary{{"id", 77},          {"name", "F"},       {"parent_id", 0},
                                                  {"file_type", "FOLDER"}, {"size", 0},        {"is_shared", false},
                                                  {"is_hidden", false},    {"created_at", "2020-01-01T00:00:00"},
                                                  {"updated_at", "2020-01-01T00:00:00"}});
  const Case cases[] = {
      {RT::shared(), std::nullopt, "-2", std::nullopt},
      {RT::root(), std::nullopt, std::nullopt, std::nullopt},
      {RT::recursive(), std::set{PutioAPIFileType::video}, "-1", "VIDEO"},
      {RT::parent(file), std::set{PutioAPIFileType::folder, PutioAPIFileType::video}, "77", "VIDEO-AND-FOLDER"},
      {RT::parentID("12"), std::set<PutioAPIFileType>{}, "12", ""},
  };
  for (const auto& c : cases) {
    auto p = PutioAPIFilesListRequest(testing::token("t"), c.type, c.types, 250).urlParameters();
    EXPECT_EQ(p.at("per_page"), "250");
    EXPECT_EQ(p.at("mp4_status"), "true");
    // The token comes from the auth provider and is added by the base request, not by
    // listParameters.
    EXPECT_EQ(p.at("oauth_token"), "t");
    // A missing key is mapped to nullopt, so one comparison checks both that the key is present
    // and what its value is.
    EXPECT_EQ(p.count("parent_id") ? std::optional(p.at("parent_id")) : std::nullopt, c.parent);
    EXPECT_EQ(p.count("file_type") ? std::optional(p.at("file_type")) : std::nullopt, c.fileType);
  }
}

TEST(PutioFilesList, ContinuationAndSearchRequests) {
  PutioAPIFilesListContinuationRequest next(testing::token("t"), std::nullopt, 500);
  EXPECT_EQ(next.method(), netlace::NetworkMethod::POST);
  // With no cursor the body still names the key, with a null value.
  EXPECT_EQ(next.body().encoded(), R"({"cursor":null})");
  EXPECT_EQ(PutioAPIFilesListContinuationRequest(testing::token(), "abc", 5).body().encoded(), R"({"cursor":"abc"})");
  // The continuation's URL holds only the token and page size: no cursor, mp4_status or parent_id.
  EXPECT_EQ(next.urlParameters(), (netlace::Parameters{{"oauth_token", "t"}, {"per_page", "500"}}));
  auto search = PutioAPIFilesSearchRequest(testing::token("t"), "a b&c", 20).url();
  // The space becomes %20 and the ampersand %26, so the search text cannot split into extra
  // parameters.
  EXPECT_EQ(search.url, "https://api.put.io/v2/files/search?oauth_token=t&per_page=20&query=a%20b%26c");
}

TEST(PutioFilesList, PageDropsBrokenFilesAndOrdersNewestFirst) {
  // The stored page holds five files, one of which lacks a size, and a cursor.
  auto json = baseworks::parse(testing_support::readSourceFile("vantry/putio/testdata/files_page.json"));
  PutioAPIFilesListResponse page(json.as_object());
  EXPECT_EQ(page.cursor, "next-page");
  std::vector<std::int64_t> ids;
  for (const auto& f : page.files) ids.push_back(f.id());
  // 13 has no size; 14 and 12 share a date and come out in the reverse of their answer order.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{15, 14, 12, 11}));

  auto noCursor = json.as_object();
  // A null cursor parses as absent, the signal that there is no next page.
  noCursor["cursor"] = nullptr;
  EXPECT_FALSE(PutioAPIFilesListResponse(noCursor).cursor);
  auto noFiles = json.as_object();
  noFiles.erase("files");
  // Without "files" the whole answer is rejected, not read as an empty page.
  EXPECT_THROW(PutioAPIFilesListResponse{noFiles}, baseworks::MissingKeyError);
  // A top-level JSON array is not an object, so construction fails before the response type is
  // reached.
  EXPECT_THROW(PutioAPIFilesListRequest::constructResponse(boost::json::array{}), netlace::ObjectConstructionError);
}

TEST(PutioFilesProvider, MostRecentlyCreatedAt) {
  // Provider returns a copy of list, so each call to files() sees the list as it was set.
  struct Provider final : PutioFilesProvider {
    std::vector<PutioFile> list;
    std::string identifier() const override { return "p"; }
    std::vector<PutioFile> files() const override { return list; }
  };
  Provider empty;
  EXPECT_EQ(empty.mostRecentlyCreatedAt(), PutioFilesProvider::distantPast());
  EXPECT_EQ(utcText(PutioFilesProvider::distantPast()), "0001-01-01T00:00:00Z");
  auto json = baseworks::parse(testing_support::readSourceFile("vantry/putio/testdata/files_page.json"));
  Provider some;
  some.list = PutioAPIFilesListResponse(json.as_object()).files;
  // The newest createdAt in the stored page, after file 13 has been dropped.
  EXPECT_EQ(some.mostRecentlyCreatedAt(), *putioFrom("2021-02-03T04:05:06"));
}

using PutioListingSandbox = testing::PutioSandboxTest;

TEST_F(PutioListingSandbox, PagesThroughAFolderWithTheCursor) {
  auto auth = testing::token();
  // Video only, two per page: the sandbox folder has three matches, so the first page must carry a
  // cursor.
  auto first = netlace::requestAndConstructSuccessOrThrow(
      PutioAPIFilesListRequest(auth, RT::parentID("1"), std::set{PutioAPIFileType::video}, 2));
  ASSERT_TRUE(first.cursor);
  EXPECT_EQ(first.files.size(), 2u);
  auto second = netlace::requestAndConstructSuccessOrThrow(PutioAPIFilesListContinuationRequest(auth, first.cursor, 2));
  EXPECT_EQ(second.files.size(), 1u);
  // The second page holds the last match and no cursor, which ends the walk.
  EXPECT_FALSE(second.cursor);
  auto found = netlace::requestAndConstructSuccessOrThrow(PutioAPIFilesSearchRequest(auth, "inception", 10));
  ASSERT_EQ(found.files.size(), 1u);
  EXPECT_EQ(found.files[0].identification().name, "Inception.2010.1080p.mkv");
}

}  // namespace
}  // namespace vantry
