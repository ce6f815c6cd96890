/*
 * Tests the PutioFile model: date parsing, reading Put.io JSON, readiness to watch, walks over
 * file trees, the encoded round trip, MP4 conversion state and the HLS address. videoJSON builds a
 * complete Put.io video record. folder builds a folder whose children are either a fetched list or
 * left unset by nullopt, so walks can be checked over trees with both kinds.
 */
#include "vantry/putio/file.hpp"

#include "baseworks/construct.hpp"
#include "vantry/putio/test_support.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

using J = baseworks::JSONDictionary;

// The record holds every key PutioFile needs, so a test can erase one key and expect construction
// to fail.
J videoJSON(std::int64_t id, std::string name, std::int64_t parent, double size) {
  return J{{"id", id},         {"name", name},         {"parent_id", parent},  {"file_type", "VIDEO"},
           {"content_type", "video/mp4"}, {"size", size}, {"is_shared", false}, {"is_hidden", false},
           {"is_mp4_available", false}, {"created_at", "2020-01-01T00:00:00"}, {"updated_at", "2020-01-02T00:00:00"}};
}

PutioFile video(std::int64_t id, std::string name, double size = 100) { return PutioFile(videoJSON(id, name, 0, size)); }

PutioFile folder(std::int64_t id, std::string name, std::optional<std::vector<PutioFile>> children) {
  PutioFolder f;
  // Only a given child list marks the folder as fetched; nullopt leaves PutioFolder's own default
  // state.
  if (children) f.state = PutioFolder::State::fetchedWith(std::move(*children));
  return PutioFile(0, false, false, dateWithTimeIntervalSince1970(0), dateWithTimeIntervalSince1970(0),
                   PutioFileContentType::folder(f), PutioFileIdentification(id, std::move(name), 0));
}

TEST(PutioDate, ParsesBothPutioPatternsAsUTC) {
  // Both patterns are read as UTC, and the fractional one keeps six digits after the seconds.
  EXPECT_EQ(putioFrom("2019-05-06T07:08:09"), dateWithTimeIntervalSince1970(1557126489));
  auto fractional = putioFrom("2019-05-06T07:08:09.123456");
  ASSERT_TRUE(fractional);
  EXPECT_NEAR(timeIntervalSince1970(*fractional), 1557126489.123456, 1e-6);
  // Rejected inputs are a space instead of T, a date alone, a zone suffix, an impossible day, hour
  // 24, a three-digit fraction and empty text.
  for (const char* bad : {"2019-05-06 07:08:09", "2019-05-06", "2019-05-06T07:08:09Z", "2019-02-30T00:00:00",
                          "2019-05-06T24:00:00", "2019-05-06T07:08:09.123", ""})
    EXPECT_FALSE(putioFrom(bad)) << bad;
}

TEST(PutioFileModel, ReadsPutioJSON) {
  J folderJSON = videoJSON(5, "Movies", 0, 10);
  folderJSON["file_type"] = "FOLDER";
  folderJSON.erase("is_mp4_available");  // a folder needs no video facts
  // is_shared given as 1 still reads as shared.
  folderJSON["is_shared"] = 1;
  PutioFile f(folderJSON);
  EXPECT_TRUE(f.contentType().isFolder());
  // A folder read from JSON starts pending, with its children not yet fetched.
  EXPECT_EQ(f.contentType().asFolder()->state, PutioFolder::State::pending());
  EXPECT_TRUE(f.shared());
  EXPECT_EQ(f.identifier(), "5");
  // A file read on its own has its name as its full path.
  EXPECT_EQ(f.identification().fullPath, "Movies");

  J image = videoJSON(6, "cover.jpg", 5, 10);
  image["file_type"] = "IMAGE";
  image["content_type"] = "image/jpeg";
  // An IMAGE record still yields video facts, carrying its own content type.
  ASSERT_NE(PutioFile(image).video(), nullptr);
  EXPECT_EQ(PutioFile(image).video()->viewership.contentType, "image/jpeg");

  // Each of these makes the whole file fail.
  for (const char* key : {"size", "is_hidden", "is_shared", "created_at", "updated_at", "id", "name", "parent_id",
                          "file_type", "is_mp4_available", "content_type"}) {
    J broken = image;
    broken.erase(key);
    EXPECT_ANY_THROW(PutioFile{broken}) << key;
  }
  // A null parent_id also makes construction fail.
  J nullParent = image;
  nullParent["parent_id"] = nullptr;  // the root folder
  EXPECT_ANY_THROW(PutioFile{nullParent});
  J badDate = image;
  badDate["created_at"] = "2019-05-06 07:08:09";
  EXPECT_ANY_THROW(PutioFile{badDate});
}

TEST(PutioFileModel, ReadyToWatch) {
  struct Case {
    std::string contentType;
    bool mp4Available, needsConvertion, ready;
  };
  // A file is ready when it is already MP4 or has an MP4 copy, unless needsConvertion is set. The
  // last case shows that flag wins even over an MP4 file.
  for (const auto& c : std::vector<Case>{{"video/mp4", false, false, true},
                                         {"video/x-matroska", true, false, true},
                                         {"video/x-matroska", false, false, false},
                                         {"video/mp4", true, true, false}}) {
    PutioVideo::Viewership v{c.contentType, c.mp4Available, c.needsConvertion};
    EXPECT_EQ(v.isReadyToWatch(), c.ready) << c.contentType << c.mp4Available << c.needsConvertion;
  }
}

TEST(PutioFileModel, LeavesHonourExcludesAndMinimumSize) {
  // In this tree, folder Sample holds inside.mp4 and Movie.Sample.mkv has a matching name.
  // Exact.mp4 has size 50 and Keep.mp4 has 51. Pending has no fetched children.
  auto tree = folder(1, "Root", std::vector<PutioFile>{
                                    folder(2, "Sample", std::vector<PutioFile>{video(3, "inside.mp4")}),
                                    video(4, "Movie.Sample.mkv"),
                                    video(5, "Exact.mp4", 50),
                                    video(6, "Keep.mp4", 51),
                                    folder(7, "Pending", std::nullopt),
                                });
  auto names = [](const std::vector<PutioFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.identification().name);
    return out;
  };
  using V = std::vector<std::string>;
  // With minimum 50, Exact.mp4 at exactly 50 is dropped, so a file must be larger than the
  // minimum. Folder Sample and file Movie.Sample.mkv are excluded by name.
  EXPECT_EQ(names(tree.getLeafFilesRecursively({"sample"}, {"sample"}, 50)), (V{"Keep.mp4"}));
  // Folder excludes match whole lower-cased names as given; file excludes are substrings.
  EXPECT_EQ(names(tree.getLeafFilesRecursively({"Sample"}, {}, 50)), (V{"inside.mp4", "Movie.Sample.mkv", "Keep.mp4"}));
  // A partial folder name excludes nothing, and minimum 0 keeps every size.
  EXPECT_EQ(names(tree.getLeafFilesRecursively({"sam"}, {}, 0)),
            (V{"inside.mp4", "Movie.Sample.mkv", "Exact.mp4", "Keep.mp4"}));
  // Top-level files are walked in the given order, so a.mp4 comes before the tree's leaves.
  EXPECT_EQ(names(PutioFile::getAllLeafFilesRecursively({video(8, "a.mp4"), tree}, {"sample"}, {}, 50)),
            (V{"a.mp4", "Movie.Sample.mkv", "Keep.mp4"}));
}

TEST(PutioFileModel, FolderWalksVisitFoldersOnlyParentFirst) {
  std::vector<PutioFile> files{folder(1, "A", std::vector<PutioFile>{folder(2, "B", std::vector<PutioFile>{video(3, "v")}),
                                                                     video(4, "w")}),
                               video(5, "x"), folder(6, "C", std::nullopt)};
  std::vector<std::int64_t> order;
  // Only folders are visited, each before its children, and the pending folder C is still visited:
  // the order is 1, 2, 6.
  forEachRecurisveSubfile(files, [&](const PutioFile& f) { order.push_back(f.id()); });
  EXPECT_EQ(order, (std::vector<std::int64_t>{1, 2, 6}));
  // Folders are counted at any depth, so A and B give 2 and x adds none.
  EXPECT_EQ(recursiveFoldersCount({files[0], files[1]}), 2u);
  // folders keeps only the top-level folders, here A and C.
  EXPECT_EQ(folders(files).size(), 2u);
}

// Encoding and then decoding gives back an equal tree, including the children and the changed full
// path.
TEST(PutioFileModel, EncodedFormRoundTripsAWholeTree) {
  auto tree = folder(1, "A", std::vector<PutioFile>{folder(2, "B", std::nullopt), video(3, "v.mp4", 12.5)});
  tree.mutableIdentification().fullPath = "X/A";
  auto encoded = boost::json::value_from(tree);
  EXPECT_EQ(encoded.at("contentType").at("rawValue"), "folder");
  EXPECT_EQ(encoded.at("contentType").at("folder").at("state").at("rawValue"), "fetched");
  auto decoded = baseworks::decodeEncoded<PutioFile>(encoded);
  EXPECT_EQ(decoded, tree);
  auto notRecognized = PutioFile(1, false, false, {}, {}, PutioFileContentType::notRecognized(),
                                 PutioFileIdentification(9, "n", 0));
  EXPECT_EQ(baseworks::decodeEncoded<PutioFile>(boost::json::value_from(notRecognized)), notRecognized);

  // An unknown content kind, an unknown folder state and a missing hidden key each fail with their
  // own error type.
  auto image = encoded;
  image.at("contentType").as_object()["rawValue"] = "image";
  EXPECT_THROW(baseworks::decodeEncoded<PutioFile>(image), PutioFileContentType::CodingError);
  auto state = encoded;
  state.at("contentType").at("folder").at("state").as_object()["rawValue"] = "loading";
  EXPECT_THROW(baseworks::decodeEncoded<PutioFile>(state), PutioFolder::State::CodingError);
  auto missing = encoded;
  missing.as_object().erase("hidden");
  EXPECT_THROW(baseworks::decodeEncoded<PutioFile>(missing), baseworks::MissingKeyError);
}

TEST(PutioFileModel, MP4ConversionState) {
  // percent_done becomes progress, and without it progress is 0. An unknown status or a missing
  // mp4 wrapper throws.
  PutioMP4Conversion c(J{{"mp4", J{{"status", "CONVERTING"}, {"percent_done", 40}}}});
  EXPECT_EQ(c.status, PutioMP4Conversion::Status::converting);
  EXPECT_EQ(c.progress, 40);
  EXPECT_EQ(PutioMP4Conversion(J{{"mp4", J{{"status", "COMPLETED"}}}}).progress, 0);
  EXPECT_ANY_THROW(PutioMP4Conversion(J{{"mp4", J{{"status", "DONE"}}}}));
  EXPECT_ANY_THROW(PutioMP4Conversion(J{{"status", "COMPLETED"}}));
  EXPECT_EQ(baseworks::decodeEncoded<PutioMP4Conversion>(boost::json::value_from(c)), c);
}

TEST(PutioFileModel, HLSAddressCarriesTheToken) {
  // The token is percent-encoded in the query, with the space as %20, and subtitle_key=all follows
  // it.
  StaticPutioAPIToken t("tok en");
  EXPECT_EQ(PutioFile::videoURLForAuthProvider("42", t),
            "https://api.put.io/v2/files/42/hls/media.m3u8?oauth_token=tok%20en&subtitle_key=all");
  // An id from outside is one segment: it can neither climb to another endpoint nor cut the path.
  const std::pair<const char*, const char*> ids[] = {
      {"../../account/info#", "..%2F..%2Faccount%2Finfo%23"},
      {"1?oauth_token=x", "1%3Foauth_token%3Dx"},
      {"..", "%2E%2E"},
  };
  // Even ".." alone is escaped, as %2E%2E, so it cannot name a parent path. An empty id throws
  // invalid_argument.
  for (const auto& [id, segment] : ids)
    EXPECT_EQ(PutioFile::videoURLForAuthProvider(id, t),
              std::string("https://api.put.io/v2/files/") + segment + "/hls/media.m3u8?oauth_token=tok%20en&subtitle_key=all")
        << id;
  EXPECT_THROW(PutioFile::videoURLForAuthProvider("", t), std::invalid_argument);
}

}  // namespace
}  // namespace vantry
