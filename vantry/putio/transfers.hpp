/*
 * Declares the transfer model, its status and two requests: POST transfers/add with a JSON body,
 * and GET transfers/list. Both requests reuse the authenticated base for token, headers, limiter
 * and the 401 middleware. Through ObjectConstructibleResponse, each turns its JSON answer into a
 * response struct. A Status carries a percentage and an estimate only in the downloading kind; the
 * other kinds convert implicitly from Kind.
 */
#pragma once
// Download transfers: a link or magnet text that Put.io fetches into a folder.

#include "netlace/response.hpp"
#include "vantry/putio/file.hpp"
#include "vantry/putio/request_base.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vantry {

class PutioTransfer {
 public:
  class Status {
   public:
    enum Kind { downloading, enqueued, waiting, completing, completed, error };
    // The only way to attach a percentage and an estimate, since the constructor that takes them
    // is private.
    static Status downloadingWith(std::int64_t percent, std::optional<double> estimatedTime) {
      return Status(downloading, percent, estimatedTime);
    }
    // Gives percent 0 and no estimate. Status(downloading) made this way is a download at 0% with
    // no estimate.
    Status(Kind kind) : kind_(kind) {}  // NOLINT: the cases without payload convert implicitly
    Kind kind() const { return kind_; }
    std::int64_t percent() const { return percent_; }
    // "42%" while downloading; "Enqueued", "Waiting", "Completing", "Complete", "Error" otherwise.
    std::string description() const;
    // Any estimate is hidden unless the kind is downloading.
    std::optional<double> timeRemaining() const { return kind_ == downloading ? estimatedTime_ : std::nullopt; }
    // Defaulted equality compares kind, percent and estimate, so two downloads at different
    // percentages are unequal.
    bool operator==(const Status&) const = default;

   private:
    Status(Kind kind, std::int64_t percent, std::optional<double> estimatedTime)
        : kind_(kind), percent_(percent), estimatedTime_(estimatedTime) {}
    Kind kind_;
    std::int64_t percent_ = 0;
    std::optional<double> estimatedTime_;
  };

  explicit PutioTransfer(const baseworks::JSONDictionary& json);

  const std::string& id() const { return id_; }
  // Returns the same value as id().
  const std::string& identifier() const { return id_; }
  const std::string& name() const { return name_; }
  const Status& status() const { return status_; }
  const std::optional<Date>& creationDate() const { return creationDate_; }
  // Finished, one way or the other.
  bool isReady() const { return status_.kind() == Status::completed || status_.kind() == Status::error; }

  // Equality and hashing use the id only.
  bool operator==(const PutioTransfer& other) const { return id_ == other.id_; }

 private:
  std::string id_;
  std::string name_;
  Status status_;
  std::optional<Date> creationDate_;
};

struct PutioAPIAddTransferResponse {
  PutioRequestStatus status;
  PutioTransfer transfer;
  explicit PutioAPIAddTransferResponse(const baseworks::JSONDictionary& json);
};

struct PutioAPITransfersListResponse {
  std::vector<PutioTransfer> transfers;  // unreadable transfers are dropped
  explicit PutioAPITransfersListResponse(const baseworks::JSONDictionary& json);
};

class PutioAPIAddTransferRequest final : public PutioAPINetworkPostRequest,
                                         public netlace::ObjectConstructibleResponse<PutioAPIAddTransferResponse> {
 public:
  PutioAPIAddTransferRequest(std::string url, std::string parentId, PutioAuthProviderRef authProvider);
  // Relative to the API base that urlBase supplies.
  std::string urlPath() const override { return "transfers/add"; }
  netlace::NetworkRequestBody body() const override;

 private:
  // Kept as given and written into the JSON body only when body() is called.
  std::string url_, parentId_;
};

class PutioAPITransfersListRequest final : public PutioAPINetworkGetRequest,
                                           public netlace::ObjectConstructibleResponse<PutioAPITransfersListResponse> {
 public:
  explicit PutioAPITransfersListRequest(PutioAuthProviderRef authProvider)
      : PutioAPINetworkGetRequest(std::move(authProvider)) {}
  // Takes no parameters beyond the token the base adds.
  std::string urlPath() const override { return "transfers/list"; }
};

}  // namespace vantry

template <>
struct std::hash<vantry::PutioTransfer> {
  // Hashes the id alone, matching operator==, so two transfers with the same id but different
  // status hash alike.
  std::size_t operator()(const vantry::PutioTransfer& t) const noexcept { return std::hash<std::string>{}(t.id()); }
};
