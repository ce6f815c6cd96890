/*
 * Supplies Put.io constants; each value is built on the first call, and the same string reference
 * is returned afterwards.
 */
#include "vantry/putio/constants.hpp"

#include "vantry/foundation/service_bases.hpp"

namespace vantry {

const std::string& PutioAPIConstants::baseURL() {
  // The service lookup result is dereferenced only once; later calls reuse the stored string.
  static const std::string value = *serviceBaseAddress("putio");
  return value;
}

const std::string& PutioAPIConstants::uploadBaseURL() {
  static const std::string value = *serviceBaseAddress("putio-upload");
  return value;
}

const std::string& PutioAPIConstants::mailDomain() {
  static const std::string value = "put.io";
  return value;
}

const std::string& PutioAPIConstants::NotificationNames::putioAPIUnauthorizedn() {
  static const std::string value = "com.putio.notification.name.unauthorized";
  return value;
}

}  // namespace vantry
