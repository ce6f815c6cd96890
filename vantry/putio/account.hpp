#pragma once
// The Put.io account: user, mail and disk space.

#include "netlace/response.hpp"
#include "vantry/putio/request_base.hpp"

#include <boost/json.hpp>

#include <optional>
#include <string>

namespace vantry {

struct PutioAccountInfo {
  struct DiskSpace {
    double diskUsage = 0;  // bytes used, the trash not counted
    double available = 0;
    double totalSize = 0;
    DiskSpace(double diskUsage, double available, double totalSize)
        : diskUsage(diskUsage), available(available), totalSize(totalSize) {}
    explicit DiskSpace(const baseworks::JSONDictionary& disk);
    bool operator==(const DiskSpace&) const = default;
  };

  std::int64_t userId = 0;
  std::string username;
  std::string email;
  DiskSpace diskSpace;
  bool isActive = false;

  PutioAccountInfo(std::int64_t userId, std::string username, std::string email, bool isActive, DiskSpace diskSpace);
  // The "info" object of Put.io's answer.
  explicit PutioAccountInfo(const baseworks::JSONDictionary& info);
  std::string usernameAtHost() const;
  bool operator==(const PutioAccountInfo&) const = default;
};

// An expired token is a result, not a failure: Put.io answers {"status_code": 401}.
struct PutioAPIAccountInformationResponse {
  struct Result {
    std::optional<PutioAccountInfo> success;  // absent: unauthenticated
    bool isUnauthenticated() const { return !success; }
  };
  Result result;
  explicit PutioAPIAccountInformationResponse(const baseworks::JSONDictionary& json);
  const PutioAccountInfo* info() const { return result.success ? &*result.success : nullptr; }
};

class PutioAPIAccountInformationRequest final : public PutioAPINetworkGetRequest {
 public:
  static constexpr netlace::BodyFormat bodyFormat = netlace::BodyFormat::json;
  using ReturnType = PutioAPIAccountInformationResponse;
  // Reads 401 answers itself; other failing statuses fail as usual.
  static ReturnType constructResponse(const boost::json::value& json, int statusCode);

  explicit PutioAPIAccountInformationRequest(PutioAuthProviderRef authProvider)
      : PutioAPINetworkGetRequest(std::move(authProvider)) {}
  std::string urlPath() const override { return "account/info"; }
  bool readsErrorAnswers() const override { return true; }
};

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const PutioAccountInfo::DiskSpace& x);
PutioAccountInfo::DiskSpace tag_invoke(boost::json::value_to_tag<PutioAccountInfo::DiskSpace>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const PutioAccountInfo& x);
PutioAccountInfo tag_invoke(boost::json::value_to_tag<PutioAccountInfo>, const boost::json::value& v);

// Bytes to binary megabytes (÷ 1,048,576) and decimal megabytes to bytes (× 1,000,000), as the app
// shows and asks for them.
inline double bytesToMegabytes(double bytes) { return bytes * 9.5367431640625e-7; }
inline double megabytesToBytes(double megabytes) { return megabytes * 1000000.0; }

}  // namespace vantry
