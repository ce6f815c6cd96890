#pragma once
// Guides read straight into a store while they download: a guide at any http(s) address (a file a
// provider offers, plain or gzip) or an IPTV account's "xmltv.php". Sent through a netlace Session
// like any request; when the transfer is retried, the import starts over from the new answer. The
// request refers to the import, which must outlive the exchange (the transport may release its copy
// of the request later, on its own thread, so it holds no share of the import):
//
//   GuideImport import(store);
//   session.requestAndConstructSuccessOrThrow(GuideImportRequest(url, import));
//   auto summary = import.commit();

#include "netlace/request.hpp"
#include "vantry/guidestore/guide_store.hpp"
#include "vantry/iptv/request_base.hpp"

#include <memory>
#include <string>

namespace vantry {

// The result is the number of bytes received; the guide itself is in the import.
struct GuideImportResponse {
  static constexpr netlace::BodyFormat bodyFormat = netlace::BodyFormat::stream;
  using SinkType = XMLTVGuideSink;
  using ReturnType = std::uint64_t;
  static ReturnType constructResponse(XMLTVGuideSink& sink) { return sink.bytesReceived(); }
};

namespace detail {
inline std::shared_ptr<netlace::BodySink> importSink(GuideImport& import, const XMLTVGuideSink::ProgressHandler& progress) {
  auto sink = import.restartedSink();
  if (progress) sink->setProgressHandler(progress);
  return sink;
}
}  // namespace detail

class GuideImportRequest final : public netlace::NetworkRequest, public GuideImportResponse {
 public:
  // `progress` is called on the transfer thread with the bytes received so far.
  GuideImportRequest(std::string url, GuideImport& import, XMLTVGuideSink::ProgressHandler progress = {})
      : url_(std::move(url)), import_(&import), progress_(std::move(progress)) {}
  std::string urlBase() const override { return url_; }
  std::string urlPath() const override { return ""; }
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::GET; }
  int retryLimit() const override { return 3; }
  bool retryOnTimeoutFailure() const override { return true; }
  // Streamed into the store, so the size costs no memory; the cap only ends a runaway transfer.
  std::optional<std::size_t> maxResponseBytes() const override { return std::size_t{8} << 30; }
  std::shared_ptr<netlace::BodySink> makeBodySink() const { return detail::importSink(*import_, progress_); }

 private:
  std::string url_;
  GuideImport* import_;
  XMLTVGuideSink::ProgressHandler progress_;
};

// The account's full guide ("xmltv.php", credentials in the query as every IPTV request sends them).
class IPTVAccountGuideImportRequest final : public IPTVAPIBaseNetworkRequest, public GuideImportResponse {
 public:
  IPTVAccountGuideImportRequest(std::shared_ptr<const IPTVAccount> account, GuideImport& import,
                                XMLTVGuideSink::ProgressHandler progress = {})
      : IPTVAPIBaseNetworkRequest(std::move(account)), import_(&import), progress_(std::move(progress)) {}
  std::string urlPath() const override { return "xmltv.php"; }
  bool retryOnTimeoutFailure() const override { return true; }
  std::optional<std::size_t> maxResponseBytes() const override { return std::size_t{8} << 30; }
  std::shared_ptr<netlace::BodySink> makeBodySink() const { return detail::importSink(*import_, progress_); }

 private:
  GuideImport* import_;
  XMLTVGuideSink::ProgressHandler progress_;
};

}  // namespace vantry
