#pragma once
// Backend functions that may refuse with a message for the user. The backend sends such a refusal
// with an error status as often as with 200, so these requests read error answers themselves: a
// "user_error_message" text becomes LumenoErrorableResult::error whatever the status, and any other
// non-2xx answer is still an HTTP status error.

#include "netlace/errors.hpp"
#include "netlace/response.hpp"
#include "vantry/backend/request_base.hpp"

namespace vantry {

template <baseworks::JSONConstructible T>
struct LumenoErrorableResponse {
  static constexpr netlace::BodyFormat bodyFormat = netlace::BodyFormat::json;
  using ObjectType = LumenoErrorableResult<T>;
  using ReturnType = LumenoErrorableResult<T>;

  static ReturnType constructResponse(const boost::json::value& json, int statusCode) {
    const auto* object = json.if_object();
    if (statusCode >= 200 && statusCode < 300) {
      if (!object) throw netlace::ObjectConstructionError("expected a JSON object");
      return ReturnType(*object);
    }
    if (object && baseworks::string(*object, "user_error_message")) return ReturnType(*object);
    std::string excerpt = boost::json::serialize(json).substr(0, 300);
    throw netlace::HTTPStatusError(statusCode, "the backend", std::move(excerpt));
  }
};

// A POST function whose answer is a LumenoErrorableResult<T>.
template <baseworks::JSONConstructible T>
class LumenoAPIErrorablePostRequest : public LumenoAPINetworkPostRequest, public LumenoErrorableResponse<T> {
 public:
  using LumenoAPINetworkPostRequest::LumenoAPINetworkPostRequest;
  bool readsErrorAnswers() const override { return true; }
};

}  // namespace vantry
