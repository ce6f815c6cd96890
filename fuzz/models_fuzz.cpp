// Every service's model constructors on arbitrary answers. The first byte picks the reader (the
// result construction a request of that kind runs, with the status code some of them read), the
// rest is the body. A reader may refuse an answer with an exception; it must not crash, and it must
// not fail through a slip of its own (an unchecked optional, variant or JSON kind, an index past an
// end), which would surface as an unclear error.
#include "baseworks/construct.hpp"
#include "netlace/response.hpp"
#include "netlace/session.hpp"
#include "vantry/backend/account.hpp"
#include "vantry/backend/account_requests.hpp"
#include "vantry/backend/avatars.hpp"
#include "vantry/backend/errorable_request.hpp"
#include "vantry/backend/hello_world.hpp"
#include "vantry/backend/media_discovery.hpp"
#include "vantry/iptv/account_info.hpp"
#include "vantry/iptv/catalogue_models.hpp"
#include "vantry/iptv/epg_programme.hpp"
#include "vantry/iptv/streamed_list.hpp"
#include "vantry/opensubtitles/login.hpp"
#include "vantry/opensubtitles/subtitles.hpp"
#include "vantry/putio/account.hpp"
#include "vantry/putio/config.hpp"
#include "vantry/putio/file.hpp"
#include "vantry/putio/file_operations.hpp"
#include "vantry/putio/files_list.hpp"
#include "vantry/putio/login.hpp"
#include "vantry/putio/transfers.hpp"
#include "vantry/putio/upload.hpp"
#include "vantry/tmdb/discovery.hpp"
#include "vantry/tmdb/images.hpp"
#include "vantry/tmdb/movie.hpp"
#include "vantry/tmdb/ratings.hpp"
#include "vantry/tmdb/tv_show.hpp"
#include "vantry/trakt/content.hpp"
#include "vantry/web/referral.hpp"
#include "vantry/web/web_requests.hpp"

#include <boost/system/system_error.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using namespace vantry;

namespace {

using Reader = std::function<void(const boost::json::value&, int status)>;

// An object read into T, or an array of T with failing entries dropped: the two shapes a request
// of that model reads.
template <class T>
Reader model() {
  return [](const boost::json::value& v, int) {
    if (v.is_array()) {
      (void)netlace::ObjectsArrayConstructibleResponse<T>::constructResponse(v);
    } else {
      (void)netlace::ObjectConstructibleResponse<T>::constructResponse(v);
    }
  };
}

template <class R>
Reader withStatus() {
  return [](const boost::json::value& v, int status) { (void)R::constructResponse(v, status); };
}

template <class R>
Reader plain() {
  return [](const boost::json::value& v, int) { (void)R::constructResponse(v); };
}

const std::vector<Reader>& readers() {
  static const std::vector<Reader> all = {
      // IPTV
      model<IPTVAccountInfo>(), model<IPTVXXXResponse>(), model<IPTVAPIBasicLiveStream>(), model<IPTVAPIBasicVideo>(),
      model<IPTVAPIBasicSeries>(), model<IPTVAPIMediaCategory>(), model<IPTVAPIVideo>(), model<IPTVAPISeries>(),
      model<IPTVAPISeriesEpisode>(), model<IPTVLiveStreamsEPG>(), model<IPTVLiveStreamChannelEPGProgramme>(),
      // Put.io
      model<PutioFile>(), model<PutioAPIFilesListResponse>(), model<PutioTransfer>(),
      model<PutioAPITransfersListResponse>(), model<PutioAPIAddTransferResponse>(), model<PutioAPIFileInfoResponse>(),
      model<PutioAPIFileURLResponse>(), model<PutioAPIFilesDownloadURLResponse>(), model<PutioAPIGetURLResponse>(),
      model<PutioAPIFilesDeletionResponse>(), model<PutioAPIFilesUploadResponse>(), model<PutioAPILoginCodeResponse>(),
      model<PutioAPILoginCodeVerificationResponse>(), model<PutioAPILoginResponse>(), model<PutioRequestStatus>(),
      model<PutioAPIConfigVersionGetResponse>(), model<PutioAPIUserProfilesResponse>(), model<PutioUserProfile>(),
      withStatus<PutioAPIAccountInformationRequest>(), withStatus<PutioAPIMP4ConversionRequest>(),
      // TMDB
      model<TMDBMovie>(), model<TMDBMovieMoreDetails>(), model<TMDBCollection>(), model<TMDBMovieSearchResult>(),
      model<TMDBTVShow>(), model<TMDBTVShowSeason>(), model<TMDBTVShowEpisode>(), model<TMDBPosterImage>(),
      model<TMDBVideo>(), model<TMDBPerson>(), model<TMDBContentCastMember>(), model<TMDBContentCreditDetails>(),
      model<TMDBContentReleaseDate>(), model<TMDBContentKeyword>(), model<TMDBContentGenre>(),
      model<TMDBAPIFeaturedMoviesResponse>(), model<TMDBAPIMovieSearchResponse>(),
      model<TMDBAPIMovieSingleSearchResponse>(), model<TMDBAPITVShowSearchResponse>(),
      model<TMDBAPICollectionMoviesResponse>(), model<TMDBAPIListDetailsResponse>(),
      withStatus<TMDBAPIDetailsResponse<TMDBMovie>>(), withStatus<TMDBAPIDetailsResponse<TMDBTVShow>>(),
      withStatus<TMDBAPIDetailsResponse<TMDBTVShowSeason>>(),
      // Trakt
      model<TraktAPIMediaResponseItem>(), model<TraktAPIContentRatingsResponse>(),
      // OpenSubtitles
      model<OpenSubtitlesSubtitle>(), model<OpenSubtitlesLanguage>(), model<OpenSubtitlesFetchSubtitlesResponse>(),
      model<OpenSubtitlesFetchLanguagesResponse>(), model<OpenSubtitlesDownloadSubtitleResponse>(),
      withStatus<OpenSubtitlesLoginRequest>(),
      // Web and referral
      model<VantryDownloadOption>(), model<VantryAvatar>(), model<VantryAPITVTokenResponse>(),
      model<VantryAPITVTokenVerficiationResponse>(), model<VantryAPIDownloadOptionsResponse>(),
      model<VantryAPIAvailableAvatarsReponse>(), model<SponsaEvent>(), model<SponsaAPIUserSummaryResponse>(),
      // Backend
      model<LumenoXXXResponse>(), model<LumenoIPTVAccount>(), model<LumenoPutioAccount>(), model<LumenoWebDAVAccount>(),
      model<LumenoMasterAccount>(), model<LumenoFetchAccountsResponse>(), model<LumenoInitiateClientResponse>(),
      model<LumenoAvatar>(), model<LumenoAvatarSection>(), model<LumenoAPIAvailableAvatarsResponse>(),
      model<LumenoServerMediaContentDiscoverySection>(), plain<LumenoMediaDiscoveryResponse>(),
      withStatus<LumenoErrorableResponse<LumenoAddAccountResponse>>(),
      withStatus<LumenoErrorableResponse<LumenoMasterAccount>>(),
  };
  return all;
}

// The IPTV lists are read while they download, element by element: the same bytes go through that
// reader in pieces whose size the input picks.
template <class T>
void streamed(std::string_view body, std::size_t piece) {
  JSONModelsSink<T> sink;
  for (std::size_t at = 0; at < body.size(); at += piece) sink.write(body.substr(at, piece));
  sink.finish();
  (void)sink.takeResult();
}

[[noreturn]] void slip(const char* what, const std::exception& e) {
  std::fprintf(stderr, "reader failed through a slip of its own (%s): %s\n", what, e.what());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const auto& all = readers();
  const std::size_t streamedReaders = 4;
  const std::size_t pick = data[0] % (all.size() + streamedReaders);
  // Put.io and TMDB read error answers by their status; the second byte picks one.
  static constexpr int statuses[] = {200, 201, 204, 400, 401, 404, 429, 500};
  const int status = statuses[data[1] % 8];
  std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
  try {
    if (pick >= all.size()) {
      const std::size_t piece = 1 + data[1] % 97;
      switch (pick - all.size()) {
        case 0: streamed<IPTVAPIBasicLiveStream>(body, piece); break;
        case 1: streamed<IPTVAPIBasicVideo>(body, piece); break;
        case 2: streamed<IPTVAPIBasicSeries>(body, piece); break;
        default: streamed<IPTVAPIMediaCategory>(body, piece); break;
      }
      return 0;
    }
    auto storage = boost::json::make_shared_resource<boost::json::monotonic_resource>();
    boost::json::value value = netlace::detail::parseBody(body, storage);
    all[pick](value, status);
  } catch (const std::bad_optional_access& e) {
    slip("empty optional read", e);
  } catch (const std::bad_variant_access& e) {
    slip("wrong variant read", e);
  } catch (const boost::system::system_error& e) {
    slip("JSON value of an unchecked kind", e);
  } catch (const std::out_of_range& e) {
    slip("index or key out of range", e);
  } catch (const std::exception&) {
    // a refusal: the reader said what was wrong
  }
  return 0;
}
