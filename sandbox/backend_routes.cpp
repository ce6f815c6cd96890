// The backend's edge functions as the sandbox serves them.
#include "sandbox/server.hpp"

#include <boost/json.hpp>

namespace sandbox {
namespace {

// Same rule as the presentation routes: a "Bearer " prefix followed by at least one character.
bool authorized(const httplib::Request& req) {
  auto auth = req.get_header_value("Authorization");
  return auth.rfind("Bearer ", 0) == 0 && auth.size() > 7;
}

// One route with a fixed JSON body, behind the same bearer check.
void install(httplib::Server& server, const RouteContext& context) {
  server.Get(context.prefix + "functions/v1/hello-world", [](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req)) return sendJSON(res, R"({"msg":"Invalid JWT"})", 401);
    sendJSON(res, R"({"message":"Hello from the Lumeno sandbox!"})");
  });
}

const bool registered = registerService({"backend", servicePrefix("backend"), install});

}  // namespace
}  // namespace sandbox
