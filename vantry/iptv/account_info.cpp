/*
 * Builds IPTVAccountInfo from a provider's account reply. The address is assembled from protocol,
 * host and port, and the expiry time is shifted by the daylight-saving difference between the
 * device's zone and the server's zone. The same struct is also written to and read back from JSON.
 * Unknown time zones are rejected when parsing the reply and when reading the JSON back. The file
 * also provides a copy of a reply with credentials masked, a probe type that prints such a copy,
 * and a hash over all fields.
 */
#include "vantry/iptv/account_info.hpp"

#include "baseworks/construct.hpp"
#include "vantry/foundation/device_context.hpp"
#include "baseworks/hashing.hpp"

#include <date/tz.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <iostream>

namespace vantry {

using namespace baseworks;

namespace {

// locate_zone throws for a name it does not know. That case is turned into nullptr here, which
// callers treat as an unreadable zone.
const date::time_zone* knownZone(const std::string& identifier) {
  try {
    return date::locate_zone(identifier);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// How far a zone's clock runs ahead of its winter time. The OS zone database only flags a period
// as daylight saving (its "save" is one minute when flagged), and for some zones (Europe/Dublin) it
// flags the winter period, with a higher standard offset in summer. So the amount comes from the
// neighbouring period across the switch: the difference of the offsets when this one is the higher,
// else zero. Never negative.
double daylightSaving(const date::time_zone* zone, std::chrono::sys_seconds at) {
  if (!zone) return 0;
  try {
    auto info = zone->get_info(at);
    const bool flagged = info.save != std::chrono::minutes(0);
    // The period just before this one begins. The next period is added only when this one has an
    // end.
    std::vector<date::sys_info> neighbours{zone->get_info(info.begin - std::chrono::seconds(1))};
    if (info.end < date::sys_seconds::max()) neighbours.push_back(zone->get_info(info.end));
    for (const auto& neighbour : neighbours) {
      if ((neighbour.save != std::chrono::minutes(0)) == flagged) continue;  // no switch here
      // For a period at offset 3600 beside one at 0, this returns 3600; for the period at 0 beside
      // it, max(0, -3600) gives 0.
      return std::max(0.0, static_cast<double>((info.offset - neighbour.offset).count()));
    }
    return flagged ? 3600 : 0;  // flagged with no switch around it: the usual hour
  } catch (const std::exception&) {
    // A lookup that throws counts as no daylight saving.
    return 0;
  }
}

}  // namespace

double daylightSavingDifference(const date::time_zone* serverZone) {
  auto at = std::chrono::time_point_cast<std::chrono::seconds>(DeviceContext::current().now());
  // Device minus server. For example, a device in summer time (3600) with a server zone that has
  // no saving (0) gives 3600.
  return daylightSaving(DeviceContext::current().zone(), at) - daylightSaving(serverZone, at);
}

IPTVAccountInfo::IPTVAccountInfo(std::string url, std::string username, std::string password, bool isTrial,
                                 bool isActive, std::optional<Date> expiryDate, std::int64_t activeConnections,
                                 std::int64_t maximumConnections, std::string timezone, double serverTimeOffset)
    : url(std::move(url)),
      username(std::move(username)),
      password(std::move(password)),
      isTrial(isTrial),
      isActive(isActive),
      expiryDate(expiryDate),
      activeConnections(activeConnections),
      maximumConnections(maximumConnections),
      timezone(std::move(timezone)),
      serverTimeOffset(serverTimeOffset) {}

IPTVAccountInfo::IPTVAccountInfo(const JSONDictionary& json) {
  // Each required field that is absent makes construction throw, naming that key.
  const JSONDictionary& serverInfo = required(dictionary(json, "server_info"), "server_info");
  std::string address = required(string(serverInfo, "url"), "url");
  std::string port = required(stringOfInt(serverInfo, "port"), "port");
  std::string protocol = required(string(serverInfo, "server_protocol"), "server_protocol");
  url = protocol + "://" + address + ":" + port;

  const JSONDictionary& userInfo = required(dictionary(json, "user_info"), "user_info");
  username = required(string(userInfo, "username"), "username");
  password = required(string(userInfo, "password"), "password");

  // The reply must carry a numeric timestamp_now in server_info.
  required(strictNumber(serverInfo, "timestamp_now"), "timestamp_now");

  timezone = required(string(serverInfo, "timezone"), "timezone");
  const date::time_zone* serverZone = knownZone(timezone);
  if (!serverZone) throw MissingKeyError("timezone");  // a zone this machine does not know is unreadable
  serverTimeOffset = daylightSavingDifference(serverZone);

  // The expiry is shifted by the offset: exp_date 1000 with offset 3600 gives 4600 seconds since
  // 1970. A missing exp_date leaves the expiry empty.
  if (auto exp = integer(userInfo, "exp_date"))
    expiryDate = dateWithTimeIntervalSince1970(static_cast<double>(*exp) + serverTimeOffset);

  if (string(userInfo, "status") == std::optional<std::string>("Active")) {
    isActive = true;
  } else {
    // Without status "Active", the account counts as active only when an expiry exists and lies in
    // the future.
    isActive = expiryDate && now() < *expiryDate;
  }
  auto trial = integer(userInfo, "is_trial");
  isTrial = trial && *trial != 0;
  activeConnections = integer(userInfo, "active_cons").value_or(0);
  // Missing counts default to 0 active and 1 maximum connections.
  maximumConnections = integer(userInfo, "max_connections").value_or(1);
}

IPTVAccountInfo IPTVAccountInfo::withUpdatedURL(std::string newURL) const {
  IPTVAccountInfo copy = *this;
  copy.url = std::move(newURL);
  return copy;
}

// Looks the zone up again on every call, and returns null for a name this machine does not know.
const date::time_zone* IPTVAccountInfo::zone() const { return knownZone(timezone); }

namespace {
// Whole seconds print as integers; anything finer keeps its fraction.
JSONValue secondsValue(double seconds) {
  // The bound keeps the value within the range where a double holds every integer exactly, so the
  // cast loses nothing.
  if (std::trunc(seconds) == seconds && std::fabs(seconds) < 9.0e15) return static_cast<std::int64_t>(seconds);
  return seconds;
}
}  // namespace

void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const IPTVAccountInfo& info) {
  JSONDictionary o;
  put(o, "url", info.url);
  put(o, "username", info.username);
  put(o, "password", info.password);
  put(o, "isTrial", info.isTrial);
  put(o, "isActive", info.isActive);
  // expiryDate is left out entirely when it is absent, and the reader takes it as optional.
  if (info.expiryDate) o["expiryDate"] = secondsValue(timeIntervalSince1970(*info.expiryDate));
  put(o, "activeConnections", info.activeConnections);
  put(o, "maximumConnections", info.maximumConnections);
  put(o, "timezone", info.timezone);
  o["serverTimeOffset"] = secondsValue(info.serverTimeOffset);
  json = std::move(o);
}

IPTVAccountInfo tag_invoke(boost::json::value_to_tag<IPTVAccountInfo>, const boost::json::value& json) {
  const JSONDictionary* o = &encodedObject(json, "IPTVAccountInfo");
  std::optional<Date> expiry;
  if (auto seconds = takeOptional<double>(*o, "expiryDate")) expiry = dateWithTimeIntervalSince1970(*seconds);
  auto zoneName = take<std::string>(*o, "timezone");
  // Rejected here so that a stored record never carries a zone that zone() could not find.
  if (!knownZone(zoneName)) throw InvalidValueError("timezone", "unknown time zone \"" + zoneName + "\"");
  return IPTVAccountInfo(take<std::string>(*o, "url"), take<std::string>(*o, "username"),
                         take<std::string>(*o, "password"), take<bool>(*o, "isTrial"), take<bool>(*o, "isActive"),
                         expiry, take<std::int64_t>(*o, "activeConnections"),
                         take<std::int64_t>(*o, "maximumConnections"), zoneName, take<double>(*o, "serverTimeOffset"));
}

namespace {

void maskInPlace(JSONValue& value) {
  if (auto* o = value.if_object()) {
    for (auto& entry : *o) {
      if (entry.key() == "username" || entry.key() == "password") {
        // Null credentials stay null. Only the two keys are replaced, at any depth, and their
        // values are not searched further.
        if (!entry.value().is_null()) entry.value() = "********";
      } else {
        maskInPlace(entry.value());
      }
    }
  } else if (auto* a = value.if_array()) {
    for (auto& element : *a) maskInPlace(element);
  }
}

}  // namespace

JSONDictionary maskingCredentials(const JSONDictionary& json) {
  JSONValue copy = json;
  maskInPlace(copy);
  // The copy leaves the caller's JSON untouched, and it is still an object because the input was
  // one.
  return std::move(copy.as_object());
}

// Prints the masked reply with keys sorted to standard output, and keeps nothing from it.
IPTVXXXResponse::IPTVXXXResponse(const JSONDictionary& json) {
  // The probe's one job is to show what the provider says; a password never reaches the output.
  std::cout << serializeSorted(maskingCredentials(json)) << std::endl;
}

}  // namespace vantry

std::size_t std::hash<vantry::IPTVAccountInfo>::operator()(const vantry::IPTVAccountInfo& i) const noexcept {
  // Combines all ten fields, so any difference in any field changes the hash input.
  return baseworks::hashFields(i.url, i.username, i.password, i.isTrial, i.isActive, i.expiryDate,
                                    i.activeConnections, i.maximumConnections, i.timezone, i.serverTimeOffset);
}
