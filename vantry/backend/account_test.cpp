/*
 * Tests the account model in both of its JSON forms. A LumenoMasterAccount is built from the
 * backend's dictionary, and the test checks which inputs it refuses and the order in which it
 * lists the kinds of account. It is then encoded with boost::json::value_from into a different
 * form and decoded back, and must compare and hash equal to the original. Further tests cover the
 * display texts derived from each kind, and the equality and hashing that make one account differ
 * from another.
 */
#include "vantry/backend/account.hpp"

#include "baseworks/construct.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace vantry;
using baseworks::parse;

namespace {

// The backend dictionary lists WebDAV first and Put.io last, which tests that the reading order
// does not follow the key order. The Put.io account number arrives as text, the second IPTV
// address has no scheme, and the "unrelated" key must be ignored.
const char* masterJSON = R"({
  "id": "m-1", "passcode": 4321,
  "webdav_accounts": [{"id":"w1","nickname":"NAS","server_id":"s3","server_url":"https://nas.example:5006/dav/films",
                       "username":"ann","password":"pw3"}],
  "iptv_accounts": [{"id":"i1","url":"http://prov.example:8080","nickname":"Main","username":"joe","password":"pw1",
                     "server_id":"s1"},
                    {"id":"i2","url":"prov2.example:25461","nickname":"Spare","username":"joe","password":"pw2",
                     "server_id":"s2"}],
  "putio_accounts": [{"id":"p1","nickname":"Cloud","server_id":"s4","account_id":"98765","session_token":"tok"}],
  "unrelated": true
})";

// Parses the text and takes its top-level object, the input the master account constructor reads.
baseworks::JSONDictionary object(const std::string& text) { return parse(text).as_object(); }

// Every account built here shares the same id, username, server and nickname, so only the address
// and the password can tell two of them apart.
LumenoIPTVAccount iptv(std::string url, std::string password = "pw") {
  return LumenoIPTVAccount("i", std::move(url), "joe", std::move(password), "s", "nick");
}

}  // namespace

TEST(AccountModelTest, MasterAccountReadsKindsInOrderAndEncodesRoundTrip) {
  LumenoMasterAccount master(object(masterJSON));
  EXPECT_EQ(master.id(), "m-1");
  EXPECT_EQ(master.passcode(), 4321);
  // Two IPTV accounts, one Put.io account and one WebDAV account.
  ASSERT_EQ(master.accounts().size(), 4u);
  // IPTV first, then Put.io, then WebDAV, whatever the order of the keys.
  EXPECT_EQ(master.accounts()[0].id(), "i1");
  EXPECT_EQ(master.accounts()[1].id(), "i2");
  EXPECT_TRUE(master.accounts()[2].type().isPutio());
  // The text "98765" from account_id is read as the integer 98765.
  EXPECT_EQ(master.accounts()[2].type().putioAccount()->putioAccountID(), 98765) << "numeric text accepted";
  EXPECT_EQ(master.accounts()[2].type().putioAccount()->authorizationToken(), "tok");
  EXPECT_TRUE(master.accounts()[3].type().isWebDAV());
  // The id and the server id joined by an underscore: "w1" and "s3" give "w1_s3".
  EXPECT_EQ(master.accounts()[3].combinedKey(), "w1_s3");

  auto encoded = boost::json::value_from(master);
  // The single-key case object with "_0" around the payload.
  const auto& first = encoded.at("accounts").at(0).at("type").as_object();
  // The encoded kind is an object whose single key names the kind.
  ASSERT_EQ(first.size(), 1u);
  // The encoded form writes "serverID" where the backend dictionary has "server_id", so decoding
  // reads a different layout than construction does.
  EXPECT_EQ(first.at("iptv").at("_0").at("serverID"), "s1");
  // The backend's session_token is written out as accessToken.
  EXPECT_EQ(encoded.at("accounts").at(2).at("type").at("putio").at("_0").at("accessToken"), "tok");
  // Serializing to text and parsing again proves the round trip survives text, not only the
  // in-memory value.
  auto decoded = boost::json::value_to<LumenoMasterAccount>(parse(boost::json::serialize(encoded)));
  EXPECT_EQ(decoded, master);
  // Equal values must also give equal hashes.
  EXPECT_EQ(std::hash<LumenoMasterAccount>{}(decoded), std::hash<LumenoMasterAccount>{}(master));
}

TEST(AccountModelTest, MasterAccountRefusesWhatDoesNotRead) {
  // Each input is paired with a reason that is printed if it fails to throw.
  const std::vector<std::pair<std::string, std::string>> failing = {
      {R"({"id":"m","passcode":"4321"})", "passcode as text"},
      {R"({"id":"m"})", "no passcode"},
      {R"({"passcode":1})", "no id"},
      {R"({"id":"m","passcode":1,"iptv_accounts":[{"id":"i","url":"u","nickname":"n","username":"u","password":"p"}]})",
       "an IPTV account without server_id"},
      {R"({"id":"m","passcode":1,"putio_accounts":[{"id":"p","nickname":"n","server_id":"s","account_id":"x","session_token":"t"}]})",
       "a Put.io account number that is not an integer"},
      {R"({"id":"m","passcode":1,"webdav_accounts":[{"id":5,"nickname":"n","server_id":"s","server_url":"u","username":"u","password":"p"}]})",
       "a number where a text is due"},
      {R"({"id":"m","passcode":1,"iptv_accounts":[7]})", "an entry that is not an object"},
  };
  // Any exception type is accepted; only the failure to throw counts.
  for (const auto& [json, why] : failing) EXPECT_ANY_THROW(LumenoMasterAccount(object(json))) << why;

  // A list key holding a string instead of an array is treated like an absent list.
  LumenoMasterAccount bare(object(R"({"id":"m","passcode":7,"putio_accounts":"none"})"));
  EXPECT_TRUE(bare.accounts().empty()) << "absent lists or lists of another kind read as empty";
}

TEST(AccountModelTest, AccountTypeEncodedFormNamesExactlyOneKind) {
  // The inputs have no key, an unknown key, and two known keys, in that order.
  for (const char* json : {R"({})", R"({"ftp":{"_0":{}}})",
                           R"({"iptv":{"_0":{"id":"i","url":"u","nickname":"n","username":"u","password":"p","serverID":"s"}},
                               "webdav":{"_0":{}}})"}) {
    try {
      boost::json::value_to<LumenoAccountType>(parse(json));
      // Reached only when decoding did not throw.
      ADD_FAILURE() << json;
    } catch (const LumenoAccountTypeMismatchError& e) {
      EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
    }
  }
  // A known kind without its "_0" payload, or with a payload lacking fields, fails with a
  // missing-key error instead.
  EXPECT_THROW(boost::json::value_to<LumenoAccountType>(parse(R"({"putio":{}})")), baseworks::MissingKeyError);
  EXPECT_THROW(boost::json::value_to<LumenoAccountType>(parse(R"({"putio":{"_0":{"id":"p"}}})")),
               baseworks::MissingKeyError);
}

TEST(AccountModelTest, DerivedTextsUseTheHostOrTheWholeAddress) {
  struct Case {
    std::string url;
    std::string shortHost;
  };
  // The expected short host for each IPTV address: the parsed host when there is one, otherwise
  // the whole text unchanged.
  const std::vector<Case> cases = {
      {"http://prov.example:8080/c/", "prov.example"},
      {"prov2.example:25461", "prov2.example:25461"},  // reads as a scheme and a path: no host
      {"192.168.1.20:8000", "192.168.1.20:8000"},      // does not parse
      {"http://b%C3%BCcher.example/", "b%C3%BCcher.example"},  // kept percent-encoded
      {"", ""},
  };
  // For each address, the raw IPTV account and the same account wrapped as a LumenoAccount must
  // give the same texts.
  for (const auto& c : cases) {
    auto account = iptv(c.url);
    EXPECT_EQ(account.shortHost(), c.shortHost) << c.url;
    EXPECT_EQ(account.usernameAtHost(), "joe@" + c.shortHost) << c.url;
    LumenoAccount wrapped(LumenoAccountType::iptv(account));
    EXPECT_EQ(wrapped.uniqueIdentifier(), c.shortHost);
    EXPECT_EQ(wrapped.userIdentificationTitle(), "joe@" + c.shortHost);
    // For the IPTV kind, iptvAccount() gives back the payload it wraps.
    EXPECT_EQ(wrapped.iptvAccount(), account);
  }

  LumenoWebDAVAccount dav("w", "NAS", "s", "https://b%C3%BCcher.example:5006/dav", "ann", "pw");
  // Unlike an IPTV host, a WebDAV host is shown percent-decoded.
  EXPECT_EQ(dav.renderableServerURL(), "bücher.example") << "WebDAV hosts are decoded";
  LumenoAccount davAccount(LumenoAccountType::webdav(dav));
  EXPECT_EQ(davAccount.userIdentificationTitle(), "ann@bücher.example");
  // Any kind other than IPTV gives no IPTV account.
  EXPECT_FALSE(davAccount.iptvAccount());
  // An address that does not parse is shown whole.
  EXPECT_EQ(LumenoWebDAVAccount("w", "n", "s", "not an address", "u", "p").renderableServerURL(), "not an address");

  LumenoAccount putio(LumenoAccountType::putio(LumenoPutioAccount("p", "s", "Cloud", 42, "tok")));
  EXPECT_EQ(putio.uniqueIdentifier(), "42@put.io");
  EXPECT_EQ(putio.userIdentificationTitle(), "42@put.io");
  EXPECT_EQ(putio.nickname(), "Cloud");
}

TEST(AccountModelTest, EqualityAndHashingCoverEveryFieldAndTheKind) {
  // The password alone is enough to make two accounts unequal.
  EXPECT_NE(iptv("http://a", "one"), iptv("http://a", "two")) << "differ only in password";
  std::unordered_set<LumenoAccount> set;
  set.insert(LumenoAccount(LumenoAccountType::iptv(iptv("http://a", "one"))));
  // The repeated insertion collapses, so the set holds the first, the third and the WebDAV
  // account: three in all.
  set.insert(LumenoAccount(LumenoAccountType::iptv(iptv("http://a", "one"))));
  set.insert(LumenoAccount(LumenoAccountType::iptv(iptv("http://a", "two"))));
  // Same texts in another kind are another account.
  set.insert(LumenoAccount(LumenoAccountType::webdav(LumenoWebDAVAccount("i", "nick", "s", "http://a", "joe", "one"))));
  EXPECT_EQ(set.size(), 3u);
}
