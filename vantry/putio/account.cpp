/*
 * Reads Put.io's account answer into PutioAccountInfo and converts that value to and from the
 * app's own JSON form. The request's constructResponse uses the HTTP status and the answer's
 * "status_code" to choose between building a response, reporting an unauthenticated user and
 * throwing. The response constructor then either stays empty for a 401 or requires the "info"
 * object.
 */
#include "vantry/putio/account.hpp"

#include "baseworks/construct.hpp"
#include "baseworks/text.hpp"
#include "netlace/errors.hpp"

namespace vantry {

namespace {
// required throws, naming the key, when strictNumber yields nothing.
double requiredNumber(const baseworks::JSONDictionary& d, std::string_view key) {
  return baseworks::required(baseworks::strictNumber(d, key), key);
}
}  // namespace

// Trash is subtracted from used space: used 10 and trash_size 3 give diskUsage 7.
PutioAccountInfo::DiskSpace::DiskSpace(const baseworks::JSONDictionary& disk)
    : diskUsage(requiredNumber(disk, "used") - requiredNumber(disk, "trash_size")),
      available(requiredNumber(disk, "avail")),
      totalSize(requiredNumber(disk, "size")) {}

PutioAccountInfo::PutioAccountInfo(std::int64_t userId, std::string username, std::string email, bool isActive,
                                   DiskSpace diskSpace)
    : userId(userId), username(std::move(username)), email(std::move(email)), diskSpace(diskSpace), isActive(isActive) {}

// account_active is read as an integer, and any nonzero value counts as active.
PutioAccountInfo::PutioAccountInfo(const baseworks::JSONDictionary& info)
    : userId(baseworks::required(baseworks::strictInteger(info, "user_id"), "user_id")),
      username(baseworks::required(baseworks::string(info, "username"), "username")),
      email(baseworks::required(baseworks::string(info, "mail"), "mail")),
      diskSpace(baseworks::required(baseworks::dictionary(info, "disk"), "disk")),
      isActive(baseworks::required(baseworks::integer(info, "account_active"), "account_active") != 0) {}

// The username is lowercased before the mail domain is appended.
std::string PutioAccountInfo::usernameAtHost() const {
  return baseworks::lowercased(username) + "@" + PutioAPIConstants::mailDomain();
}

PutioAPIAccountInformationResponse::PutioAPIAccountInformationResponse(const baseworks::JSONDictionary& json) {
  // A 401 in "status_code" leaves success empty; any other answer, including one without
  // "status_code", must carry "info".
  if (baseworks::integer(json, "status_code") == 401) return;
  result.success.emplace(baseworks::required(baseworks::dictionary(json, "info"), "info"));
}

PutioAPIAccountInformationResponse PutioAPIAccountInformationRequest::constructResponse(const boost::json::value& json,
                                                                                        int statusCode) {
  const auto* object = json.if_object();
  const bool ok = statusCode >= 200 && statusCode < 300;
  // Builds the response from any 2xx object, and from a failing status when the body says 401. A
  // 500 with {"error":"x"} falls through to HTTPStatusError, and a 2xx answer that is not an
  // object falls through to ObjectConstructionError.
  if (object && (ok || baseworks::integer(*object, "status_code") == 401)) return PutioAPIAccountInformationResponse(*object);
  if (!ok) throw netlace::HTTPStatusError(statusCode, "Put.io account/info", "");
  throw netlace::ObjectConstructionError("expected a JSON object");
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const PutioAccountInfo::DiskSpace& x) {
  // The stored form uses its own camelCase keys and keeps diskUsage already net of trash, so
  // decoding uses the three-number constructor and never subtracts again.
  v = baseworks::JSONDictionary{{"diskUsage", x.diskUsage}, {"available", x.available}, {"totalSize", x.totalSize}};
}

PutioAccountInfo::DiskSpace tag_invoke(boost::json::value_to_tag<PutioAccountInfo::DiskSpace>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "diskSpace");
  return PutioAccountInfo::DiskSpace(baseworks::take<double>(o, "diskUsage"), baseworks::take<double>(o, "available"),
                                     baseworks::take<double>(o, "totalSize"));
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const PutioAccountInfo& x) {
  v = baseworks::JSONDictionary{{"userId", x.userId},
                                {"username", x.username},
                                {"email", x.email},
                                {"diskSpace", boost::json::value_from(x.diskSpace)},
                                {"isActive", x.isActive}};
}

PutioAccountInfo tag_invoke(boost::json::value_to_tag<PutioAccountInfo>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "account info");
  // Arguments follow the constructor's order, with isActive before diskSpace, not the field order.
  return PutioAccountInfo(baseworks::take<std::int64_t>(o, "userId"), baseworks::take<std::string>(o, "username"),
                          baseworks::take<std::string>(o, "email"), baseworks::take<bool>(o, "isActive"),
                          baseworks::take<PutioAccountInfo::DiskSpace>(o, "diskSpace"));
}

}  // namespace vantry
