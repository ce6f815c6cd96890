#pragma once
// Shared by the Put.io tests: a sandbox the shared session is pointed at, token holders and small
// helpers to drive the sandbox's control routes.

#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "vantry/putio/auth_provider.hpp"
#include "vantry/putio/constants.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <boost/json.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace vantry::testing {

inline std::shared_ptr<const PutioAPIAuthIdentificationProvider> token(const std::string& value = "sandbox-token") {
  return std::make_shared<StaticPutioAPIToken>(value);
}

// One sandbox for the whole test program (stopping one waits out the keep-alive of the session's
// pooled connections); tests that change an account use a token of their own ("sandbox-token-NAME").
inline sandbox::Server& sharedSandbox() {
  static sandbox::Server* server = [] {
    auto* s = new sandbox::Server();  // lives until exit
    s->start();
    auto& session = netlace::Session::shared();
    session.setBaseRewrite(PutioAPIConstants::baseURL(), s->serviceURL("putio"));
    session.setBaseRewrite(PutioAPIConstants::uploadBaseURL(), s->serviceURL("putio-upload"));
    return s;
  }();
  return *server;
}

class PutioSandboxTest : public ::testing::Test {
 protected:
  void SetUp() override { netlace::Session::shared().removeAllCachedResponses(); }

  httplib::Client control() const { return httplib::Client("127.0.0.1", server.port()); }
  // The listings made with `token` after the next `after` ones fail `times` times with `status`.
  void failListings(const std::string& token, int times, int after = 0, int status = 500) {
    auto r = control().Post(("/putio/v2/_sandbox/fail-listings?oauth_token=" + token + "&times=" + std::to_string(times) +
                             "&after=" + std::to_string(after) + "&status=" + std::to_string(status)).c_str());
    ASSERT_TRUE(r && r->status == 200);
  }
  boost::json::object stats(const std::string& token) {
    auto r = control().Get(("/putio/v2/_sandbox/stats?oauth_token=" + token).c_str());
    EXPECT_TRUE(r && r->status == 200);
    return boost::json::parse(r->body).as_object();
  }
  // Listing requests of one kind ("list", "continue", "search") the sandbox saw with a token.
  int count(const char* kind, const std::string& token = "sandbox-token") {
    auto s = stats(token);
    auto* v = s.if_contains(kind);
    return v ? static_cast<int>(v->as_int64()) : 0;
  }
  void resetStats() { control().Post("/putio/v2/_sandbox/reset-stats"); }

  sandbox::Server& server = sharedSandbox();
};

template <class T>
T waitFor(std::future<T>& future, std::chrono::seconds limit = std::chrono::seconds(60)) {
  if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("timed out waiting for an outcome");
  return future.get();
}

}  // namespace vantry::testing
