/*
 * A GET to the "hello-world" path whose JSON answer must hold a string "message", kept as
 * LumenoXXXResponse::message.
 */
#pragma once
// The backend's reachability probe.

#include "vantry/backend/request_base.hpp"

namespace vantry {

struct LumenoXXXResponse {
  std::string message;
  explicit LumenoXXXResponse(const baseworks::JSONDictionary& json);
};

class LumenoXXXRequest final : public LumenoAPINetworkGetRequest,
                               public netlace::ObjectConstructibleResponse<LumenoXXXResponse> {
 public:
  using LumenoAPINetworkGetRequest::LumenoAPINetworkGetRequest;
  std::string urlPath() const override { return "hello-world"; }
};

}  // namespace vantry
