// Looks a film up on TMDB with its cast.
#include <vantry/tmdb/movie.hpp>
#include <vantry/foundation/service_bases.hpp>
#include <netlace/session.hpp>

#include <cstdlib>
#include <iostream>
#include <string>

// Exactly two or three arguments are accepted: the key, the film id and an optional base address.
int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: example_tmdb_film KEY ID [API_BASE]\n";
    // The exit status is 0 only when the first argument is --help, and 2 for any other misuse.
    return argc > 1 && std::string(argv[1]) == "--help" ? 0 : 2;
  }
  // Requests to TMDB's constant base address are redirected to the given base before the first
  // request is sent.
  if (argc == 4) netlace::Session::shared().setBaseRewrite(*vantry::serviceBaseAddress("tmdb"), argv[3]);
  using Extra = vantry::TMDBAPIMovieMoreDetailsRequest::AdditionalInformation;
  // The key does not change while the program runs: a fixed provider holds it.
  auto key = std::make_shared<vantry::StaticTMDBAPIKey>(argv[1]);
  try {
    // Credits are requested along with the details, and a failed request throws.
    auto answer = netlace::requestAndConstructSuccessOrThrow(
        vantry::TMDBAPIMovieMoreDetailsRequest(std::atoll(argv[2]), key, {Extra::credits}));
    // An answer without an object is reported as an unknown film, with status 1.
    if (!answer.object()) {
      std::cout << "TMDB has no film " << argv[2] << "\n";
      return 1;
    }
    const auto& film = *answer.object();
    std::cout << film.title << "\n";
    // The cast is printed only when the details carry credits.
    if (const auto& details = film.moreDetails; details && details->credits)
      for (const auto& member : details->credits->cast) std::cout << "  " << member.person.name << "\n";
  } catch (const std::exception& e) {
    std::cerr << "failed: " << e.what() << "\n";
    return 1;
  }
}
