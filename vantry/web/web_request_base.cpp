/*
 * Builds the query of every web API request: the stored parameters plus the provider's secret,
 * then each request's own extra parameters on top.
 */
#include "vantry/web/web_request_base.hpp"

#include "vantry/web/constants.hpp"

#include <stdexcept>

namespace vantry {

VantryAPIAuthenticatedParameters::VantryAPIAuthenticatedParameters(std::shared_ptr<const VantryAPIKeyProvider> authProvider,
                                                                   netlace::Parameters parameters)
    : authProvider_(std::move(authProvider)), parameters_(std::move(parameters)) {
  // Checked here so that generatedUrlParameters can call the provider without a null test.
  if (!authProvider_) throw std::invalid_argument("a web API request needs a key provider");
}

netlace::Parameters VantryAPIAuthenticatedParameters::generatedUrlParameters() const {
  netlace::Parameters p = parameters_;
  p["secret"] = authProvider_->apiSecret();
  return p;
}

std::string VantryAPINetworkRequest::urlBase() const { return VantryAPIConstants::baseURL(); }

netlace::Parameters VantryAPINetworkRequest::urlParameters() const {
  netlace::Parameters p = authenticatedParameters().generatedUrlParameters();
  // Later assignment wins, so an extra parameter named "secret" replaces the provider's.
  for (const auto& [k, v] : additionalURLParameters()) p[k] = v;
  return p;
}

}  // namespace vantry
