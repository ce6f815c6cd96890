// The Put.io upload form on arbitrary file names and bytes: the request holds exactly the parts an
// upload sends (the file name field, the parent, overwrite, then the file under its name), the bytes
// shared unchanged, and the body is a form whatever the name and the bytes contain. What libcurl
// writes from the parts (boundary, header-safe names) is checked over loopback in netlace's tests.
#include "vantry/putio/upload.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

std::string heldText(const netlace::FormPart& part) {
  const std::string* held = part.content.heldBytes();
  if (!held) fault("a part of an in-memory upload is not held in memory");
  if (held->size() != part.content.size()) fault("a part's size is not the size of its bytes");
  return *held;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto nul = input.find('\0');
  std::string fileName(input.substr(0, nul));
  std::string bytes(nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1));

  auto token = std::make_shared<vantry::StaticPutioAPIToken>("fuzz-token");
  vantry::PutioAPIDataFileUploadRequest request(token, bytes, fileName, "42");
  const auto& parts = request.form();
  if (parts.size() != 4) fault("the form does not hold four parts");
  if (parts[0].name != "fileName" || heldText(parts[0]) != fileName) fault("the file name part changed");
  if (parts[1].name != "parent_id" || heldText(parts[1]) != "42") fault("the parent part changed");
  if (parts[3].name != "file" || heldText(parts[3]) != bytes) fault("the file bytes changed");
  if (!parts[3].filename || *parts[3].filename != fileName) fault("the file part does not carry the file name");
  const auto body = request.body();
  if (!body.formParts() || body.formParts()->size() != parts.size()) fault("the body is not the form");
  return 0;
}
