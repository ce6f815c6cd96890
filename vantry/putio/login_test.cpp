/*
 * Checks offline that the three login requests produce the expected URL, method, headers and retry
 * flag, and that each answer enforces its required key. Then it runs the out-of-band code flow and
 * the password grant against the sandbox, including a rejected password.
 */
#include "vantry/putio/login.hpp"

#include "vantry/putio/files_list.hpp"
#include "vantry/putio/test_support.hpp"

#include "baseworks/base64.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

TEST(PutioLogin, RequestsAreShapedAsPutioExpects) {
  auto code = PutioAPILoginCodeRequest("app-1").url();
  EXPECT_EQ(code.url, "https://api.put.io/v2/oauth2/oob/code?app_id=app-1");
  // The code request turns off retrying on rate-limit failures and carries no middleware and no
  // limiter.
  EXPECT_FALSE(code.retryOnRateLimitExceedFailure);
  EXPECT_TRUE(code.middlewares.empty());
  EXPECT_TRUE(code.rateLimiter.isNone());

  auto verify = PutioAPILoginCodeVerificationRequest("AB12CD").url();
  EXPECT_EQ(verify.url, "https://api.put.io/v2/oauth2/oob/code/AB12CD");  // no query at all, not even a token

  // A colon inside the password and non-ASCII letters: one joining colon, UTF-8 before Base64.
  PutioAPILoginRequest login("jos\xC3\xA9", "pa:ss", "77", "s3cret");
  auto prepared = login.url();
  EXPECT_EQ(prepared.method, netlace::NetworkMethod::PUT);
  EXPECT_EQ(prepared.url, "https://api.put.io/v2/oauth2/authorizations/clients/77?client_secret=s3cret");
  // Only the Authorization header is sent: the override replaces the JSON headers rather than
  // adding to them.
  EXPECT_EQ(prepared.headers.size(), 1u);
  EXPECT_EQ(prepared.headers.at("Authorization"), "Basic " + baseworks::base64Encoded("jos\xC3\xA9:pa:ss"));
  // A literal expected value pins the encoding independently of base64Encoded itself.
  EXPECT_EQ(prepared.headers.at("Authorization"), "Basic am9zw6k6cGE6c3M=");
}

TEST(PutioLogin, AnswersWithoutTheirRequiredKeyFail) {
  using J = baseworks::JSONDictionary;
  EXPECT_THROW(PutioAPILoginCodeResponse(J{{"status", "OK"}}), baseworks::MissingKeyError);
  // 5 is not a string, so the key counts as missing.
  EXPECT_THROW(PutioAPILoginResponse(J{{"access_token", 5}}), baseworks::MissingKeyError);
  // A null token means the code has not been entered yet, not an error.
  EXPECT_FALSE(PutioAPILoginCodeVerificationResponse(J{{"oauth_token", nullptr}}).accessToken);
  EXPECT_EQ(PutioAPILoginCodeVerificationResponse(J{{"oauth_token", "tok"}}).accessToken, "tok");
}

using PutioLoginSandbox = testing::PutioSandboxTest;

TEST_F(PutioLoginSandbox, OutOfBandCodeYieldsATokenOnceTheUserHasEnteredIt) {
  auto code = netlace::requestAndConstructSuccessOrThrow(PutioAPILoginCodeRequest("app-1")).code;
  EXPECT_FALSE(code.empty());
  std::optional<std::string> accessToken;
  int polls = 0;
  // Polls up to ten times with no pause; each poll is a full request.
  while (!accessToken && polls < 10) {
    accessToken = netlace::requestAndConstructSuccessOrThrow(PutioAPILoginCodeVerificationRequest(code)).accessToken;
    ++polls;
  }
  ASSERT_TRUE(accessToken);
  EXPECT_GT(polls, 1);  // the sandbox's user takes a moment
  // The token opens the account.
  auto files = netlace::requestAndConstructSuccessOrThrow(
      PutioAPIFilesListRequest(testing::token(*accessToken), PutioAPIFilesListRequest::RequestType::root(), {}, 10));
  EXPECT_FALSE(files.files.empty());
}

TEST_F(PutioLoginSandbox, PasswordGrant) {
  EXPECT_EQ(netlace::requestAndConstructSuccessOrThrow(
                PutioAPILoginRequest("sandbox", "sandbox-password", "4242", "sandbox-secret"))
                .accessToken,
            "sandbox-token");
  // A wrong password must fail with 401 from requestAndConstructSuccessOrThrow; FAIL is reached
  // only if it returns.
  try {
    netlace::requestAndConstructSuccessOrThrow(PutioAPILoginRequest("sandbox", "nope", "4242", "sandbox-secret"));
    FAIL();
  } catch (const netlace::HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 401);
    // The client secret sits in the query string, so the error text must not repeat the URL with
    // it.
    EXPECT_EQ(std::string(e.what()).find("sandbox-secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace vantry
