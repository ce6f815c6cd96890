/*
 * Reads the probe answer; required() throws when "message" is absent.
 */
#include "vantry/backend/hello_world.hpp"

namespace vantry {

LumenoXXXResponse::LumenoXXXResponse(const baseworks::JSONDictionary& json)
    : message(baseworks::required(baseworks::string(json, "message"), "message")) {}

}  // namespace vantry
