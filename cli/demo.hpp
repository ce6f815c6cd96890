#pragma once
// The demo tour: steps register themselves from their own files and run in order against an
// in-process sandbox through the real transport.

#include <functional>
#include <string>

namespace sandbox {
class Server;
}

namespace cli {

struct DemoContext {
  sandbox::Server& server;
  bool json = false;
};

struct DemoStep {
  int order = 0;
  std::string name;
  std::string title;
  std::function<void(DemoContext&)> run;  // prints what it did; throws on failure
};

bool registerDemoStep(DemoStep step);

}  // namespace cli
