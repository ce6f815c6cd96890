/*
 * Builds the parts that every backend request shares. The address prefix comes from the base URL
 * and the two version numbers. The headers carry the bearer key and, when one is given, the client
 * identifier.
 */
#include "vantry/backend/request_base.hpp"

#include "vantry/backend/constants.hpp"

namespace vantry {

LumenoClientAuthProviderWrapper::LumenoClientAuthProviderWrapper(std::string clientID,
                                                                 std::shared_ptr<const LumenoAPIAuthProvider> authProvider)
    : clientID_(std::move(clientID)), authProvider_(std::move(authProvider)) {}

std::string LumenoAPIBaseNetworkRequest::urlBase() const {
  std::string base = LumenoAPIConstants::baseURL() + "functions/v" + std::to_string(supabaseVersion()) + "/";
  // Function version 1 adds nothing. Version 2 adds "v2_", so the path "fetch-accounts" ends up as
  // ".../v1/v2_fetch-accounts".
  if (functionVersion() != 1) base += "v" + std::to_string(functionVersion()) + "_";
  return base;
}

netlace::Headers LumenoAPIBaseNetworkRequest::headers() const {
  netlace::Headers h = jsonHeaders();
  h["Authorization"] = "Bearer " + apiKey();
  // Only nullopt leaves this header out. An empty identifier still sends it with an empty value.
  if (auto id = clientID()) h["Authorization-Client"] = *id;
  return h;
}

LumenoAPINetworkRequest::LumenoAPINetworkRequest(std::shared_ptr<const LumenoClientAuthProvider> authProvider)
    : authProvider_(std::move(authProvider)) {}

}  // namespace vantry
