/*
 * Tests the two ways of walking an account's folders: a flat walker that lists every item in pages
 * and assembles the tree from parent ids, and a recursive walker that lists folder by folder,
 * optionally reusing a cache. assembleTree is checked directly and against a reference pool walk,
 * a loopback server serving a random tree in pages of seven checks that both walkers give every
 * item its full path, and sandbox tests cover retries, released walkers, caching, failures,
 * refusal of blocking fetches on shared queues and page counts. A Recorder delegate turns a
 * walker's first report into a future the test waits on.
 */
#include "vantry/putio/all_files_list.hpp"
#include "vantry/putio/recursive_files_tree.hpp"

#include "baseworks/text.hpp"
#include "netlace/queue.hpp"
#include "testing/loopback_server.hpp"
#include "vantry/putio/test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <thread>

namespace vantry {
namespace {

using Outcome = baseworks::Result<std::vector<PutioFile>>;

// Collects the first report of a walker and whether every report came on the main queue.
class Recorder final : public PutioAPIAllFilesListRequestDelegate, public PutioAPIRecursiveFilesTreeRequestDelegate {
 public:
  void allFilesListRequest(PutioAPIAllFilesListRequest& r, const Outcome& o) override {
    // Records whether the walker still called itself fetching at report time; the tests expect it
    // to have finished first.
    fetchingWhenReported = r.isFetching();
    record(o);
  }
  void recursiveFilesRequest(PutioAPIRecursiveFilesTreeRequest& r, const Outcome& o) override {
    fetchingWhenReported = r.isFetching();
    record(o);
  }
  // Waits at most 120 seconds, so a walker that never reports fails the test instead of hanging
  // it.
  Outcome wait() { return testing::waitFor(future_, std::chrono::seconds(120)); }

  std::atomic<int> reports{0};
  std::atomic<int> offMain{0};
  // Starts true so a report is needed to clear it.
  std::atomic<bool> fetchingWhenReported{true};

 private:
  void record(const Outcome& o) {
    if (!netlace::Queue::main().isCurrent()) ++offMain;
    // Only the first report sets the promise, since setting a value twice throws; later reports
    // are just counted.
    if (reports++ == 0) promise_.set_value(o);
  }
  std::promise<Outcome> promise_;
  std::future<Outcome> future_ = promise_.get_future();
};

// createdAt is id seconds after the epoch, so ordering by creation date follows ids; each item has
// size 1 and non-folders are MP4 videos.
PutioFile make(std::int64_t id, std::string name, std::int64_t parent, bool isFolder) {
  auto content = isFolder ? PutioFileContentType::folder({})
                          : PutioFileContentType::video(PutioVideo("video/mp4"));
  return PutioFile(1, false, false, dateWithTimeIntervalSince1970(static_cast<double>(id)),
                   dateWithTimeIntervalSince1970(0), content, PutioFileIdentification(id, std::move(name), parent));
}

// Linear search returning the first item with that name, or null when none matches.
const PutioFile* child(const std::vector<PutioFile>& files, const std::string& name) {
  for (const auto& f : files)
    if (f.identification().name == name) return &f;
  return nullptr;
}

const std::vector<PutioFile>& childrenOf(const PutioFile& f) {
  // Non-folders have no children; the static empty vector lets a reference be returned for them.
  static const std::vector<PutioFile> none;
  const auto* folder = f.contentType().asFolder();
  return folder ? folder->state.files() : none;
}

// Follows the names one level at a time and returns null at the first missing name; an empty path
// also gives null.
const PutioFile* at(const std::vector<PutioFile>& top, std::initializer_list<const char*> path) {
  const std::vector<PutioFile>* level = &top;
  const PutioFile* found = nullptr;
  for (const char* name : path) {
    found = child(*level, name);
    if (!found) return nullptr;
    level = &childrenOf(*found);
  }
  return found;
}

std::size_t itemCount(const std::vector<PutioFile>& files) {
  std::size_t n = 0;
  // Each item counts once plus all its descendants: A holding B holding C gives 3.
  for (const auto& f : files) n += 1 + itemCount(childrenOf(f));
  return n;
}

TEST(PutioFlatAssembly, BuildsTheTreeFromParentIdsWithFullPaths) {
  // D's parent 99 is not in the list, C's parent is B, A and E are top-level folders, and N has an
  // unrecognised content type.
  std::vector<PutioFile> flat{make(4, "D", 99, false), make(3, "C", 2, false), make(1, "A", 0, true),
                              make(2, "B", 1, true),   make(5, "E", 0, true),
                              PutioFile(1, false, false, {}, {}, PutioFileContentType::notRecognized(),
                                        PutioFileIdentification(6, "N", 0))};
  auto top = PutioAPIAllFilesListRequest::assembleTree(flat);
  ASSERT_EQ(top.size(), 2u);  // A and E; D's parent is not listed, N is not recognised
  const PutioFile* b = at(top, {"A", "B"});
  const PutioFile* c = at(top, {"A", "B", "C"});
  ASSERT_TRUE(b && c);
  EXPECT_EQ(b->identification().fullPath, "A/B");
  EXPECT_EQ(c->identification().fullPath, "A/B/C");
  EXPECT_EQ(at(top, {"A"})->identification().fullPath, "A");
  // A folder with no listed children is fetched and empty, never pending.
  ASSERT_NE(at(top, {"E"})->contentType().asFolder(), nullptr);
  EXPECT_EQ(at(top, {"E"})->contentType().asFolder()->state, PutioFolder::State::fetchedWith({}));
}

// The assembly as a pool of wrappers that folders take their children from, step by step.
std::vector<PutioFile> poolAssembly(const std::vector<PutioFile>& flat) {
  struct Wrapper {
    PutioFile file;
    std::vector<Wrapper> subfiles;
  };
  std::vector<std::optional<Wrapper>> pool;
  for (const auto& f : flat)
    if (f.contentType().kind() != PutioFileContentType::notRecognizedKind) pool.push_back(Wrapper{f, {}});
  // Takes every remaining wrapper with that parent, in listing order, and empties its slot.
  auto removeWithParent = [&](std::int64_t parent) {
    std::vector<Wrapper> out;
    for (auto& w : pool)
      if (w && w->file.identification().parentFolderId == parent) {
        out.push_back(std::move(*w));
        w.reset();
      }
    return out;
  };
  // Depth first: each folder takes its children from the pool before the next sibling does, and
  // each child's path is its parent's path, a slash and its own name.
  std::function<void(Wrapper&)> fill = [&](Wrapper& w) {
    if (!w.file.contentType().isFolder()) return;
    w.subfiles = removeWithParent(w.file.id());
    for (auto& sub : w.subfiles) {
      sub.file.mutableIdentification().fullPath = w.file.identification().fullPath + "/" + sub.file.identification().name;
      fill(sub);
    }
  };
  // Turns wrappers back into files, giving every folder a fetched state with its children, empty
  // when it took none.
  std::function<PutioFile(Wrapper&)> toFile = [&](Wrapper& w) {
    if (w.file.contentType().isFolder()) {
      std::vector<PutioFile> children;
      for (auto& sub : w.subfiles) children.push_back(toFile(sub));
      PutioFolder folder;
      folder.state = PutioFolder::State::fetchedWith(std::move(children));
      w.file.setContentType(PutioFileContentType::folder(folder));
    }
    return w.file;
  };
  // Parent id 0 marks the top level; items whose parent is never taken stay in the pool and are
  // left out.
  auto top = removeWithParent(0);
  std::vector<PutioFile> out;
  for (auto& w : top) {
    fill(w);
    out.push_back(toFile(w));
  }
  return out;
}

TEST(PutioFlatAssembly, AgreesWithThePoolWalkOnUntidyListings) {
  // Repeated ids, a folder that is its own parent, missing parents, children before parents.
  std::mt19937 random(3);
  std::size_t nested = 0;
  for (int round = 0; round < 20; ++round) {
    std::vector<PutioFile> flat;
    for (int i = 0; i < 300; ++i) {
      // Ids 1–120 over 300 items force repeats, and parents up to 130 include ids that never
      // occur.
      std::int64_t id = std::uniform_int_distribution<int>(1, 120)(random);
      std::int64_t parent = std::uniform_int_distribution<int>(0, 130)(random);
      // Every fiftieth item is its own parent.
      if (i % 50 == 0) parent = id;
      // A parent divisible by 7 (0 included) becomes the top level, and two items in three are
      // folders.
      flat.push_back(make(id, "n" + std::to_string(i), parent % 7 == 0 ? 0 : parent, i % 3 != 0));
    }
    auto assembled = PutioAPIAllFilesListRequest::assembleTree(flat);
    EXPECT_EQ(assembled, poolAssembly(flat)) << "round " << round;
    // Counts items below the top level, so the equality above is not met by flat lists alone.
    nested += itemCount(assembled) - assembled.size();
  }
  EXPECT_GT(nested, 100u);  // the listings did form trees
}

TEST(PutioFlatAssembly, DeepChainsAssembleWithoutRecursion) {
  std::vector<PutioFile> flat;
  // Item i's parent is i - 1, so item 1 is the only top-level item and the chain is 5000 folders
  // deep.
  for (int i = 1; i <= 5000; ++i) flat.push_back(make(i, "f", i - 1, true));
  auto top = PutioAPIAllFilesListRequest::assembleTree(flat);
  ASSERT_EQ(top.size(), 1u);
  std::size_t depth = 0;
  const PutioFile* last = nullptr;
  // The check walks the chain with a loop, always following the first child.
  for (const PutioFile* f = &top[0]; f; f = childrenOf(*f).empty() ? nullptr : &childrenOf(*f)[0]) {
    ++depth;
    last = f;
  }
  EXPECT_EQ(depth, 5000u);
  // Five thousand one-letter names joined by 4999 slashes give 9999 characters.
  EXPECT_EQ(last->identification().fullPath.size(), 5000u * 2 - 1);
}


// A Put.io account with a randomised tree, served in small pages so listings need their cursors.
class RandomTreeServer {
 public:
  struct Item {
    std::int64_t id;
    std::string name;
    std::int64_t parent;
    bool folder;
    std::string path;
  };

  // Each item's parent is drawn from the folders made so far, root 0 included, so every parent
  // exists and is listed before its children; about one item in four is a folder.
  explicit RandomTreeServer(unsigned seed) {
    std::mt19937 random(seed);
    std::map<std::int64_t, std::string> pathOf{{0, ""}};
    std::vector<std::int64_t> folderIds{0};
    for (std::int64_t id = 1; id <= 160; ++id) {
      std::int64_t parent = folderIds[std::uniform_int_distribution<std::size_t>(0, folderIds.size() - 1)(random)];
      bool folder = std::uniform_int_distribution<int>(0, 3)(random) == 0;
      std::string name = (folder ? "Folder " : "Clip ") + std::to_string(id) + (folder ? "" : ".mkv");
      // The root's path is empty, so top-level items have their bare name as path.
      std::string path = pathOf[parent].empty() ? name : pathOf[parent] + "/" + name;
      items_.push_back({id, name, parent, folder, path});
      if (folder) {
        folderIds.push_back(id);
        pathOf[id] = path;
      }
    }
    server_.http().Get("/v2/files/list", [this](const httplib::Request& req, httplib::Response& res) {
      // A missing parent_id means the root; parent -1 lists every item, as the flat walker asks.
      std::int64_t parent = std::stoll(req.has_param("parent_id") ? req.get_param_value("parent_id") : "0");
      std::vector<const Item*> listed;
      for (const auto& item : items_)
        if (parent == -1 || item.parent == parent) listed.push_back(&item);
      page(listed, 0, std::to_string(parent), res);
    });
    server_.http().Post("/v2/files/list/continue", [this](const httplib::Request& req, httplib::Response& res) {
      // "PARENT:OFFSET"
      std::string cursor(boost::json::parse(req.body).as_object().at("cursor").as_string());
      // The cursor is "PARENT:OFFSET", as page writes it below.
      std::int64_t parent = std::stoll(cursor.substr(0, cursor.find(':')));
      std::size_t offset = std::stoul(cursor.substr(cursor.find(':') + 1));
      std::vector<const Item*> listed;
      for (const auto& item : items_)
        if (parent == -1 || item.parent == parent) listed.push_back(&item);
      page(listed, offset, std::to_string(parent), res);
    });
    server_.start();
    session_.setBaseRewrite(PutioAPIConstants::baseURL(), server_.url("/v2/"));
  }

  const std::vector<Item>& items() const { return items_; }
  netlace::Session& session() { return session_; }

 private:
  static boost::json::object json(const Item& item) {
    char date[32];
    // Hours, minutes and seconds are derived from the id, so the 160 items have distinct creation
    // times.
    std::snprintf(date, sizeof date, "2021-03-04T%02d:%02d:%02d", static_cast<int>(item.id / 3600 % 24),
                  static_cast<int>(item.id / 60 % 60), static_cast<int>(item.id % 60));
    return {{"id", item.id},         {"name", item.name},       {"parent_id", item.parent},
            {"file_type", item.folder ? "FOLDER" : "VIDEO"},   {"content_type", "video/x-matroska"},
            {"size", 1000 + item.id}, {"created_at", date},     {"updated_at", date},
            {"is_shared", false},    {"is_hidden", false},      {"is_mp4_available", false}};
  }
  static void page(const std::vector<const Item*>& listed, std::size_t offset, const std::string& parent,
                   httplib::Response& res) {
    // Seven per page forces cursors even for small folders.
    constexpr std::size_t perPage = 7;
    boost::json::array files;
    for (std::size_t i = offset; i < listed.size() && i < offset + perPage; ++i) files.push_back(json(*listed[i]));
    boost::json::object o{{"files", std::move(files)}, {"status", "OK"}};
    // A cursor only while items remain: with 14 listed, offset 0 gives ":7" and offset 7 gives
    // null, so no empty page is served.
    o["cursor"] = offset + perPage < listed.size() ? boost::json::value(parent + ":" + std::to_string(offset + perPage))
                                                   : boost::json::value(nullptr);
    res.set_content(boost::json::serialize(o), "application/json");
  }

  std::vector<Item> items_;
  testing_support::LoopbackServer server_;
  netlace::Session session_;  // after the server: closed before it stops
};

// Maps each id to its full path across the whole tree; a repeated id keeps the last path seen.
void collectPaths(const std::vector<PutioFile>& files, std::map<std::int64_t, std::string>& out) {
  for (const auto& f : files) {
    out[f.id()] = f.identification().fullPath;
    collectPaths(childrenOf(f), out);
  }
}

TEST(PutioWalkerPaths, BothWalkersGiveEveryItemOfARandomTreeItsWholePath) {
  for (unsigned seed : {11u, 12u}) {
    RandomTreeServer server(seed);
    std::map<std::int64_t, std::string> expected;
    std::size_t deep = 0;
    for (const auto& item : server.items()) {
      expected[item.id] = item.path;
      // Counts items at least three levels deep; the assertion below makes sure the seed gave
      // paths worth checking.
      deep += std::count(item.path.begin(), item.path.end(), '/') >= 2;
    }
    ASSERT_GT(deep, 10u) << "seed " << seed << " gave a shallow tree";

    auto recorder = std::make_shared<Recorder>();
    auto flat = PutioAPIAllFilesListRequest::make(testing::token(), server.session());
    flat->setDelegate(recorder);
    flat->start();
    auto flatOutcome = recorder->wait();
    ASSERT_TRUE(flatOutcome.isSuccess());
    // The blocking fetch runs on the test thread, which is not the main queue.
    PutioAPIAsyncRecursiveFilesTreeRequest tree(std::nullopt, std::nullopt, {}, testing::token(), {}, server.session());
    auto walked = tree.fetch();

    std::map<std::int64_t, std::string> flatPaths, treePaths;
    collectPaths(*flatOutcome.value(), flatPaths);
    collectPaths(walked, treePaths);
    EXPECT_EQ(flatPaths, expected) << "seed " << seed;
    EXPECT_EQ(treePaths, expected) << "seed " << seed;
  }
}

TEST(PutioWalkerPaths, ASubtreeTakenFromACacheIsRebasedBelowItsFolder) {
  RandomTreeServer server(11);
  PutioAPIAsyncRecursiveFilesTreeRequest first(std::nullopt, std::nullopt, {}, testing::token(), {}, server.session());
  auto cache = first.fetch();
  // An earlier walk that stored paths one level deep only.
  std::function<void(std::vector<PutioFile>&)> cut = [&](std::vector<PutioFile>& files) {
    for (auto& f : files) {
      f.mutableIdentification().fullPath = f.identification().name;
      if (auto* folder = f.mutableContentType().asFolder()) cut(folder->state.mutableFiles());
    }
  };
  cut(cache);
  PutioAPIAsyncRecursiveFilesTreeRequest second(std::nullopt, std::nullopt, cache, testing::token(), {}, server.session());
  std::map<std::int64_t, std::string> paths, expected;
  collectPaths(second.fetch(), paths);
  for (const auto& item : server.items()) expected[item.id] = item.path;
  EXPECT_EQ(paths, expected);
}

class PutioWalkers : public testing::PutioSandboxTest {
 protected:
  // Stats are cleared after the sandbox is set up, so request counts belong to this test only.
  void SetUp() override {
    testing::PutioSandboxTest::SetUp();
    resetStats();
  }
};

TEST_F(PutioWalkers, FlatWalkAssemblesTheAccount) {
  auto recorder = std::make_shared<Recorder>();
  auto walker = PutioAPIAllFilesListRequest::make(testing::token("sandbox-token-flat"));
  walker->setDelegate(recorder);
  walker->start();
  // A single list request, counted at the end, shows the second start did nothing.
  walker->start();  // ignored while fetching
  auto outcome = recorder->wait();
  ASSERT_TRUE(outcome.isSuccess());
  const auto& top = *outcome.value();
  const PutioFile* bottom = at(top, {"Deep", "L1", "L2", "L3", "L4", "L5", "L6", "Bottom.mp4"});
  ASSERT_NE(bottom, nullptr);
  EXPECT_EQ(bottom->identification().fullPath, "Deep/L1/L2/L3/L4/L5/L6/Bottom.mp4");
  EXPECT_EQ(at(top, {"Documents"})->contentType().asFolder()->state.files().size(), 0u);  // text files not listed
  // Top-level items come newest first.
  for (std::size_t i = 1; i < top.size(); ++i) EXPECT_GE(top[i - 1].createdAt(), top[i].createdAt());
  EXPECT_EQ(walker->result(), top);
  EXPECT_FALSE(recorder->fetchingWhenReported);
  EXPECT_EQ(recorder->offMain, 0);
  EXPECT_EQ(count("list", "sandbox-token-flat"), 1);
}

// Nine requests in all: the three pages plus six failed attempts.
TEST_F(PutioWalkers, FlatWalkRetriesThreeFailuresPerPageAndReportsTheFourth) {
  // 1200 items page at 500: three pages. Pages one and two each fail three times first, so only a
  // count that a success resets lets the walk finish.
  failListings("sandbox-large-1200", 3, 0);
  failListings("sandbox-large-1200", 3, 4);
  auto recorder = std::make_shared<Recorder>();
  auto walker = PutioAPIAllFilesListRequest::make(testing::token("sandbox-large-1200"));
  walker->setDelegate(recorder);
  walker->start();
  auto outcome = recorder->wait();
  ASSERT_TRUE(outcome.isSuccess());
  EXPECT_EQ(itemCount(*outcome.value()), 1200u);
  EXPECT_EQ(count("list", "sandbox-large-1200") + count("continue", "sandbox-large-1200"), 3 + 6);

  resetStats();
  // Four failures in a row exhaust the three retries on the first page.
  failListings("sandbox-large-1200", 4);
  auto second = std::make_shared<Recorder>();
  // The same walker is reused after a success with a new delegate and started again.
  walker->setDelegate(second);
  walker->start();
  auto failed = second->wait();
  ASSERT_FALSE(failed.isSuccess());
  EXPECT_THROW(failed.get(), PutioAPIAllFilesListRequestFailure);
  // The first page's request plus its three retries.
  EXPECT_EQ(count("list", "sandbox-large-1200"), 4);
  EXPECT_FALSE(walker->isFetching());
}

TEST_F(PutioWalkers, ReleasedDelegateOrWalkerStopsReportingQuietly) {
  auto recorder = std::make_shared<Recorder>();
  auto walker = PutioAPIAllFilesListRequest::make(testing::token());
  walker->setDelegate(recorder);
  walker->start();
  // Neither the released walker nor the released delegate may report or crash; the second walker's
  // single report shows nothing leaked into it.
  walker.reset();  // released mid-walk
  recorder.reset();
  auto again = std::make_shared<Recorder>();
  auto second = PutioAPIAllFilesListRequest::make(testing::token());
  second->setDelegate(again);
  second->start();
  EXPECT_TRUE(again->wait().isSuccess());
  EXPECT_EQ(again->reports, 1);
}

TEST_F(PutioWalkers, TreeWalkFetchesEveryFolderAndFiltersSharedItems) {
  auto recorder = std::make_shared<Recorder>();
  // The last argument is the set of shared items the caller asked to keep.
  auto walker = PutioAPIRecursiveFilesTreeRequest::make(std::nullopt, std::nullopt, {}, testing::token("sandbox-token-tree"), {"30"});
  walker->setDelegate(recorder);
  walker->start();
  auto outcome = recorder->wait();
  ASSERT_TRUE(outcome.isSuccess()) << baseworks::userLocalizedDescription(outcome.error());
  const auto& top = *outcome.value();
  ASSERT_NE(at(top, {"Deep", "L1", "L2", "L3", "L4", "L5", "L6", "Bottom.mp4"}), nullptr);
  ASSERT_NE(at(top, {"Series", "Show", "Season 1"}), nullptr);
  EXPECT_EQ(childrenOf(*at(top, {"Series", "Show", "Season 1"})).size(), 2u);
  // The shared folder the user asked for is kept and fetched; the other shared item is dropped.
  const PutioFile* sharedRoot = at(top, {"Items shared with you"});
  ASSERT_NE(sharedRoot, nullptr);
  ASSERT_EQ(childrenOf(*sharedRoot).size(), 1u);
  EXPECT_EQ(childrenOf(*sharedRoot)[0].identification().name, "Friend's Movies");
  EXPECT_EQ(childrenOf(childrenOf(*sharedRoot)[0]).size(), 1u);
  EXPECT_EQ(at(top, {"Series", "Show"})->identification().fullPath, "Series/Show");
  EXPECT_EQ(recorder->offMain, 0);
  EXPECT_FALSE(recorder->fetchingWhenReported);
  // One listing for the root and one for each folder in the result.
  EXPECT_EQ(count("list", "sandbox-token-tree"), 1 + static_cast<int>(recursiveFoldersCount(top)));
}

TEST_F(PutioWalkers, TreeWalkReusesUnchangedCachedSubtreesAndRefetchesChangedOnes) {
  PutioAPIAsyncRecursiveFilesTreeRequest first(std::nullopt, std::nullopt, {}, testing::token("sandbox-token-cache"), {});
  auto cached = first.fetch();
  // Mark the cached Movies subtree so a reuse is visible, and make Series look changed.
  for (auto& f : cached) {
    if (f.identification().name == "Movies") {
      auto& kids = f.mutableContentType().asFolder()->state.mutableFiles();
      // A child the server does not have, so finding it later proves the cached Movies subtree was
      // reused.
      kids.push_back(make(999, "from-cache", 1, false));
    }
  }
  std::vector<PutioFile> cache;
  for (const auto& f : cached) {
    if (f.identification().name == "Series") {
      // A size one larger makes the cached Series differ from the server's.
      cache.emplace_back(f.size() + 1, f.hidden(), f.shared(), f.createdAt(), f.updatedAt(), f.contentType(),
                         f.identification());
    } else {
      cache.push_back(f);
    }
  }
  resetStats();
  PutioAPIAsyncRecursiveFilesTreeRequest second(std::nullopt, std::nullopt, cache, testing::token("sandbox-token-cache"), {});
  auto top = second.fetch();
  EXPECT_NE(child(childrenOf(*at(top, {"Movies"})), "from-cache"), nullptr);
  ASSERT_NE(at(top, {"Series", "Show", "Season 1"}), nullptr);
  // The root, Series (changed) and the shared-items folder, which is never taken from a cache;
  // Series' own children were unchanged in its cached copy.
  EXPECT_EQ(count("list", "sandbox-token-cache"), 3);
}

TEST_F(PutioWalkers, TreeWalkFailureOfAnySubfolderFailsTheWalkOnce) {
  failListings("sandbox-token-fail", 200, 1);  // every listing after the root's
  PutioAPIAsyncRecursiveFilesTreeRequest request(std::nullopt, std::nullopt, {}, testing::token("sandbox-token-fail"), {});
  EXPECT_THROW(request.fetch(), PutioAPIRecursiveFilesTreeRequestFailure);
  // The walker is left idle after the failure.
  EXPECT_FALSE(request.request()->isFetching());
}

TEST_F(PutioWalkers, BlockingFetchRefusesTheMainQueue) {
  std::promise<bool> refused;
  netlace::Queue::main().async([&] {
    PutioAPIAsyncRecursiveFilesTreeRequest request(std::nullopt, std::nullopt, {}, testing::token(), {});
    try {
      // The fetch must refuse at once with std::logic_error; reaching the next line means it ran.
      request.fetch();
      refused.set_value(false);
    } catch (const std::logic_error&) {
      refused.set_value(true);
    }
  });
  EXPECT_TRUE(refused.get_future().get());
}


// Runs a blocking fetch on a thread of its own, so a hang fails the test instead of stalling it.
std::vector<PutioFile> fetchWithin(const std::shared_ptr<PutioAPIAsyncRecursiveFilesTreeRequest>& request) {
  // The promise is shared with the detached thread, which may outlive this call if the fetch
  // hangs; exceptions are passed on so EXPECT_THROW sees them.
  auto promise = std::make_shared<std::promise<std::vector<PutioFile>>>();
  auto future = promise->get_future();
  std::thread([request, promise] {
    try {
      promise->set_value(request->fetch());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  }).detach();
  return testing::waitFor(future, std::chrono::seconds(60));
}

TEST_F(PutioWalkers, TreeWalkRunTwiceStartsCleanAfterSuccessAndAfterFailure) {
  const std::string name = "sandbox-token-rerun";
  PutioAPIAsyncRecursiveFilesTreeRequest whole(std::nullopt, std::nullopt, {}, testing::token(name), {});
  auto top = whole.fetch();
  const PutioFile* deep = at(top, {"Deep"});
  ASSERT_NE(deep, nullptr);
  ASSERT_EQ(childrenOf(*deep).size(), 1u);  // one subfolder: which listing fails is known

  // The request starts at the Deep folder, listing only what lies below it.
  auto request = std::make_shared<PutioAPIAsyncRecursiveFilesTreeRequest>(std::nullopt, *deep, std::vector<PutioFile>{},
                                                                         testing::token(name), std::set<std::string>{});
  auto first = fetchWithin(request);
  EXPECT_EQ(itemCount(first), itemCount(childrenOf(*deep)));
  EXPECT_EQ(fetchWithin(request), first);  // not every item twice

  failListings(name, 4, 1);  // Deep's own listing passes, its subfolder's four attempts fail
  EXPECT_THROW(fetchWithin(request), PutioAPIRecursiveFilesTreeRequestFailure);
  EXPECT_EQ(fetchWithin(request), first);  // not a wait for ever
}

TEST_F(PutioWalkers, BlockingFetchRefusesTheGlobalQueueInsteadOfExhaustingIt) {
  // Two blocking walks on a pool of two threads would leave none to read their listings; a serial
  // queue runs on the same pool.
  std::vector<std::future<std::string>> outcomes;
  std::vector<std::shared_ptr<std::promise<std::string>>> promises;
  // Two tasks on the global queue and one on a new serial queue; each must be refused with a
  // message naming the shared pool.
  for (auto queue : {netlace::Queue::global(), netlace::Queue::global(), netlace::Queue::makeSerial()}) {
    auto promise = std::make_shared<std::promise<std::string>>();
    outcomes.push_back(promise->get_future());
    queue.async([promise] {
      PutioAPIAsyncRecursiveFilesTreeRequest request(std::nullopt, std::nullopt, {}, testing::token(), {});
      try {
        request.fetch();
        promise->set_value("fetched");
      } catch (const std::logic_error& e) {
        promise->set_value(e.what());
      } catch (...) {
        // Any other failure gives a text without the expected substring, so it fails the check.
        promise->set_value("another failure");
      }
    });
  }
  for (auto& outcome : outcomes) EXPECT_THAT(testing::waitFor(outcome), ::testing::HasSubstr("shared pool"));
}

// Pages the listing of one folder needs at `limit` per page.
int pagesFor(std::size_t children, std::size_t limit) {
  // Ceiling division, with an empty folder still costing one page: 2500 children at 1000 give 3
  // pages, 0 give 1.
  return static_cast<int>(children == 0 ? 1 : (children + limit - 1) / limit);
}

TEST_F(PutioWalkers, TwentyThousandItemsWithinThePageBudget) {
  const std::string name = "sandbox-large-20000";
  const auto auth = testing::token(name);
  PutioAPIAsyncRecursiveFilesTreeRequest tree(std::nullopt, std::nullopt, {}, auth, {});
  auto top = tree.fetch();
  EXPECT_EQ(itemCount(top), 20000u);
  // The root's own pages, then each item visited below adds the pages its listing needs.
  int budget = pagesFor(top.size(), 1000);
  forEachRecurisveSubfile(top, [&](const PutioFile& f) { budget += pagesFor(childrenOf(f).size(), 1000); });
  EXPECT_EQ(count("list", name) + count("continue", name), budget);
  EXPECT_GT(count("continue", name), 0);  // the big folder needed a second page

  resetStats();
  auto recorder = std::make_shared<Recorder>();
  auto flat = PutioAPIAllFilesListRequest::make(auth);
  flat->setDelegate(recorder);
  flat->start();
  auto outcome = recorder->wait();
  ASSERT_TRUE(outcome.isSuccess());
  EXPECT_EQ(itemCount(*outcome.value()), 20000u);
  // The flat walk pages all 20000 items at 500 each: 40 requests.
  EXPECT_EQ(count("list", name) + count("continue", name), pagesFor(20000, 500));
}

}  // namespace
}  // namespace vantry
