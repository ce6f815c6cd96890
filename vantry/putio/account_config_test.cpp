/*
 * Tests the Put.io value types and requests without a server, then runs a sequence of requests
 * against a sandbox. Table cases check how transfer status words map to kinds, readiness and
 * descriptions. Other tests check account parsing and the 401 result, config version and config
 * JSON parsing, request paths and bodies, profile round trips, the cache registry and global
 * storage. The sandbox test depends on call order, since each step checks what the previous
 * request changed.
 */
#include "vantry/putio/account.hpp"
#include "vantry/putio/caches.hpp"
#include "vantry/putio/config.hpp"
#include "vantry/putio/transfers.hpp"

#include "vantry/putio/test_support.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

using J = baseworks::JSONDictionary;

TEST(PutioTransfers, StatusWords) {
  struct Case {
    J json;
    PutioTransfer::Status::Kind kind;
    bool ready;
    std::string description;
  };
  // SEEDING and ERROR are the ready states; DOWNLOADING describes itself by percent_done, so 42
  // reads "42%".
  const Case cases[] = {
      {{{"status", "IN_QUEUE"}}, PutioTransfer::Status::enqueued, false, "Enqueued"},
      {{{"status", "WAITING"}}, PutioTransfer::Status::waiting, false, "Waiting"},
      {{{"status", "COMPLETING"}}, PutioTransfer::Status::completing, false, "Completing"},
      {{{"status", "SEEDING"}}, PutioTransfer::Status::completed, true, "Complete"},
      {{{"status", "ERROR"}}, PutioTransfer::Status::error, true, "Error"},
      {{{"status", "DOWNLOADING"}, {"percent_done", 42}}, PutioTransfer::Status::downloading, false, "42%"},
  };
  for (const auto& c : cases) {
    J json = c.json;
    // id and name are added to each case because PutioTransfer requires them; the numeric id 7
    // comes back as the string "7".
    json["id"] = 7;
    json["name"] = "n";
    PutioTransfer t(json);
    EXPECT_EQ(t.status().kind(), c.kind) << c.description;
    EXPECT_EQ(t.isReady(), c.ready) << c.description;
    EXPECT_EQ(t.status().description(), c.description);
    EXPECT_EQ(t.id(), "7");
    EXPECT_FALSE(t.creationDate());
  }
  // percent_done given as the text "5" is accepted here, and estimated_time becomes timeRemaining.
  J downloading{{"id", 1}, {"name", "n"}, {"status", "DOWNLOADING"}, {"percent_done", "5"}, {"estimated_time", 12.5},
                {"created_at", "2020-01-01T00:00:00"}};
  EXPECT_EQ(PutioTransfer(downloading).status().timeRemaining(), 12.5);
  EXPECT_TRUE(PutioTransfer(downloading).creationDate());
  downloading.erase("estimated_time");
  downloading["created_at"] = "yesterday";  // unreadable: no date, not a failure
  EXPECT_FALSE(PutioTransfer(downloading).status().timeRemaining());
  EXPECT_FALSE(PutioTransfer(downloading).creationDate());
  // Without percent_done, a DOWNLOADING transfer cannot be built at all.
  downloading.erase("percent_done");
  EXPECT_THROW(PutioTransfer{downloading}, baseworks::MissingKeyError);
}

TEST(PutioAccount, InfoDiskSpaceAndExpiredToken) {
  J info{{"user_id", 5},      {"username", "MixedCase"},
         {"mail", "m@x.org"}, {"account_active", true},
         {"disk", J{{"used", 10}, {"trash_size", 3}, {"avail", 90}, {"size", 100}}}};
  // The disk numbers give diskUsage 10 - 3 = 7, with avail and size copied as they are.
  PutioAPIAccountInformationResponse answer(J{{"info", info}, {"status", "OK"}});
  ASSERT_NE(answer.info(), nullptr);
  EXPECT_EQ(answer.info()->diskSpace, PutioAccountInfo::DiskSpace(7, 90, 100));
  EXPECT_EQ(answer.info()->usernameAtHost(), "mixedcase@put.io");
  // Encoding to the app's stored form and decoding it must give back an equal value.
  EXPECT_EQ(baseworks::decodeEncoded<PutioAccountInfo>(boost::json::value_from(*answer.info())), *answer.info());
  EXPECT_TRUE(PutioAPIAccountInformationResponse(J{{"status_code", 401}}).result.isUnauthenticated());
  // An answer with neither "info" nor a 401 "status_code" fails.
  EXPECT_THROW(PutioAPIAccountInformationResponse(J{{"status", "OK"}}), baseworks::MissingKeyError);
  // A 500 whose body has no 401 status_code is an HTTP failure, not a result.
  EXPECT_THROW(PutioAPIAccountInformationRequest::constructResponse(J{{"error", "x"}}, 500), netlace::HTTPStatusError);
  // 1,048,576 bytes is one binary megabyte, while two decimal megabytes are 2,000,000 bytes.
  EXPECT_NEAR(bytesToMegabytes(1048576), 1, 1e-12);
  EXPECT_EQ(megabytesToBytes(2), 2000000);
}

TEST(PutioConfig, VersionValues) {
  // The version is read from text and may carry a sign; a null or missing "value" gives 0.
  EXPECT_EQ(PutioAPIConfigVersionGetResponse(J{{"value", "7"}}).version, 7);
  EXPECT_EQ(PutioAPIConfigVersionGetResponse(J{{"value", "-3"}}).version, -3);
  EXPECT_EQ(PutioAPIConfigVersionGetResponse(J{{"value", "+3"}}).version, 3);
  EXPECT_EQ(PutioAPIConfigVersionGetResponse(J{{"value", nullptr}}).version, 0);
  EXPECT_EQ(PutioAPIConfigVersionGetResponse(J{}).version, 0);
  // Words, empty text, two signs, trailing space and a number past int64 all throw.
  for (const char* bad : {"seven", "", "+-3", "7 ", "99999999999999999999"})
    EXPECT_ANY_THROW(PutioAPIConfigVersionGetResponse(J{{"value", bad}})) << bad;
  // A bare JSON number is refused; the value must be text.
  EXPECT_ANY_THROW(PutioAPIConfigVersionGetResponse(J{{"value", 7}}));
}

TEST(PutioConfig, ConfigJSONUnwrapsTextAndTextInText) {
  J object{{"a", 1}};
  // configJSON takes an object as it is, parses JSON text, and parses a second time when that text
  // is itself a JSON string.
  EXPECT_EQ(configJSON(J{{"value", object}}), object);
  EXPECT_EQ(configJSON(J{{"value", R"({"a":1})"}}), object);
  EXPECT_EQ(configJSON(J{{"value", R"("{\"a\":1}")"}}), object);
  // A missing value, a number, text holding an array, broken text and a string inside a string
  // must all throw.
  for (const J& bad : {J{}, J{{"value", 3}}, J{{"value", "[1]"}}, J{{"value", "{"}}, J{{"value", R"("\"x\"")"}}})
    EXPECT_ANY_THROW(configJSON(bad)) << boost::json::serialize(bad);
}

// A minimal config type: userConfigType() names both its key and its body wrapper.
struct Settings {
  static std::string userConfigType() { return "settings"; }
  int volume = 0;
  bool operator==(const Settings&) const = default;
};
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const Settings& s) {
  v = J{{"volume", s.volume}};
}
Settings tag_invoke(boost::json::value_to_tag<Settings>, const boost::json::value& v) {
  return Settings{baseworks::take<int>(v.as_object(), "volume")};
}

TEST(PutioConfig, KeysPathsAndBodies) {
  PutioUserProfile profile("abc", "Kid", "https://example.org/p.png");
  auto auth = testing::token("t");
  // The profile config path joins the profile id and the type name with an underscore.
  EXPECT_EQ(PutioAPIUserProfileConfigGetRequest<Settings>(profile, auth).urlPath(), "config/abc_settings");
  auto update = PutioAPIUserProfileConfigUpdateRequest<Settings>(auth, profile, Settings{3}).url();
  EXPECT_EQ(update.method, netlace::NetworkMethod::PUT);
  // Updates are PUT, with the object nested under value and then under its type name.
  EXPECT_EQ(update.body, R"({"value":{"settings":{"volume":3}}})");
  EXPECT_EQ(PutioAPIUpdateUserProfilesRequest({profile}, auth).url().body,
            R"({"value":{"profiles":[{"id":"abc","name":"Kid","picture_url":"https://example.org/p.png"}]}})");
  EXPECT_EQ(PutioAPIUserConfigDumpRequest(auth, 4).url().body, R"({"config":{"version":4}})");
  EXPECT_EQ(PutioAPIUserConfigDumpRequest(auth, 4).urlPath(), "config");
  EXPECT_EQ(PutioAPIAddTransferRequest("magnet:?x", "12", auth).url().body, R"({"url":"magnet:?x","save_parent_id":"12"})");
  // The text "nope" is refused as a picture address when the profile is constructed.
  EXPECT_THROW(PutioUserProfile("a", "b", "nope"), baseworks::InvalidValueError);
  // The stored form names the field pictureURL, unlike the wire key picture_url.
  EXPECT_EQ(boost::json::value_from(profile).at("pictureURL"), "https://example.org/p.png");
}

TEST(PutioConfig, ProfilesWithoutAUsablePictureSurviveARoundTrip) {
  // Put.io's list as another app may have left it: pictures missing, relative or not addresses.
  auto answer = boost::json::parse(R"({"value":{"profiles":[
      {"id":"a","name":"Anna","picture_url":"https://example.org/a.png"},
      {"id":"b","name":"Ben","picture_url":"avatars/b.png"},
      {"id":"c","name":"Cleo"},
      {"id":"d","name":"Dan","picture_url":""},
      {"id":"e","name":"Eve","picture_url":"ftp://example.org/e.png"}]}})").as_object();
  auto profiles = PutioAPIUserProfilesResponse(answer).profiles;
  ASSERT_EQ(profiles.size(), 5u);
  EXPECT_EQ(profiles[0].pictureURL, "https://example.org/a.png");
  // Only the absolute https picture is kept as pictureURL; relative, missing, empty and ftp
  // pictures leave it unset.
  for (std::size_t i = 1; i < profiles.size(); ++i) EXPECT_FALSE(profiles[i].pictureURL) << profiles[i].id;
  // Renaming one and writing the list back sends every profile as Put.io held it.
  profiles[1].name = "Benjamin";
  // Writing the list back must reproduce each profile's picture field as it was received, with
  // only the renamed name changed.
  auto written = boost::json::parse(PutioAPIUpdateUserProfilesRequest(profiles, testing::token("t")).url().body);
  auto expected = answer.at("value");
  expected.at("profiles").as_array()[1].as_object()["name"] = "Benjamin";
  EXPECT_EQ(written.at("value"), expected);
  // The app's own stored form keeps them too.
  for (const auto& p : profiles) EXPECT_EQ(baseworks::decodeEncoded<PutioUserProfile>(boost::json::value_from(p)), p);
}

TEST(PutioStores, CachesAndGlobalStorage) {
  auto& caches = PutioCache::allCaches();
  ASSERT_EQ(caches.size(), 1u);
  EXPECT_EQ(caches[0], std::static_pointer_cast<baseworks::CacheDumpable>(PutioCache::filesStorage()));
  auto replacement = std::make_shared<baseworks::ObjectStorage<PutioFile>>();
  auto original = PutioCache::filesStorage();
  PutioCache::setFilesStorage(replacement);
  EXPECT_EQ(PutioCache::filesStorage(), replacement);
  // The registry keeps the storage it held before; swapping filesStorage does not update
  // allCaches().
  EXPECT_EQ(PutioCache::allCaches()[0], std::static_pointer_cast<baseworks::CacheDumpable>(original));
  // Restoring the original keeps later tests on the shared storage.
  PutioCache::setFilesStorage(original);

  PutioGlobalStorage<PutioTransfer> storage;
  storage.appendContentsOf({PutioTransfer(J{{"id", 1}, {"name", "a"}, {"status", "ERROR"}}),
                            PutioTransfer(J{{"id", 2}, {"name", "b"}, {"status", "ERROR"}})});
  // Lookup is by the string id, so the numeric id 2 is found as "2" and an unknown id gives
  // nothing.
  EXPECT_EQ(storage.itemForId("2")->name(), "b");
  EXPECT_FALSE(storage.itemForId("3"));
}

using PutioAccountSandbox = testing::PutioSandboxTest;

TEST_F(PutioAccountSandbox, TransfersAccountProfilesAndTypedItems) {
  auto auth = testing::token("sandbox-token-account");
  auto transfers = netlace::requestAndConstructSuccessOrThrow(PutioAPITransfersListRequest(auth)).transfers;
  // Assumes a sandbox that starts with seven transfers; adding one must make eight.
  EXPECT_EQ(transfers.size(), 7u);
  auto added = netlace::requestAndConstructSuccessOrThrow(PutioAPIAddTransferRequest("https://example.org/a.mkv", "1", auth));
  EXPECT_EQ(added.status, PutioRequestStatus::ok);
  EXPECT_EQ(added.transfer.name(), "a.mkv");
  EXPECT_EQ(netlace::requestAndConstructSuccessOrThrow(PutioAPITransfersListRequest(auth)).transfers.size(), 8u);

  auto account = netlace::requestAndConstructSuccessOrThrow(PutioAPIAccountInformationRequest(auth));
  ASSERT_NE(account.info(), nullptr);
  EXPECT_EQ(account.info()->username, "sandbox");
  // An expired token is a result; the 401 still posts the notification.
  EXPECT_TRUE(netlace::requestAndConstructSuccessOrThrow(PutioAPIAccountInformationRequest(testing::token("expired")))
                  .result.isUnauthenticated());

  // Profiles start empty, and the list read back after the update must equal the one written.
  EXPECT_TRUE(netlace::requestAndConstructSuccessOrThrow(PutioAPIUserProfilesRequest(auth)).profiles.empty());
  PutioUserProfile kid("abc", "Kid", "https://example.org/kid.png");
  EXPECT_EQ(netlace::requestAndConstructSuccessOrThrow(PutioAPIUpdateUserProfilesRequest({kid}, auth)),
            PutioRequestStatus::ok);
  EXPECT_EQ(netlace::requestAndConstructSuccessOrThrow(PutioAPIUserProfilesRequest(auth)).profiles,
            std::vector<PutioUserProfile>{kid});

  // Per-profile config is absent until written; the account-wide config for the same type stays
  // absent afterwards.
  EXPECT_FALSE(netlace::requestAndConstructSuccessOrThrow(PutioAPIUserProfileConfigGetRequest<Settings>(kid, auth)).object);
  netlace::requestAndConstructSuccessOrThrow(PutioAPIUserProfileConfigUpdateRequest<Settings>(auth, kid, Settings{9}));
  EXPECT_EQ(netlace::requestAndConstructSuccessOrThrow(PutioAPIUserProfileConfigGetRequest<Settings>(kid, auth)).object,
            Settings{9});
  EXPECT_FALSE(netlace::requestAndConstructSuccessOrThrow(PutioAPIUserConfigGetRequest<Settings>(auth)).object);

  // The config version starts at 0, and the dump sets it to 12.
  EXPECT_EQ(netlace::requestAndConstructSuccessOrThrow(PutioAPIConfigVersionGetRequest(auth)).version, 0);
  EXPECT_EQ(netlace::requestAndConstructSuccessOrThrow(PutioAPIUserConfigDumpRequest(auth, 12)), PutioRequestStatus::ok);
  EXPECT_EQ(netlace::requestAndConstructSuccessOrThrow(PutioAPIConfigVersionGetRequest(auth)).version, 12);
}

}  // namespace
}  // namespace vantry
