// The Put.io upload form on arbitrary file names and bytes: the body a server reads back holds
// exactly the parts sent (names, the file name with no character that could end its header line,
// the bytes unchanged), whatever the name and the bytes contain.
#include "vantry/putio/upload.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

struct ReadPart {
  std::string name;
  std::optional<std::string> filename;
  std::string data;
};

// A strict reader of multipart/form-data as a server sees it.
std::vector<ReadPart> readForm(std::string_view body, const std::string& boundary) {
  const std::string delimiter = "--" + boundary;
  const std::string between = "\r\n" + delimiter;
  if (!body.starts_with(delimiter + "\r\n")) fault("the body does not open with the boundary");
  std::vector<ReadPart> parts;
  std::size_t at = delimiter.size() + 2;
  while (true) {
    auto headersEnd = body.find("\r\n\r\n", at);
    if (headersEnd == std::string_view::npos) fault("a part has no end of headers");
    std::string_view headers = body.substr(at, headersEnd - at);
    ReadPart part;
    std::size_t line = 0;
    while (line <= headers.size()) {
      auto end = headers.find("\r\n", line);
      std::string_view h = headers.substr(line, end == std::string_view::npos ? std::string_view::npos : end - line);
      constexpr std::string_view disposition = "Content-Disposition: form-data; name=\"";
      if (h.starts_with(disposition)) {
        auto nameEnd = h.find('"', disposition.size());
        part.name = std::string(h.substr(disposition.size(), nameEnd - disposition.size()));
        constexpr std::string_view fn = "; filename=\"";
        if (auto f = h.find(fn, nameEnd); f != std::string_view::npos) {
          auto fnEnd = h.find('"', f + fn.size());
          if (fnEnd != h.size() - 1) fault("the file name does not end the disposition line");
          part.filename = std::string(h.substr(f + fn.size(), fnEnd - f - fn.size()));
        }
      }
      if (end == std::string_view::npos) break;
      line = end + 2;
    }
    std::size_t dataStart = headersEnd + 4;
    auto next = body.find(between, dataStart);
    if (next == std::string_view::npos) fault("a part is not closed by the boundary");
    part.data = std::string(body.substr(dataStart, next - dataStart));
    parts.push_back(std::move(part));
    at = next + between.size();
    if (body.substr(at) == "--\r\n") return parts;
    if (!body.substr(at).starts_with("\r\n")) fault("a boundary line is followed by neither a part nor the end");
    at += 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto nul = input.find('\0');
  std::string fileName(input.substr(0, nul));
  std::string bytes(nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1));

  auto token = std::make_shared<vantry::StaticPutioAPIToken>("fuzz-token");
  vantry::PutioAPIDataFileUploadRequest request(token, bytes, fileName, "42");
  const auto& form = request.form();
  // A random boundary of 36 characters cannot be guessed by the input; skip the rare input holding it.
  if (bytes.find(form.boundary) != std::string::npos || fileName.find(form.boundary) != std::string::npos) return 0;
  auto parts = readForm(request.bodyData(), form.boundary);
  if (parts.size() != 4) fault("the form does not hold four parts");
  if (parts[0].name != "fileName" || parts[0].data != fileName) fault("the file name part changed");
  if (parts[1].name != "parent_id" || parts[1].data != "42") fault("the parent part changed");
  if (parts[3].name != "file" || parts[3].data != bytes) fault("the file bytes changed");
  if (!parts[3].filename || parts[3].filename->size() != fileName.size() ||
      parts[3].filename->find_first_of("\"\r\n") != std::string::npos)
    fault("the file name in the disposition is not the sanitized name");
  return 0;
}
