// Lists an IPTV provider's live channels and counts its films.
#include <vantry/iptv/account.hpp>
#include <vantry/iptv/catalogue_requests.hpp>
#include <netlace/session.hpp>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: example_iptv_catalogue URL USER PASS\n";
    return std::string(argc > 1 ? argv[1] : "") == "--help" ? 0 : 2;
  }
  auto account = std::make_shared<vantry::IPTVAccountCredentials>(argv[1], argv[2], argv[3]);
  try {
    // Blocking form; requestAndConstructOnBackgroundQueue is the callback form.
    auto channels = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountBasicLiveStreamsRequest(account));
    for (const auto& channel : channels) {
      auto quality = channel.info().quality();
      std::cout << channel.streamId() << "  " << channel.name()
                << (quality ? "  [" + std::string(vantry::rawValue(*quality)) + "]" : "") << "\n";
    }
    auto films = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountBasicVideosRequest(account));
    std::cout << channels.size() << " channels, " << films.size() << " films\n";
  } catch (const std::exception& e) {
    // Errors never carry the password: addresses in them are redacted.
    std::cerr << "failed: " << e.what() << "\n";
    return 1;
  }
}
