#pragma once
// Put.io's fixed addresses and names.

#include <string>

namespace vantry {

struct PutioAPIConstants {
  PutioAPIConstants() = delete;

  // The API base, ending with the version segment and a slash; paths are appended verbatim.
  static const std::string& baseURL();
  // The base that takes uploads.
  static const std::string& uploadBaseURL();
  // The domain of the users' Put.io mail addresses.
  static const std::string& mailDomain();

  struct NotificationNames {
    NotificationNames() = delete;
    // Posted on the main queue when Put.io answers 401 to an authenticated request.
    static const std::string& putioAPIUnauthorizedn();
  };
};

}  // namespace vantry
