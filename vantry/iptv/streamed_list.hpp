#pragma once
// List answers read while they download: the body's top-level array is parsed as it arrives and
// each element is built into its model and dropped at once, so memory holds the models plus one
// element, never the whole body or its parsed tree. Catalogue lists run to tens of megabytes.

#include "baseworks/construct.hpp"
#include "baseworks/json.hpp"
#include "netlace/errors.hpp"
#include "netlace/request.hpp"
#include "netlace/response.hpp"

#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace vantry {

// Feeds bytes of a JSON document whose top level must be an array, and hands each element that is
// an object to `onElement` (other elements are skipped). write() and finish() throw
// netlace::ResponseDecodingError for invalid JSON and netlace::ObjectConstructionError when the
// document is not an array.
// With `keptKeys`, an element's dictionary holds only the members with those keys (their values
// whole, in their order); the others are parsed and checked but never built. The keys must outlive
// the stream. Without, it holds every member.
class JSONArrayElementStream {
 public:
  using ElementHandler = std::function<void(const baseworks::JSONDictionary&)>;
  explicit JSONArrayElementStream(ElementHandler onElement, std::span<const std::string_view> keptKeys = {});
  ~JSONArrayElementStream();
  JSONArrayElementStream(const JSONArrayElementStream&) = delete;
  JSONArrayElementStream& operator=(const JSONArrayElementStream&) = delete;

  void write(std::string_view chunk);
  void finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A model whose dictionary constructor reads only the top-level keys it lists in `jsonKeys`: its
// list readers keep those members alone, and the model comes out the same.
template <class T>
concept ReadsListedJSONKeys = requires {
  { std::span<const std::string_view>(T::jsonKeys) };
};

template <class T>
std::span<const std::string_view> keysReadBy() {
  if constexpr (ReadsListedJSONKeys<T>) return std::span<const std::string_view>(T::jsonKeys);
  else return {};
}

// A body sink that builds one T per object of the array, dropping those whose construction throws
// (as baseworks::models does) and keeping the order of the rest.
template <baseworks::JSONConstructible T>
class JSONModelsSink final : public netlace::BodySink {
 public:
  using ResultType = std::vector<T>;
  JSONModelsSink()
      : stream_(
            [this](const baseworks::JSONDictionary& element) {
              try {
                models_.emplace_back(element);
              } catch (const std::exception&) {
                // a single broken entry never costs the others
              }
            },
            keysReadBy<T>()) {}
  void write(std::string_view chunk) override { stream_.write(chunk); }
  void finish() override { stream_.finish(); }
  ResultType takeResult() { return std::move(models_); }

 private:
  std::vector<T> models_;
  JSONArrayElementStream stream_;
};

// The result marker of the IPTV list requests: a list of T read while the body downloads. A
// decoded value can be read the same way (constructResponse of a JSON value).
template <baseworks::JSONConstructible T>
struct IPTVObjectsArrayStreamedResponse {
  static constexpr netlace::BodyFormat bodyFormat = netlace::BodyFormat::stream;
  using ObjectType = T;
  using SinkType = JSONModelsSink<T>;
  using ReturnType = std::vector<T>;
  static ReturnType constructResponse(SinkType& sink) { return sink.takeResult(); }
  static ReturnType constructResponse(const boost::json::value& json) {
    return netlace::ObjectsArrayConstructibleResponse<T>::constructResponse(json);
  }
  std::shared_ptr<netlace::BodySink> makeBodySink() const { return std::make_shared<SinkType>(); }
};

}  // namespace vantry
