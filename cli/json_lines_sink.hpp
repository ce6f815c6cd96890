#pragma once
// A list answer turned into the tool's JSON lines while it downloads. The body is cut into runs
// of whole entries that worker threads read at once (ParallelJSONArray), so receiving and reading
// overlap and the reading uses every core; each entry is built into its model, its line written
// and the model dropped, so the models are never all held at once. The lines are kept, one text
// per run, until the answer is whole: a download that fails and is tried again starts over with a
// new sink, and nothing of a failed one is printed. Into a regular file (FileLineOutput) they are
// written as the runs are read instead, and a failed or restarted download cuts the file back.

#include "cli/file_line_output.hpp"
#include "cli/iptv_json.hpp"
#include "cli/parallel_json_array.hpp"
#include "netlace/request.hpp"
#include "netlace/response.hpp"
#include "vantry/iptv/streamed_list.hpp"

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace cli {

// Newline-terminated lines, in order, in pieces.
using JSONLines = std::vector<std::string>;

template <class Model>
class JSONLinesSink final : public netlace::BodySink {
 public:
  using ResultType = JSONLines;
  JSONLinesSink() : array_(&readRun) {}
  // Lines go into `output` as they are made, as attempt `attempt`.
  JSONLinesSink(std::shared_ptr<FileLineOutput> output, std::uint64_t attempt) : array_(&readRun) {
    array_.setTextConsumer([output = std::move(output), attempt](std::string& text) {
      output->write(attempt, text);
      std::string().swap(text);
    });
  }
  void write(std::string_view chunk) override { array_.write(chunk); }
  void finish() override {
    array_.finish();
    lines_ = array_.takeTexts();
  }
  ResultType takeResult() { return std::move(lines_); }

  // The lines of one run of entries (a JSON array), as the list requests read it.
  static std::string readRun(std::string_view document) {
    std::string text;
    text.reserve(document.size());
    vantry::JSONArrayElementStream stream(
        [&text](const baseworks::JSONDictionary& element) {
          std::optional<Model> model;
          try {
            model.emplace(element);
          } catch (const std::exception&) {
            return;  // a broken entry is dropped, as the list requests drop it
          }
          appendLine(text, *model);
          text += '\n';
        },
        vantry::keysReadBy<Model>());
    stream.write(document);
    stream.finish();
    return text;
  }

 private:
  static void appendLine(std::string& out, const Model& model) {
    if constexpr (std::is_same_v<Model, vantry::IPTVAPIBasicLiveStream>) {
      appendLiveLine(out, model);
    } else {
      appendJSON(out, model);
    }
  }

  JSONLines lines_;
  ParallelJSONArray array_;
};

// A list request whose answer is read by JSONLinesSink instead of into models: the same address,
// parameters, cache and retries.
template <class Request>
class AsJSONLines {
 public:
  using Model = typename Request::ObjectType;
  static constexpr netlace::BodyFormat bodyFormat = netlace::BodyFormat::stream;
  using SinkType = JSONLinesSink<Model>;
  using ReturnType = JSONLines;

  // With `output`, the lines go there as they are made (the result then holds none).
  explicit AsJSONLines(Request request, std::shared_ptr<FileLineOutput> output = nullptr)
      : request_(std::move(request)), output_(std::move(output)) {}
  netlace::PreparedRequest url() const { return request_.url(); }
  std::shared_ptr<netlace::BodySink> makeBodySink() const {
    if (!output_) return std::make_shared<SinkType>();
    return std::make_shared<SinkType>(output_, output_->restart());
  }
  static ReturnType constructResponse(SinkType& sink) { return sink.takeResult(); }

 private:
  Request request_;
  std::shared_ptr<FileLineOutput> output_;
};

}  // namespace cli
