/*
 * Tests the account requests at three levels: the prepared request each type produces, the reading
 * of answer JSON into results and errors, and whole exchanges with a loopback server and with the
 * sandbox backend. The loopback test hands back scripted answers in order, so its calls must stay
 * in step with the answers vector. The sandbox test is one story whose steps depend on each other.
 * Two installations share one master account through its passcode, sources are added, refreshed
 * and deleted, and an unlink replaces the phone's identity.
 */
#include "vantry/backend/account_requests.hpp"

#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "testing/loopback_server.hpp"
#include "vantry/backend/constants.hpp"

#include <gtest/gtest.h>

using namespace vantry;
using baseworks::parse;

namespace {

// Both helpers build fresh providers on each call. clientKeys pairs a client id with the fixed
// key, and that id fills Authorization-Client.
std::shared_ptr<const LumenoAPIAuthProvider> keyOnly() { return std::make_shared<StaticLumenoAPIKey>("anon-key"); }
std::shared_ptr<const LumenoClientAuthProvider> clientKeys(std::string client) {
  return std::make_shared<LumenoClientAuthProviderWrapper>(std::move(client), keyOnly());
}

// A small readable master account with one WebDAV source and a numeric passcode, reused by several
// answer tests.
const char* master = R"({"id":"m","passcode":12,"webdav_accounts":[{"id":"w1","nickname":"NAS","server_id":"s",
  "server_url":"https://nas.example/dav","username":"ann","password":"pw"}]})";

// Keeps the path from "functions/" on, so the checks do not depend on the base URL.
std::string suffix(const std::string& url) { return url.substr(url.find("functions/")); }

// Parses the prepared body back into an object so it can be compared in sorted form, whatever the
// key order.
baseworks::JSONDictionary body(const netlace::NetworkRequest& r) {
  return parse(r.url().body).as_object();
}

}  // namespace

TEST(AccountRequestsTest, RequestsNameTheirFunctionMethodAndBody) {
  auto keys = clientKeys("c-1");
  LumenoWebDAVAccount dav("w1", "NAS", "s", "https://nas.example/dav", "ann", "pw");

  // Holds a reference, so each request must outlive the cases vector; they are locals declared
  // before it.
  struct Case {
    const netlace::NetworkRequest& request;
    const char* method;
    const char* path;
    const char* body;  // sorted JSON, or "" for none
  };
  LumenoAddIPTVAccountRequest iptv("http://p.example:8080", "joe", "pw", "Main", 1609459200, std::nullopt, false, keys);
  LumenoAddPutioAccountRequest putio(777, "tok", "Cloud", std::string("1234"), true, keys);
  LumenoAddWebDAVAccountRequest webdav("https://nas.example/dav", "ann", "pw", "NAS", std::nullopt, false, keys);
  LumenoUpdatePutioAccountSessionRequest update("p1", "tok2", keys);
  LumenoDeleteAccountRequest remove(LumenoAccount(LumenoAccountType::webdav(dav)), keys);
  LumenoFetchAccountsRequest fetch(keys);
  LumenoUnlinkDeviceRequest unlink(keys);
  // Paths show functionVersion 4 as a "v4_" prefix, while unlink-device, with no version, has
  // none. The GET and the unlink post send no body.
  const std::vector<Case> cases = {
      {iptv, "POST", "functions/v1/v4_add-iptv-account",
       R"({"first_video_added":1609459200,"nickname":"Main","passcode":null,"password":"pw","skip_master_account_check":false,"url":"http://p.example:8080","username":"joe"})"},
      {putio, "POST", "functions/v1/v4_add-putio-account",
       R"({"account_id":777,"nickname":"Cloud","passcode":"1234","session_token":"tok","skip_master_account_check":true})"},
      {webdav, "POST", "functions/v1/v4_add-webdav-account",
       R"({"nickname":"NAS","passcode":null,"password":"pw","server_url":"https://nas.example/dav","skip_master_account_check":false,"username":"ann"})"},
      {update, "POST", "functions/v1/v4_update-putio-account-session", R"({"account_id":"p1","session_token":"tok2"})"},
      {remove, "POST", "functions/v1/v4_delete-account", R"({"account_id":"w1","account_type":"webdav"})"},
      {fetch, "GET", "functions/v1/v4_fetch-accounts", ""},
      {unlink, "POST", "functions/v1/unlink-device", ""},
  };
  for (const auto& c : cases) {
    auto prepared = c.request.url();
    EXPECT_EQ(netlace::methodName(prepared.method), c.method) << c.path;
    EXPECT_EQ(suffix(prepared.url), c.path);
    EXPECT_EQ(prepared.headers.at("Authorization-Client"), "c-1") << c.path;
    // Every client request prepares with three retries. LumenoInitiateClientRequest is checked
    // separately below because it prepares with none.
    EXPECT_EQ(prepared.retryLimit, 3) << c.path;
    // An empty expected body string marks the cases without a body.
    if (*c.body) {
      EXPECT_EQ(baseworks::serializeSorted(body(c.request)), c.body);
    } else {
      EXPECT_TRUE(prepared.body.empty()) << c.path;
    }
  }

  auto initiate = LumenoInitiateClientRequest(keyOnly()).url();
  EXPECT_EQ(suffix(initiate.url), "functions/v1/initiate-client");
  EXPECT_EQ(initiate.method, netlace::NetworkMethod::GET);
  EXPECT_EQ(initiate.headers.at("Authorization"), "Bearer anon-key");
  // No client identity exists yet at this call, so the client header must be absent.
  EXPECT_FALSE(initiate.headers.count("Authorization-Client"));
  EXPECT_EQ(initiate.retryLimit, 0);
}

TEST(AccountRequestsTest, AddAnswersReadTheirResultType) {
  using R = LumenoErrorableResult<LumenoAddAccountResponse>;
  using Kind = LumenoAddAccountResponse::Kind;
  const std::string m = master;
  struct Case {
    std::string json;
    std::optional<Kind> kind;  // absent: the user message case
    bool hasMaster;
  };
  // A user_error_message wins over the result_type. The last case's "nonsense" type would throw on
  // its own, yet the answer reads as an error carrying the message.
  const std::vector<Case> cases = {
      {R"({"result_type":"successfully_added","master_account":)" + m + "}", Kind::successfullyAdded, true},
      {R"({"result_type":"account_already_exists","master_account":)" + m + "}", Kind::iptvAccountExists, true},
      {R"({"result_type":"iptv_account_already_exists","master_account":)" + m + "}", Kind::iptvAccountExists, true},
      {R"({"result_type":"master_account_exists"})", Kind::masterAccountExists, false},
      {R"({"user_error_message":"Wrong passcode","result_type":"nonsense"})", std::nullopt, false},
  };
  for (const auto& c : cases) {
    R result(parse(c.json).as_object());
    if (!c.kind) {
      ASSERT_TRUE(result.isError()) << c.json;
      EXPECT_EQ(*result.errorMessage(), "Wrong passcode");
      continue;
    }
    ASSERT_FALSE(result.isError()) << c.json;
    EXPECT_EQ(result.object()->kind(), *c.kind) << c.json;
    EXPECT_EQ(result.object()->masterAccount().has_value(), c.hasMaster) << c.json;
  }
  // Matching is exact, so an unknown or differently cased type throws ObjectConstructionError. A
  // missing result_type or master_account throws MissingKeyError. The last case has a master
  // account object that cannot be read, so some error propagates.
  EXPECT_THROW(R(parse(R"({"result_type":"added"})").as_object()), netlace::ObjectConstructionError);
  EXPECT_THROW(R(parse(R"({"result_type":"Successfully_Added"})").as_object()), netlace::ObjectConstructionError);
  EXPECT_THROW(R(parse(R"({"master_account":{}})").as_object()), baseworks::MissingKeyError);
  EXPECT_THROW(R(parse(R"({"result_type":"successfully_added"})").as_object()), baseworks::MissingKeyError);
  EXPECT_ANY_THROW(R(parse(R"({"result_type":"successfully_added","master_account":{"id":"m"}})").as_object()));

  // Neither a missing nor a null "id" yields a master account. The shared fixture yields one
  // holding its single source.
  EXPECT_FALSE(LumenoFetchAccountsResponse(parse("{}").as_object()).masterAccount);
  EXPECT_FALSE(LumenoFetchAccountsResponse(parse(R"({"id":null})").as_object()).masterAccount);
  EXPECT_EQ(LumenoFetchAccountsResponse(parse(m).as_object()).masterAccount->accounts().size(), 1u);
  EXPECT_THROW(LumenoInitiateClientResponse(parse(R"({"client":"x"})").as_object()), baseworks::MissingKeyError);
}

TEST(LumenoFetchAccounts, AnUnreadableMasterAccountIsAnErrorNamingTheBadSource) {
  // Each case breaks one part of an otherwise present master account: a wrong-typed field in a
  // later source, a source missing keys, a source that is not an object, or a passcode sent as
  // text.
  struct Case {
    const char* json;
    const char* named;  // what the error must name
  } cases[] = {
      {R"({"id":"m","passcode":1234,"putio_accounts":[
          {"id":"p-good","nickname":"n","server_id":"s","account_id":7,"session_token":"tok-secret"},
          {"id":"p-bad","nickname":"n","server_id":"s","account_id":"seven","session_token":"tok-secret"}]})",
       R"(putio_accounts[1] (id "p-bad"))"},
      {R"({"id":"m","passcode":1234,"iptv_accounts":[{"id":"i1","nickname":"n","server_id":"s","url":"http://h",
          "username":"u","password":"pw-secret"}],"webdav_accounts":[{"id":"w1","server_id":"s"}]})",
       R"(webdav_accounts[0] (id "w1"))"},
      {R"({"id":"m","passcode":1234,"iptv_accounts":[7]})", "iptv_accounts[0]"},
      {R"({"id":"m","passcode":"12"})", "passcode"},
  };
  for (const auto& c : cases) {
    try {
      LumenoFetchAccountsResponse answer(parse(c.json).as_object());
      // Reading without throwing fails the case whatever was read, so a present but bad master
      // account can never pass as none.
      ADD_FAILURE() << "read as " << (answer.masterAccount ? "a master account" : "no master account") << ": " << c.json;
    } catch (const LumenoUnreadableMasterAccountError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.named), std::string::npos) << what;
      // The message must carry no token or password; in these cases every one of them contains
      // "secret".
      EXPECT_EQ(what.find("secret"), std::string::npos) << what;
    }
  }
}

// The backend sends refusals with error statuses as often as with 200.
TEST(AccountRequestsTest, UserMessagesArriveWhateverTheStatusAndOtherFailuresStayErrors) {
  // Each handler call consumes the next scripted answer, so the order of the loops below must
  // match the answers vector. answers.at throws if there are more calls than answers.
  testing_support::LoopbackServer server;
  struct Answer {
    int status;
    std::string body;
  };
  std::vector<Answer> answers = {
      {200, R"({"user_error_message":"Nope 200"})"},
      {400, R"({"user_error_message":"Nope 400"})"},
      {409, R"({"user_error_message":"Nope 409","result_type":"x"})"},
      {500, R"({"user_error_message":"Nope 500"})"},
      {500, R"({"error":"boom"})"},
      {401, R"({"user_error_message":null,"msg":"Invalid JWT"})"},
      {200, R"([{"result_type":"successfully_added"}])"},
      {404, R"(["not", "an", "object"])"},
  };
  std::size_t next = 0;
  server.http().Post(R"(/functions/v1/v4_delete-account)", [&](const httplib::Request&, httplib::Response& res) {
    const auto& a = answers.at(next++);
    res.status = a.status;
    res.set_content(a.body, "application/json");
  });
  server.start();
  netlace::Session session;
  // Rewrites the backend base URL to the local server, so the real request paths reach the
  // handler.
  session.setBaseRewrite(LumenoAPIConstants::baseURL(), server.url("/"));
  LumenoDeleteAccountRequest request(
      LumenoAccount(LumenoAccountType::putio(LumenoPutioAccount("p", "s", "n", 1, "t"))), clientKeys("c"));

  // A string user_error_message gives an error result at any status, even 500, and even alongside
  // a result_type.
  for (const char* expected : {"Nope 200", "Nope 400", "Nope 409", "Nope 500"}) {
    auto result = session.requestAndConstructSuccessOrThrow(request);
    ASSERT_TRUE(result.isError()) << expected;
    EXPECT_EQ(*result.errorMessage(), expected);
  }
  // Without a usable message, a non-2xx status throws HTTPStatusError carrying that status. A null
  // user_error_message does not count as a message.
  for (int status : {500, 401}) {
    try {
      session.requestAndConstructSuccessOrThrow(request);
      ADD_FAILURE() << status;
    } catch (const netlace::HTTPStatusError& e) {
      EXPECT_EQ(e.statusCode(), status);
    }
  }
  // A 200 whose body is not an object fails to construct. The same shape under 404 throws the
  // status error instead.
  EXPECT_THROW(session.requestAndConstructSuccessOrThrow(request), netlace::ObjectConstructionError);
  EXPECT_THROW(session.requestAndConstructSuccessOrThrow(request), netlace::HTTPStatusError);
}

TEST(AccountRequestsTest, SandboxKeepsOneStorePerClient) {
  sandbox::Server server;
  server.start();
  netlace::Session session;
  session.setBaseRewrite(LumenoAPIConstants::baseURL(), server.serviceURL("backend"));
  // Each call registers a new installation and wraps its clientID in client keys, so phone and
  // tablet are separate identities.
  auto initiate = [&] {
    return clientKeys(session.requestAndConstructSuccessOrThrow(LumenoInitiateClientRequest(keyOnly())).clientID);
  };
  using Kind = LumenoAddAccountResponse::Kind;

  auto phone = initiate();
  // A newly registered identity starts without a master account.
  EXPECT_FALSE(session.requestAndConstructSuccessOrThrow(LumenoFetchAccountsRequest(phone)).masterAccount);

  auto added = session.requestAndConstructSuccessOrThrow(
      LumenoAddWebDAVAccountRequest("https://nas.example/dav", "ann", "pw", "NAS", std::nullopt, false, phone));
  ASSERT_FALSE(added.isError()) << *added.errorMessage();
  EXPECT_EQ(added.get().kind(), Kind::successfullyAdded);
  // The passcode arrives as a number and is sent back as its decimal text when the tablet joins.
  const auto passcode = std::to_string(added.get().masterAccount()->passcode());

  auto again = session.requestAndConstructSuccessOrThrow(
      LumenoAddWebDAVAccountRequest("https://nas.example/dav", "ann", "pw", "NAS again", std::nullopt, false, phone));
  EXPECT_EQ(again.get().kind(), Kind::iptvAccountExists) << "a WebDAV duplicate reads as the IPTV case";

  auto putio = session.requestAndConstructSuccessOrThrow(
      LumenoAddPutioAccountRequest(555, "tok-1", "Cloud", std::nullopt, false, phone));
  ASSERT_EQ(putio.get().masterAccount()->accounts().size(), 2u);
  const auto putioID = putio.get().masterAccount()->accounts()[0].id();  // Put.io comes before WebDAV

  auto refreshed = session.requestAndConstructSuccessOrThrow(LumenoUpdatePutioAccountSessionRequest(putioID, "tok-2", phone));
  // The update answers with the master account, whose Putio source now carries the new token.
  EXPECT_EQ(refreshed.get().accounts()[0].type().putioAccount()->accessToken(), "tok-2");

  // Bad input is refused with a message for the user, not an error.
  auto refused = session.requestAndConstructSuccessOrThrow(
      LumenoAddWebDAVAccountRequest("ftp://nas.example", "ann", "pw", "NAS", std::nullopt, false, phone));
  ASSERT_TRUE(refused.isError());
  EXPECT_NE(refused.errorMessage()->find("http://"), std::string::npos) << *refused.errorMessage();
  auto badPasscode = session.requestAndConstructSuccessOrThrow(
      LumenoAddPutioAccountRequest(556, "tok", "Cloud", std::string("12a"), false, phone));
  // A passcode containing a non-digit is refused as a user error.
  EXPECT_TRUE(badPasscode.isError());

  // A second device: told that a master account exists, then joins it with the passcode.
  auto tablet = initiate();
  auto exists = session.requestAndConstructSuccessOrThrow(
      LumenoAddIPTVAccountRequest("http://p.example", "joe", "pw", "TV", 1, std::nullopt, false, tablet));
  // Without a passcode, the second installation is only told that a master account exists, and no
  // master account comes back.
  EXPECT_EQ(exists.get().kind(), Kind::masterAccountExists);
  EXPECT_FALSE(exists.get().masterAccount());
  auto wrongCode = session.requestAndConstructSuccessOrThrow(
      LumenoAddIPTVAccountRequest("http://p.example", "joe", "pw", "TV", 1, std::string("1"), false, tablet));
  EXPECT_TRUE(wrongCode.isError());
  // With the phone's passcode, the tablet's IPTV source joins the same master account, which now
  // lists three sources with IPTV first.
  auto joined = session.requestAndConstructSuccessOrThrow(
      LumenoAddIPTVAccountRequest("http://p.example", "joe", "pw", "TV", 1, passcode, false, tablet));
  ASSERT_FALSE(joined.isError()) << *joined.errorMessage();
  const auto& accounts = joined.get().masterAccount()->accounts();
  ASSERT_EQ(accounts.size(), 3u);
  EXPECT_TRUE(accounts[0].type().isIPTV());

  // The phone deletes a source taken from the tablet's answer, since both share the master
  // account. The accounts reference stays valid because joined is still alive.
  auto afterDelete = session.requestAndConstructSuccessOrThrow(LumenoDeleteAccountRequest(accounts[2], phone));
  ASSERT_EQ(afterDelete.get().accounts().size(), 2u);
  EXPECT_TRUE(session.requestAndConstructSuccessOrThrow(LumenoDeleteAccountRequest(accounts[2], phone)).isError())
      << "deleting twice is refused";

  auto unlinked = session.requestAndConstructSuccessOrThrow(LumenoUnlinkDeviceRequest(phone));
  // Unlinking yields a new identity. The old one is then refused with status 401, thrown as an
  // exception rather than returned as an error result.
  EXPECT_NE(unlinked.get().clientID, phone->lumenoClientID());
  try {
    session.requestAndConstructSuccessOrThrow(LumenoFetchAccountsRequest(phone));
    ADD_FAILURE() << "an unlinked client is no longer known";
  } catch (const netlace::HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 401);
  }
  // The new identity is not tied to the old master account.
  auto fresh = session.requestAndConstructSuccessOrThrow(
      LumenoFetchAccountsRequest(clientKeys(unlinked.get().clientID)));
  EXPECT_FALSE(fresh.masterAccount) << "the new identity starts without a master account";
}
