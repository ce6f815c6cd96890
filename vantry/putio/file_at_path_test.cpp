/*
 * Tests path splitting offline, then checks folder resolution and remembered-id verification
 * against a Put.io sandbox. The fixture's run turns each completion-based call into a blocking
 * result. It passes the call a completion that fulfils a shared promise, then waits on that
 * promise's future. The sandbox assertions expect Movies to resolve to id 1, Series to 10 and
 * Series/Show to 11.
 */
#include "vantry/putio/file_at_path.hpp"

#include "vantry/putio/file_operations.hpp"
#include "vantry/putio/files_list.hpp"
#include "vantry/putio/test_support.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

using FileResult = baseworks::Result<PutioFile>;

// Leading, trailing and doubled slashes produce no empty names. A path made only of slashes
// produces no names at all, and the resolver treats that path as invalid.
TEST(PutioFileAtPath, PathComponents) {
  using V = std::vector<std::string>;
  EXPECT_EQ(PutioFileAtPathRequest::components("/Movies//New/"), (V{"Movies", "New"}));
  EXPECT_EQ(PutioFileAtPathRequest::components("Movies"), (V{"Movies"}));
  EXPECT_EQ(PutioFileAtPathRequest::components("///"), V{});
}

class PutioFileAtPathSandbox : public testing::PutioSandboxTest {
 protected:
  FileResult resolve(const std::string& path) {
    return run([&](auto done) {
      PutioFileAtPathRequest::getFolderOrCreate(path, auth, callbackQueue, done);
    });
  }
  FileResult verify(std::optional<std::string> id, const std::string& path) {
    return run([&](auto done) {
      PutioFileAtPathRequest::verifyFolderOrCreate(id, path, auth, callbackQueue, done);
    });
  }
  template <class Start>
  FileResult run(Start start) {
    // Every copy of the std::function completion holds the promise through shared ownership, so
    // each copy reaches the same promise.
    auto promise = std::make_shared<std::promise<FileResult>>();
    auto future = promise->get_future();
    auto queue = callbackQueue;
    start([promise, queue](FileResult r) {
      // The outcome must arrive on the caller's serial queue, not on the global queue where the
      // steps run.
      EXPECT_TRUE(queue.isCurrent());
      promise->set_value(std::move(r));
    });
    return testing::waitFor(future);
  }
  std::vector<PutioFile> foldersIn(const std::string& parent) {
    using RT = PutioAPIFilesListRequest::RequestType;
    // Lists up to 1000 folders directly under parent, where "0" means the root. That is far more
    // than the 250 the resolver looks at, so a duplicate could not hide.
    return netlace::requestAndConstructSuccessOrThrow(
               PutioAPIFilesListRequest(auth, parent == "0" ? RT::root() : RT::parentID(parent),
                                        std::set{PutioAPIFileType::folder}, 1000))
        .files;
  }

  PutioAuthProviderRef auth = testing::token("sandbox-token-paths");
  netlace::Queue callbackQueue = netlace::Queue::makeSerial();
};

TEST_F(PutioFileAtPathSandbox, WalksExistingFoldersAndCreatesWhatIsMissing) {
  // Movies already exists, so only New is created inside it. The doubled and trailing slashes are
  // skipped.
  auto created = resolve("/Movies//New/");
  ASSERT_TRUE(created.isSuccess());
  EXPECT_EQ(created.value()->identification().name, "New");
  EXPECT_EQ(created.value()->identification().parentFolderId, 1);  // inside the existing Movies
  // A second resolution finds it instead of making another.
  EXPECT_EQ(resolve("Movies/New").value()->id(), created.value()->id());
  // Counting New under folder 1 shows that the second resolution found the folder instead of
  // creating another.
  std::size_t news = 0;
  for (const auto& f : foldersIn("1")) news += f.identification().name == "New";
  EXPECT_EQ(news, 1u);
  // The bare name is found at the root.
  EXPECT_EQ(resolve("Movies").value()->id(), 1);
}

TEST_F(PutioFileAtPathSandbox, LetterCaseMattersAndEmptyPathsAreInvalid) {
  // Lookup is exact and case-sensitive, so movies does not match Movies (id 1). A new root folder
  // is made, with parent 0.
  auto lower = resolve("movies");
  ASSERT_TRUE(lower.isSuccess());
  EXPECT_NE(lower.value()->id(), 1);
  EXPECT_EQ(lower.value()->identification().parentFolderId, 0);
  for (const char* path : {"", "/", "//"}) {
    auto r = resolve(path);
    ASSERT_FALSE(r.isSuccess());
    EXPECT_THROW(r.get(), PutioFileAtPathRequestError);
  }
}

TEST_F(PutioFileAtPathSandbox, RememberedIdFallsBackToThePathOnlyOn404) {
  EXPECT_EQ(verify(std::string("12"), "/Elsewhere").value()->identification().name, "Season 1");  // kind unchecked
  // The sandbox does not know id 987654, so the path is resolved instead and yields Show's id.
  auto fallback = verify(std::string("987654"), "/Series/Show");
  ASSERT_TRUE(fallback.isSuccess());
  EXPECT_EQ(fallback.value()->id(), 11);
  EXPECT_EQ(verify(std::nullopt, "Series").value()->id(), 10);
  // A failure that is not 404 is reported, not papered over with the path.
  resetStats();
  // The sandbox control endpoint makes the next call fail once with 500. The list count afterwards
  // being 0 shows the path was never walked.
  ASSERT_TRUE(control().Post("/putio/v2/_sandbox/fail-info?times=1"));
  auto serverError = verify(std::string("12"), "Series");
  ASSERT_FALSE(serverError.isSuccess());
  try {
    serverError.get();
  } catch (const netlace::HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 500);
  }
  EXPECT_EQ(count("list", "sandbox-token-paths"), 0);
  // A token the sandbox rejects makes the info call fail with 401. That failure is reported too,
  // rather than replaced by the path.
  auto wrongToken = run([&](auto done) {
    PutioFileAtPathRequest::verifyFolderOrCreate(std::string("12"), "Series", testing::token("wrong"), callbackQueue, done);
  });
  ASSERT_FALSE(wrongToken.isSuccess());
  try {
    wrongToken.get();
  } catch (const netlace::HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 401);
  }
}

}  // namespace
}  // namespace vantry
