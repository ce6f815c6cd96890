/*
 * Tests the avatar and discovery parsers, covering field rules and failure cases. It copies a
 * section parsed into a short-lived arena from several threads. It also makes a round trip through
 * a sandbox server, with the backend address rewritten to point at it.
 */
#include "vantry/backend/avatars.hpp"
#include "vantry/backend/media_discovery.hpp"

#include "baseworks/text.hpp"
#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "vantry/backend/constants.hpp"

#include <gtest/gtest.h>
#include <thread>
#include <atomic>

using namespace vantry;
using baseworks::parse;
using Section = LumenoServerMediaContentDiscoverySection;

namespace {

// Supplies title, is_adult and image_url, then appends the caller's fields after the trailing
// comma. The fixed image URL makes every identifier "action.poster".
Section section(const std::string& fields) {
  return Section(parse(R"({"title":"T","is_adult":0,"image_url":"https://img.example/rows/action.poster.jpg",)" + fields +
                       "}")
                     .as_object());
}

}  // namespace

TEST(AvatarsTest, SectionsGlueBaseAndPathAndFailAsAWhole) {
  LumenoAPIAvailableAvatarsResponse answer(parse(R"({"sections":[
    {"title":"A","url_base":"https://cdn.example/av","avatar_rows":[[{"image_path":"cat.png","color":"#111111"}],[]]},
    {"url_base":"https://cdn.example/","avatar_rows":[[{"image_path":"dog.png","color":"#222222"},
                                                       {"image_path":"owl.png","color":"#333333"}]]}]})")
                                               .as_object());
  ASSERT_EQ(answer.sections.size(), 2u);
  EXPECT_EQ(answer.sections[0].title, "A");
  EXPECT_EQ(answer.sections[0].avatarRows[0][0].pictureURL(), "https://cdn.example/avcat.png") << "glued as they are";
  // The second row of section A is empty in the answer and stays an empty row.
  EXPECT_TRUE(answer.sections[0].avatarRows[1].empty());
  EXPECT_FALSE(answer.sections[1].title);
  EXPECT_EQ(answer.sections[1].avatarRows[0][1], LumenoAvatar("https://cdn.example/owl.png", "#333333"));

  // In order: no sections, no url_base, an avatar without color, and a row that is an object
  // instead of an array. The last has a path with a space, which fails the address check on the
  // glued URL.
  for (const char* broken : {
           R"({})",
           R"({"sections":[{"avatar_rows":[]}]})",
           R"({"sections":[{"url_base":"https://c/","avatar_rows":[[{"image_path":"a.png"}]]}]})",
           R"({"sections":[{"url_base":"https://c/","avatar_rows":[{"image_path":"a.png","color":"#1"}]}]})",
           R"({"sections":[{"url_base":"https://c/","avatar_rows":[[{"image_path":"a b.png","color":"#1"}]]}]})",
       })
    EXPECT_ANY_THROW(LumenoAPIAvailableAvatarsResponse(parse(broken).as_object())) << broken;

  // A lone avatar without a color key takes the default.
  LumenoAvatar lone(parse(R"({"url":"https://cdn.example/a.png"})").as_object());
  EXPECT_EQ(lone.colorString(), "#AC92B4");
  EXPECT_THROW(LumenoAvatar(parse(R"({"url":"not an address"})").as_object()), baseworks::InvalidValueError);
  // A round trip through the pictureURL/colorString shape compares equal.
  EXPECT_EQ(boost::json::value_to<LumenoAvatar>(boost::json::value_from(lone)), lone);
  EXPECT_EQ(boost::json::value_from(lone).at("pictureURL"), "https://cdn.example/a.png");
}

// Sections read from an answer parsed into an arena, as the session parses: what the section keeps
// must not be the arena's, which is neither kept alive by the section nor safe to share by threads.
TEST(DiscoveryConcurrency, SectionFromAnArenaIsCopiedFromSeveralThreads) {
  const std::string body = R"({"title":"Trending","is_adult":false,"image_url":"https://cdn.example/t.png",
      "type":"remote_trakt-generic","criteria":{"path":"movies/trending","params":{"limit":20,"genres":["action","drama"],
      "extended":{"full":true}}}})";
  std::optional<Section> section;
  {
    // The arena is destroyed when the block below ends, so anything the section still pointed into
    // would be freed memory.
    boost::json::monotonic_resource arena;
    boost::json::value parsed = boost::json::parse(body, boost::json::storage_ptr(&arena));
    section.emplace(parsed.as_object());
  }  // the arena is gone
  const auto& remote = std::get<Section::Remote>(section->type());
  ASSERT_TRUE(remote.paramters);
  // The params object and a nested array both use default storage, which shows the copy is deep.
  EXPECT_EQ(remote.paramters->storage().get(), boost::json::storage_ptr().get());
  EXPECT_EQ(remote.paramters->at("genres").as_array().storage().get(), boost::json::storage_ptr().get());

  std::vector<std::thread> threads;
  std::atomic<int> equal{0};
  // Four threads each copy the section 200 times; all 800 copies must show the same params.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        Section copy = *section;
        const auto& p = *std::get<Section::Remote>(copy.type()).paramters;
        if (p.at("limit") == 20 && p.at("extended").at("full") == true) ++equal;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(equal, 800);
}

TEST(DiscoveryTest, SectionsReadTypeCriteriaAndSort) {
  using Order = Section::Order;
  struct Case {
    std::string fields;
    Section::Type type;
    Section::Sort sort;
  };
  // Genre ids [28,"12",28] become {12, 28}. For sort, "popularity" lacks an order and
  // "releaseDate.asc.more" ignores the third piece. ".popularity..desc" drops its empty pieces.
  // "Popularity" has the wrong case and 7 is not a string. Each unreadable sort falls back to
  // release date, descending.
  const std::vector<Case> cases = {
      {R"("type":"local_genres","criteria":{"ids":[28,"12",28]},"sort":"popularity.asc")",
       Section::Local::genres({12, 28}), Section::Sort::popularity(Order::ascending)},
      {R"("type":"local_companies","criteria":{"ids":[3]},"sort":"popularity")", Section::Local::companies({3}),
       Section::Sort::releaseDate(Order::descending)},
      {R"("type":"local_keywords","criteria":{"ids":["a","b"]},"sort":"releaseDate.asc.more")",
       Section::Local::keywords({"a", "b"}), Section::Sort::releaseDate(Order::ascending)},
      {R"("type":"remote_tmdb-list","criteria":{"id":8265},"sort":".popularity..desc")", Section::Remote::tmdbList(8265),
       Section::Sort::popularity(Order::descending)},
      {R"("type":"_remote__trakt-list_","criteria":{"id":9},"sort":"Popularity.desc")", Section::Remote::traktList(9),
       Section::Sort::releaseDate(Order::descending)},
      {R"("type":"remote_trakt-generic","criteria":{"path":"movies/trending"})",
       Section::Remote::traktGeneric("movies/trending", std::nullopt), Section::Sort::releaseDate(Order::descending)},
      {R"("type":"remote_trakt-generic","criteria":{"path":"p","params":{"limit":20}},"sort":7)",
       Section::Remote::traktGeneric("p", baseworks::JSONDictionary{{"limit", 20}}),
       Section::Sort::releaseDate(Order::descending)},
  };
  for (const auto& c : cases) {
    auto s = section(c.fields);
    EXPECT_TRUE(s.type() == c.type) << c.fields;
    EXPECT_EQ(s.sortOrder(), c.sort) << c.fields;
    EXPECT_EQ(s.identifier(), "action.poster");
  }

  // In order: certifications, an unknown local kind, a one-piece type, an unknown prefix, a string
  // list id, missing ids, missing criteria, and trakt-generic without a path.
  const std::vector<std::string> failing = {
      R"("type":"local_certifications","criteria":{"ids":["PG"]})",
      R"("type":"local_moods","criteria":{"ids":[1]})",
      R"("type":"remote","criteria":{"id":1})",
      R"("type":"elsewhere_genres","criteria":{"ids":[1]})",
      R"("type":"remote_tmdb-list","criteria":{"id":"8265"})",  // the list id must be a JSON integer
      R"("type":"local_genres","criteria":{})",
      R"("type":"local_genres")",
      R"("type":"remote_trakt-generic","criteria":{"params":{}})",
  };
  for (const auto& f : failing) EXPECT_ANY_THROW(section(f)) << f;
  // Any other exception type would escape and fail the test; the catch checks the certifications
  // message.
  try {
    section(failing[0]);
  } catch (const baseworks::TextError& e) {
    EXPECT_STREQ(e.what(), "unrecognized/unsupported");
  }

  auto adult = [](const std::string& value) {
    // is_adult is appended last, so each argument starts with a comma; an empty argument omits the
    // key.
    return Section(parse(R"({"title":"T","image_url":"https://i/x.jpg","type":"local_genres","criteria":{"ids":[1]})" +
                         value + "}")
                       .as_object());
  };
  // Any nonzero integer counts as adult, and the string "1" is also accepted.
  EXPECT_TRUE(adult(R"(,"is_adult":2)").isAdult());
  EXPECT_TRUE(adult(R"(,"is_adult":"1")").isAdult());
  EXPECT_FALSE(adult(R"(,"is_adult":0)").isAdult());
  EXPECT_THROW(adult(""), baseworks::MissingKeyError);
  // "x.jpg" becomes "x".
  EXPECT_EQ(adult(R"(,"is_adult":0)").identifier(), "x");
}

TEST(DiscoveryTest, SandboxSectionsDropWhatDoesNotReadAndCache) {
  sandbox::Server server;
  server.start();
  netlace::Session session;
  // Requests aimed at the backend base address go to the sandbox's backend service instead.
  session.setBaseRewrite(LumenoAPIConstants::baseURL(), server.serviceURL("backend"));
  auto keys =
      std::make_shared<LumenoClientAuthProviderWrapper>("c", std::make_shared<StaticLumenoAPIKey>("anon-key"));

  auto sections = session.requestAndConstructSuccessOrThrow(LumenoAPIMediaDiscoveryRequest(keys));
  std::vector<std::string> titles;
  for (const auto& s : sections) titles.push_back(s.title());
  EXPECT_EQ(titles, (std::vector<std::string>{"Action Blockbusters", "Pixar & Friends", "Time Travel", "Editors' Picks",
                                              "Trending on Trakt", "Top Rated Horror", "Most Watched"}))
      << "certifications and the section without is_adult are left out, the rest keep their order";
  EXPECT_EQ(sections[0].identifier(), "action-blockbusters");
  // 259200 seconds is three days, matching the request's cacheType().
  EXPECT_EQ(LumenoAPIMediaDiscoveryRequest(keys).url().cacheLifetime, 259200);

  auto avatars = session.requestAndConstructSuccessOrThrow(LumenoAPIAvailableAvatarsRequest(keys));
  ASSERT_EQ(avatars.sections.size(), 2u);
  EXPECT_EQ(avatars.sections[1].avatarRows[0][0].pictureURL(),
            server.serviceURL("backend") + "storage/v1/object/public/avatars/kids/rocket.png");

  // A single non-object element fails the whole array rather than being dropped.
  EXPECT_THROW(LumenoMediaDiscoveryResponse::constructResponse(parse(R"([{"title":"x"}, 3])")),
               netlace::ObjectConstructionError);
  // An object at the top level is refused; the answer must be an array.
  EXPECT_THROW(LumenoMediaDiscoveryResponse::constructResponse(parse(R"({"sections":[]})")),
               netlace::ObjectConstructionError);
}
