#pragma once
// Result construction markers and the response delivered to callbacks.

#include "baseworks/construct.hpp"
#include "baseworks/result.hpp"
#include "netlace/errors.hpp"
#include "netlace/request.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace netlace {

enum class BodyFormat { json, text, stream };

template <class T>
struct NetworkResponse {
  std::optional<int> statusCode;
  Headers headers;
  baseworks::Result<T> result;
};

// A JSON object read into one T.
template <baseworks::JSONConstructible T>
struct ObjectConstructibleResponse {
  static constexpr BodyFormat bodyFormat = BodyFormat::json;
  using ObjectType = T;
  using ReturnType = T;
  static ReturnType constructResponse(const boost::json::value& json) {
    const auto* object = json.if_object();
    if (!object) throw ObjectConstructionError("expected a JSON object");
    return T(*object);
  }
};
template <baseworks::JSONConstructible T>
using ConstructibleResponse = ObjectConstructibleResponse<T>;

// A JSON array of objects read with models(): entries that fail are dropped.
template <baseworks::JSONConstructible T>
struct ObjectsArrayConstructibleResponse {
  static constexpr BodyFormat bodyFormat = BodyFormat::json;
  using ObjectType = T;
  using ReturnType = std::vector<T>;
  static ReturnType constructResponse(const boost::json::value& json) {
    const auto* array = json.if_array();
    if (!array) throw ObjectConstructionError("expected a JSON array");
    return baseworks::models<T>(*array);
  }
};

// The body as text.
struct TextConstructibleResponse {
  static constexpr BodyFormat bodyFormat = BodyFormat::text;
  using ReturnType = std::string;
  static ReturnType constructResponse(std::string_view body) { return std::string(body); }
};

// A body read while it downloads by a sink that the request makes (makeBodySink()); the result is
// taken from the sink when the body is complete. XML answers use this through XMLStreamSink.
template <class Sink>
struct StreamConstructibleResponse {
  static constexpr BodyFormat bodyFormat = BodyFormat::stream;
  using SinkType = Sink;
  using ReturnType = typename Sink::ResultType;
  static ReturnType constructResponse(Sink& sink) { return sink.takeResult(); }
};
template <class Sink>
using XMLConstructableResponse = StreamConstructibleResponse<Sink>;
template <class Sink>
using XMLObjectConstructibleResponse = StreamConstructibleResponse<Sink>;

}  // namespace netlace
