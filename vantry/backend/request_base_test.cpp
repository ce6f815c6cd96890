/*
 * Tests the backend request family against an overridden base URL that is set before any test
 * runs. The tests cover address assembly with version prefixes, and that the base address is
 * computed once even under concurrent first use. They also check the headers and retry flags, how
 * LumenoErrorableResult chooses between the user message and the value, and a full request to a
 * local sandbox server.
 */
#include "vantry/backend/constants.hpp"
#include "vantry/backend/hello_world.hpp"

#include "netlace/session.hpp"
#include "sandbox/server.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace vantry;

namespace {

// The override is read once per process: set it before any test touches the base address.
const bool overrideSet = [] {
  ::setenv("LUMENO_BASE_URL_OVERRIDE", "http://127.0.0.1:9/project", 1);
  // Returning true lets the tests refer to this initializer through overrideSet.
  return true;
}();

// Builds a fixed "anon-key" provider wrapped with the given client identifier. Passing "" tests
// the empty case.
std::shared_ptr<const LumenoClientAuthProvider> clientKeys(std::string client) {
  auto key = std::make_shared<StaticLumenoAPIKey>("anon-key");
  return std::make_shared<LumenoClientAuthProviderWrapper>(std::move(client), std::move(key));
}

// A POST request whose function version is chosen per instance, so the prefix rules can be
// checked.
class VersionedRequest final : public LumenoAPINetworkPostRequest,
                               public netlace::ObjectConstructibleResponse<LumenoXXXResponse> {
 public:
  VersionedRequest(std::shared_ptr<const LumenoClientAuthProvider> p, int version)
      : LumenoAPINetworkPostRequest(std::move(p)), version_(version) {}
  std::string urlPath() const override { return "fetch-accounts"; }
  int functionVersion() const override { return version_; }

 private:
  int version_;
};

// A request without client identity, like the installation's first call.
class AnonymousRequest final : public LumenoAPIBaseNetworkRequest {
 public:
  std::string apiKey() const override { return "anon-key"; }
  std::string urlPath() const override { return "initiate-client"; }
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::POST; }
};

// A minimal JSON-constructible value. A missing "text" key throws through baseworks::required.
struct Message {
  std::string text;
  explicit Message(const baseworks::JSONDictionary& json)
      : text(baseworks::required(baseworks::string(json, "text"), "text")) {}
};

}  // namespace

TEST(BackendRequestTest, AddressesUseTheOverrideVerbatimAndTheVersionPrefix) {
  // Asserting on overrideSet ties this test to the initializer that set the environment variable.
  ASSERT_TRUE(overrideSet);
  EXPECT_EQ(LumenoAPIConstants::baseURL(), "http://127.0.0.1:9/project");
  auto keys = clientKeys("client-1");
  // Shows the base joined to "functions" with no slash, and no prefix for version 1.
  EXPECT_EQ(VersionedRequest(keys, 1).url().url, "http://127.0.0.1:9/projectfunctions/v1/fetch-accounts");
  EXPECT_EQ(VersionedRequest(keys, 2).url().url, "http://127.0.0.1:9/projectfunctions/v1/v2_fetch-accounts");
  EXPECT_EQ(VersionedRequest(keys, 4).url().url, "http://127.0.0.1:9/projectfunctions/v1/v4_fetch-accounts");
}

TEST(BackendRequestTest, BaseAddressIsComputedOnceUnderConcurrentFirstUse) {
  std::vector<const std::string*> seen(16);
  std::vector<std::thread> threads;
  // Each thread records the address of the returned string. Equal addresses show that all threads
  // got one shared instance.
  for (int i = 0; i < 16; ++i) threads.emplace_back([&, i] { seen[i] = &LumenoAPIConstants::baseURL(); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(BackendRequestTest, HeadersCarryKeyAndClientIdentity) {
  auto prepared = VersionedRequest(clientKeys(""), 1).url();
  EXPECT_EQ(prepared.headers.at("Authorization"), "Bearer anon-key");
  // The identifier is an empty string, not nullopt, so the header must still appear.
  ASSERT_TRUE(prepared.headers.count("Authorization-Client")) << "an empty client identifier is still sent";
  EXPECT_EQ(prepared.headers.at("Authorization-Client"), "");
  EXPECT_EQ(prepared.headers.at("Content-Type"), "application/json");
  // The retry limit of 3 comes from LumenoAPINetworkRequest. The two flags come from the base
  // class.
  EXPECT_EQ(prepared.retryLimit, 3);
  EXPECT_FALSE(prepared.retryOnTimeoutFailure);
  EXPECT_TRUE(prepared.retryOnRateLimitExceedFailure);

  auto anonymous = AnonymousRequest().url();
  EXPECT_FALSE(anonymous.headers.count("Authorization-Client"));
  // 0 here because only LumenoAPINetworkRequest sets a retry limit.
  EXPECT_EQ(anonymous.retryLimit, 0);
}

TEST(BackendRequestTest, ErrorableResultPrefersTheUserMessage) {
  using R = LumenoErrorableResult<Message>;
  // Each case gives the JSON text, whether an error is expected, and the expected message or text.
  const std::vector<std::tuple<std::string, bool, std::string>> cases = {
      {R"({"user_error_message":"Wrong code","text":"ignored"})", true, "Wrong code"},
      {R"({"user_error_message":"","text":"x"})", true, ""},
      {R"({"user_error_message":null,"text":"ok"})", false, "ok"},
      {R"({"user_error_message":42,"text":"ok"})", false, "ok"},
      {R"({"text":"plain"})", false, "plain"},
  };
  for (const auto& [json, isError, text] : cases) {
    R result(baseworks::parse(json).as_object());
    EXPECT_EQ(result.isError(), isError) << json;
    if (isError) {
      EXPECT_EQ(*result.errorMessage(), text);
      EXPECT_THROW(result.get(), baseworks::TextError);
    } else {
      EXPECT_EQ(result.object()->text, text);
    }
  }
  // Without "text", Message's constructor throws and the exception leaves LumenoErrorableResult's
  // constructor.
  EXPECT_THROW(R(baseworks::parse(R"({"user_error_message":7})").as_object()), baseworks::MissingKeyError)
      << "without a message the value's own errors pass out";
}

// Starts a local sandbox server and sends a real request through netlace. Only a non-empty reply
// message is checked.
TEST(BackendRequestTest, ProbeReachesTheSandboxThroughTheTransport) {
  sandbox::Server server;
  server.start();
  netlace::Session session;
  // Rewrites the overridden base prefix to the sandbox's "backend" service address, so
  // LumenoXXXRequest reaches the server.
  session.setBaseRewrite(LumenoAPIConstants::baseURL(), server.serviceURL("backend"));
  auto answer = session.requestAndConstructSuccessOrThrow(LumenoXXXRequest(clientKeys("c")));
  EXPECT_FALSE(answer.message.empty());
}
