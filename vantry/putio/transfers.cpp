/*
 * Reads Put.io transfer JSON into PutioTransfer values and builds the add-transfer request body.
 * readStatus maps the status word to a Status kind. It needs percent_done only for DOWNLOADING,
 * where estimated_time stays optional. The add and list responses hand each transfer object to the
 * PutioTransfer constructor.
 */
#include "vantry/putio/transfers.hpp"

#include "baseworks/construct.hpp"

namespace vantry {

namespace {
PutioTransfer::Status readStatus(const baseworks::JSONDictionary& json) {
  using S = PutioTransfer::Status;
  // A missing status throws through required, so a transfer without one cannot be built.
  std::string status = baseworks::required(baseworks::string(json, "status"), "status");
  if (status == "IN_QUEUE") return S::enqueued;
  if (status == "WAITING") return S::waiting;
  if (status == "COMPLETING") return S::completing;
  if (status == "ERROR") return S::error;
  // Example: {"status":"DOWNLOADING","percent_done":42} gives downloading at 42 with no estimate,
  // and description() returns "42%". A missing percent_done throws.
  if (status == "DOWNLOADING")
    return S::downloadingWith(baseworks::required(baseworks::integer(json, "percent_done"), "percent_done"),
                              baseworks::strictNumber(json, "estimated_time"));
  return S::completed;  // every other word Put.io uses (SEEDING, COMPLETED, ...) means it is done
}
}  // namespace

std::string PutioTransfer::Status::description() const {
  switch (kind_) {
    case downloading: return std::to_string(percent_) + "%";
    case enqueued: return "Enqueued";
    case waiting: return "Waiting";
    case completing: return "Completing";
    case completed: return "Complete";
    case error: return "Error";
  }
  // Reached only when kind_ holds a value outside the enum; the result is empty text.
  return "";
}

PutioTransfer::PutioTransfer(const baseworks::JSONDictionary& json)
    : id_(std::to_string(baseworks::required(baseworks::strictInteger(json, "id"), "id"))),
      name_(baseworks::required(baseworks::string(json, "name"), "name")),
      status_(readStatus(json)) {
  // created_at is optional. When present it is parsed with putioFrom; when absent creationDate_
  // stays empty.
  if (auto created = baseworks::string(json, "created_at")) creationDate_ = putioFrom(*created);
}

PutioAPIAddTransferResponse::PutioAPIAddTransferResponse(const baseworks::JSONDictionary& json)
    : status(json), transfer(baseworks::required(baseworks::dictionary(json, "transfer"), "transfer")) {}

PutioAPITransfersListResponse::PutioAPITransfersListResponse(const baseworks::JSONDictionary& json)
    : transfers(baseworks::models<PutioTransfer>(baseworks::required(baseworks::array(json, "transfers"), "transfers"))) {}

PutioAPIAddTransferRequest::PutioAPIAddTransferRequest(std::string url, std::string parentId,
                                                       PutioAuthProviderRef authProvider)
    : PutioAPINetworkPostRequest(std::move(authProvider)), url_(std::move(url)), parentId_(std::move(parentId)) {}

netlace::NetworkRequestBody PutioAPIAddTransferRequest::body() const {
  // Sends the link and the target folder as JSON; parentId_ goes out exactly as it was given.
  return netlace::NetworkRequestBody::json({{"url", url_}, {"save_parent_id", parentId_}});
}

}  // namespace vantry
