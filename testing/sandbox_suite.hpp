#pragma once
// A test suite sharing one sandbox server: started before the suite's first test, stopped after its
// last. Suites derive from it and reach the server as `server`.

#include "sandbox/server.hpp"

#include <gtest/gtest.h>

namespace testing_support {

class SandboxSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new sandbox::Server();
    server->start();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  static inline sandbox::Server* server = nullptr;
};

}  // namespace testing_support
