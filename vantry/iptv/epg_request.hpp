#pragma once
// The full programme guide of an account ("xmltv.php"), read while it downloads.

#include "vantry/iptv/epg_programme.hpp"
#include "vantry/iptv/request_base.hpp"
#include "vantry/iptv/xmltv_reader.hpp"

#include <memory>

namespace vantry {

class IPTVAccountEPGRequest final : public IPTVAPIBaseNetworkRequest,
                                    public netlace::XMLObjectConstructibleResponse<XMLTVGuideSink> {
 public:
  // `progress` (optional) follows a long download: it is called on the transfer thread with the
  // bytes received so far.
  explicit IPTVAccountEPGRequest(std::shared_ptr<const IPTVAccount> account,
                                 XMLTVGuideSink::ProgressHandler progress = {})
      : IPTVAPIBaseNetworkRequest(std::move(account)), progress_(std::move(progress)) {}
  // Keeps only the programmes of `channels` (for example the live list's guide identifiers, see
  // guideChannels()); the others are skipped while the guide downloads.
  IPTVAccountEPGRequest(std::shared_ptr<const IPTVAccount> account, IPTVGuideChannelSet channels,
                        XMLTVGuideSink::ProgressHandler progress = {})
      : IPTVAPIBaseNetworkRequest(std::move(account)),
        progress_(std::move(progress)),
        channels_(std::make_shared<const IPTVGuideChannelSet>(std::move(channels))) {}
  // Not cached unless asked: the same request with a cache lifetime (seconds), so that an app or the
  // tool with a disk cache reads a guide it fetched recently from disk, or revalidates it.
  IPTVAccountEPGRequest cachedFor(double seconds) const {
    IPTVAccountEPGRequest copy = *this;
    copy.cacheLifetime_ = seconds;
    return copy;
  }
  std::string urlPath() const override { return "xmltv.php"; }
  bool retryOnTimeoutFailure() const override { return true; }
  netlace::NetworkRequestCache cacheType() const override {
    return cacheLifetime_ ? netlace::NetworkRequestCache::seconds(*cacheLifetime_) : netlace::NetworkRequestCache::none();
  }
  // The guide is streamed, so its size costs no memory; the cap only ends a runaway transfer.
  std::optional<std::size_t> maxResponseBytes() const override { return std::size_t{8} << 30; }

  std::shared_ptr<netlace::BodySink> makeBodySink() const {
    auto sink = std::make_shared<XMLTVGuideSink>();
    if (progress_) sink->setProgressHandler(progress_);
    sink->setChannelFilter(channels_);
    return sink;
  }

 private:
  XMLTVGuideSink::ProgressHandler progress_;
  std::shared_ptr<const IPTVGuideChannelSet> channels_;  // null: every channel
  std::optional<double> cacheLifetime_;
};

}  // namespace vantry
