// Walks a whole Put.io folder tree, several listings in flight, and prints it.
#include <vantry/putio/recursive_files_tree.hpp>
#include <vantry/foundation/service_bases.hpp>
#include <netlace/session.hpp>

#include <iostream>
#include <string>

namespace {

void print(const std::vector<vantry::PutioFile>& files, int depth) {
  for (const auto& file : files) {
    std::cout << std::string(2 * depth, ' ') << file.identification().name << "\n";
    if (const auto* folder = file.contentType().asFolder(); folder && folder->state.isFetched())
      print(folder->state.files(), depth + 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || std::string(argv[1]) == "--help") {
    std::cerr << "usage: example_putio_tree TOKEN [API_BASE]\n";
    return argc > 1 && std::string(argv[1]) == "--help" ? 0 : 2;
  }
  // Service addresses are constants; a session rewrite points one at another server (a sandbox).
  if (argc == 3) netlace::Session::shared().setBaseRewrite(*vantry::serviceBaseAddress("putio"), argv[2]);
  try {
    // The blocking form waits on a background thread while the walk reports on the main queue.
    auto token = std::make_shared<vantry::StaticPutioAPIToken>(argv[1]);
    vantry::PutioAPIAsyncRecursiveFilesTreeRequest walk(std::nullopt, std::nullopt, {}, token, {});
    print(walk.fetch(), 0);
  } catch (const std::exception& e) {
    std::cerr << "failed: " << e.what() << "\n";
    return 1;
  }
}
