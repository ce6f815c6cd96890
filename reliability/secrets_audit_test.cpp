// The secrets audit: failing requests of every service, sent with recognisable credentials to
// servers that refuse them, fail, echo the whole request back in an error page, or cannot be
// reached. No error text, no output of the vantry tool and no cache may hold a credential.
#include "baseworks/text.hpp"
#include "netlace/disk_cache.hpp"
#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "testing/loopback_server.hpp"
#include "vantry/backend/account_requests.hpp"
#include "vantry/backend/add_iptv_account_handler.hpp"
#include "vantry/backend/hello_world.hpp"
#include "vantry/foundation/service_bases.hpp"
#include "vantry/iptv/account_info.hpp"
#include "vantry/iptv/catalogue_requests.hpp"
#include "vantry/iptv/epg_request.hpp"
#include "vantry/iptv/playback.hpp"
#include "vantry/m3u/playlist_reader.hpp"
#include "vantry/opensubtitles/login.hpp"
#include "vantry/opensubtitles/subtitles.hpp"
#include "vantry/putio/caches.hpp"
#include "vantry/putio/files_list.hpp"
#include "vantry/tmdb/discovery.hpp"
#include "vantry/tmdb/tv_show.hpp"
#include "vantry/trakt/content_requests.hpp"
#include "vantry/web/referral.hpp"
#include "vantry/web/web_requests.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace vantry;
using testing_support::LoopbackServer;

namespace {

// Recognisable credentials, one per kind the kit handles.
const std::string iptvPassword = "IPTV-PW-7f3a9c";
// Each credential is a distinct, recognisable string, so a plain substring search in any text
// shows which one escaped.
const std::string putioToken = "PUTIO-TOKEN-5e1d88";
const std::string tmdbKey = "TMDB-KEY-9b2c41";
const std::string traktKey = "TRAKT-KEY-4d8e07";
const std::string openSubtitlesKey = "OS-KEY-1a6f93";
const std::string openSubtitlesToken = "OS-TOKEN-3c7b52";
const std::string openSubtitlesPassword = "OS-PW-8e2d16";
const std::string webSecret = "WEB-SECRET-6f9a20";
const std::string referralKey = "REF-KEY-2b5c74";
const std::string backendKey = "LUMENO-KEY-7d3e65";

// All ten credentials in one list, built on the first call; leakIn and the disk checks search for
// each of them.
const std::vector<std::string>& allSecrets() {
  static const std::vector<std::string> all = {iptvPassword, putioToken, tmdbKey, traktKey, openSubtitlesKey,
                                               openSubtitlesToken, openSubtitlesPassword, webSecret, referralKey,
                                               backendKey};
  return all;
}

// The secret that leaked into the text, if any.
std::string leakIn(const std::string& text) {
  // Returns the first credential in list order that occurs in the text; an empty result means none
  // was found, which is why the tests compare with "".
  for (const auto& secret : allSecrets())
    if (text.find(secret) != std::string::npos) return secret;
  return {};
}

// A fresh provider holding the test key on every call.
std::shared_ptr<const TMDBAPIKeyProvider> tmdbProvider() { return std::make_shared<StaticTMDBAPIKey>(tmdbKey); }
// The subtitles user carries both the key and the token, so both can be looked for in what a
// failure offers.
std::shared_ptr<const OpenSubtitlesAPIAuthenticatedAuthProvider> openSubtitlesUser() {
  return std::make_shared<StaticOpenSubtitlesAPIUser>(openSubtitlesKey, openSubtitlesToken);
}

// A player's first fetch of a playback address, whose path carries the login.
class PlaybackFetch final : public netlace::NetworkRequest, public netlace::TextConstructibleResponse {
 public:
  // The address comes from liveStreamAddress for stream 1001 and so carries the login in its path;
  // the username and password are also kept apart for secretValues().
  explicit PlaybackFetch(std::shared_ptr<const IPTVAccount> account)
      : address_(liveStreamAddress(*account, 1001).url()), login_{account->username(), account->password()} {}
  std::string urlBase() const override { return address_; }
  std::string urlPath() const override { return ""; }
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::GET; }
  // This override gives the session the username and password as this request's secret values,
  // since they travel only inside the address and not in a header or query field of the request's
  // own.
  std::vector<std::string> secretValues() const override { return login_; }

 private:
  std::string address_;
  std::vector<std::string> login_;
};

// One failing request of a service; returns every text the failure offers the app.
struct Probe {
  std::string name;
  // The IPTV base is passed in because IPTV requests carry their own address; the other probes
  // ignore it and reach the server through the session's base rewrites.
  std::function<std::vector<std::string>(netlace::Session&, const std::string& iptvBase)> run;
};

template <class R>
std::vector<std::string> failureTexts(netlace::Session& session, const R& request) {
  try {
    (void)session.requestAndConstructSuccessOrThrow(request);
  } catch (const std::exception& e) {
    return {e.what(), baseworks::userLocalizedDescription(e)};
  }
  return {};
}

std::vector<Probe> probes() {
  // The providers are made once per call and captured by value in every lambda below, so they live
  // as long as the returned vector.
  auto putio = std::make_shared<StaticPutioAPIToken>(putioToken);
  auto web = std::make_shared<StaticVantryAPISecret>(webSecret);
  auto backend =
      std::make_shared<LumenoClientAuthProviderWrapper>("client-1", std::make_shared<StaticLumenoAPIKey>(backendKey));
  auto tmdb = tmdbProvider();
  auto trakt = std::make_shared<StaticTraktAPIKey>(traktKey);
  auto user = openSubtitlesUser();
  auto referral = std::make_shared<StaticSponsaAPIKey>(7, referralKey);
  // A new account at the given base for each probe run, always with the same recognisable
  // password.
  auto iptvAccount = [](const std::string& base) {
    return std::make_shared<IPTVAccountCredentials>(base, "someone", iptvPassword);
  };
  return {
      {"iptv account info",
       [=](netlace::Session& s, const std::string& base) { return failureTexts(s, IPTVAccountInfoRequest(iptvAccount(base))); }},
      {"iptv live list",
       [=](netlace::Session& s, const std::string& base) {
         return failureTexts(s, IPTVAccountBasicLiveStreamsRequest(iptvAccount(base)));
       }},
      {"iptv playback address",
       [=](netlace::Session& s, const std::string& base) { return failureTexts(s, PlaybackFetch(iptvAccount(base))); }},
      {"m3u playlist of a panel",
       [=](netlace::Session& s, const std::string& base) {
         // The playlist address puts the password straight into its query string, the form a
         // panel's playlist link takes.
         return failureTexts(s, M3UPlaylistRequest(base + "get.php?username=someone&password=" + iptvPassword + "&type=m3u_plus"));
       }},
      {"iptv login with repair",
       [=](netlace::Session& s, const std::string& base) -> std::vector<std::string> {
         // This login is not a single session request, so its exception is caught here and only
         // what() is collected.
         try {
           LumenoAddIPTVAccountRequestHandler::loginWithRepair({base + "player_api.php", "someone", iptvPassword}, s);
         } catch (const std::exception& e) {
           return {e.what()};
         }
         return {};
       }},
      {"putio listing",
       [=](netlace::Session& s, const std::string&) {
         return failureTexts(s, PutioAPIFilesListRequest(putio, PutioAPIFilesListRequest::RequestType::root(), std::nullopt, 100));
       }},
      {"tmdb search", [=](netlace::Session& s, const std::string&) { return failureTexts(s, TMDBAPIMovieSearchRequest(tmdb, "film")); }},
      {"trakt ratings",
       [=](netlace::Session& s, const std::string&) {
         return failureTexts(s, TraktAPIContentRatingsRequest(TraktAPIContent::movies, "tt0137523", trakt));
       }},
      {"opensubtitles languages",
       [=](netlace::Session& s, const std::string&) { return failureTexts(s, OpenSubtitlesFetchLanguagesRequest(user)); }},
      {"opensubtitles download",
       [=](netlace::Session& s, const std::string&) { return failureTexts(s, OpenSubtitlesDownloadSubtitleRequest(42, user)); }},
      {"opensubtitles login",
       [=](netlace::Session& s, const std::string&) -> std::vector<std::string> {
         try {
           auto result = s.requestAndConstructSuccessOrThrow(OpenSubtitlesLoginRequest("someone", openSubtitlesPassword, user));
           // A refused login may come back as a failure value instead of an exception; its message
           // counts as a failure text. With no message it yields {""}, which is still a non-empty
           // result.
           if (const auto* failure = result.failureValue()) return {failure->message.value_or("")};
         } catch (const std::exception& e) {
           return {e.what()};
         }
         return {};
       }},
      {"web avatars", [=](netlace::Session& s, const std::string&) { return failureTexts(s, VantryAPIAvailableAvatarsRequest(web)); }},
      {"web tv token", [=](netlace::Session& s, const std::string&) { return failureTexts(s, VantryAPITVTokenRequest(web)); }},
      {"referral summary",
       [=](netlace::Session& s, const std::string&) { return failureTexts(s, SponsaAPIUserSummaryRequest("user-1", referral)); }},
      {"backend probe", [=](netlace::Session& s, const std::string&) { return failureTexts(s, LumenoXXXRequest(backend)); }},
      {"backend accounts", [=](netlace::Session& s, const std::string&) { return failureTexts(s, LumenoFetchAccountsRequest(backend)); }},
  };
}

// A server that fails every request the way `mode` says.
enum class Failure { echoesRequest, refusesWithJSON, serverError };

// What the server was sent, so a test can show the credentials did travel (and came back).
struct Received {
  // The handler appends from the server's threads while the test reads with take(), so both sides
  // lock this mutex.
  std::mutex mutex;
  std::string all;
  std::string take() {
    std::lock_guard lock(mutex);
    // Taking the text also clears it, so each probe sees only the requests it sent itself.
    return std::exchange(all, {});
  }
};

void installFailingRoutes(LoopbackServer& server, Failure mode, std::shared_ptr<Received> received = nullptr) {
  // The handler copies mode and the shared pointer, keeping the Received alive for as long as the
  // server holds the handler.
  auto handler = [mode, received](const httplib::Request& req, httplib::Response& res) {
    // The request line, headers and body.
    std::string echo = req.method + " " + req.target + "\n";
    for (const auto& [k, v] : req.headers) echo += k + ": " + v + "\n";
    echo += req.body;
    // A null pointer means the caller does not need the record; the reply is the same either way.
    if (received) {
      std::lock_guard lock(received->mutex);
      received->all += echo;
    }
    switch (mode) {
      case Failure::echoesRequest: {
        // What some error pages and debugging proxies do.
        res.status = 500;
        // The reply hands back every byte the client sent, so any credential that reached the
        // server is in the error body the client reads.
        res.set_content(echo, "text/plain");
        break;
      }
      case Failure::refusesWithJSON:
        res.status = 401;
        // A 401 with a JSON body of common error fields, for services that read refusals from
        // JSON.
        res.set_content(R"({"error":"invalid credentials","status":401,"status_code":401,"message":"refused"})",
                        "application/json");
        break;
      case Failure::serverError:
        res.status = 500;
        res.set_content("<html>internal error</html>", "text/html");
        break;
    }
  };
  // The ".*" pattern routes every path to the same handler for GET, POST and PUT; other methods
  // get no route.
  server.http().Get(".*", handler);
  server.http().Post(".*", handler);
  server.http().Put(".*", handler);
}

// Every service's base (and the backend's) pointed at `root`.
void pointEveryServiceAt(netlace::Session& session, const std::string& root) {
  // Each named service with a known base is redirected to root/name/; names with no base address
  // are skipped.
  for (const auto& name : serviceNames())
    if (auto base = serviceBaseAddress(name)) session.setBaseRewrite(*base, root + "/" + name + "/");
}

// A directory for a disk cache, removed afterwards.
struct CacheDir {
  std::filesystem::path path;
  CacheDir() {
    // mkdtemp replaces the XXXXXX in place, which is why the pattern is a writable string; a
    // failure throws before path is set.
    std::string pattern = (std::filesystem::temp_directory_path() / "vantry-audit-cache-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~CacheDir() {
    // The error_code overload is used so a failed removal cannot throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// The first of `secrets` found in a name or the bytes of any file under `dir`, with where.
std::string leakUnder(const std::filesystem::path& dir, const std::vector<std::string>& secrets) {
  // File names are checked for every entry, directories included, and file contents only for
  // regular files.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    std::string bytes;
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    for (const auto& secret : secrets) {
      // The result names the credential and the entry it was found in, or is empty.
      if (name.find(secret) != std::string::npos || bytes.find(secret) != std::string::npos)
        return secret + " in " + entry.path().string();
    }
  }
  return {};
}

// The cache is opened with a limit of 1u << 30 bytes only to read its entry count.
std::size_t entriesIn(const std::filesystem::path& dir) { return netlace::DiskCache(dir, 1u << 30).info().entries; }

// Back-off of 0.01 rising to 0.02 keeps retries of failing answers short, and the two time-outs
// bound each request.
netlace::SessionOptions quick() {
  netlace::SessionOptions o;
  o.backoffBase = 0.01;
  o.backoffCap = 0.02;
  o.connectTimeout = 2;
  o.defaultTimeout = 10;
  return o;
}

}  // namespace

TEST(SecretsAuditTest, FailingRequestsOfEveryServiceNameNoCredential) {
  // Every probe runs against each of the three ways of failing, with a new server and session per
  // mode.
  for (Failure mode : {Failure::echoesRequest, Failure::refusesWithJSON, Failure::serverError}) {
    LoopbackServer server;
    auto received = std::make_shared<Received>();
    installFailingRoutes(server, mode, received);
    server.start();
    netlace::Session session(quick());
    pointEveryServiceAt(session, server.url(""));
    for (const auto& probe : probes()) {
      // IPTV probes get the server's /iptv/ path as their base; the others reach the server
      // through pointEveryServiceAt.
      auto texts = probe.run(session, server.url("/iptv/"));
      ASSERT_FALSE(texts.empty()) << probe.name << ": the request did not fail (mode " << int(mode) << ")";
      // Proves the credential did reach the server, so a clean failure text cannot be due to it
      // never having been sent.
      EXPECT_NE(leakIn(received->take()), "") << probe.name << ": no credential reached the server, so none could leak";
      // Both the message and the user-facing description of every failure are searched.
      for (const auto& text : texts) EXPECT_EQ(leakIn(text), "") << probe.name << " (mode " << int(mode) << "): " << text;
    }
  }
}

// No server is started here; whatever failure each probe ends in, its texts must name no
// credential.
TEST(SecretsAuditTest, UnreachableServicesNameNoCredential) {
  netlace::Session session(quick());
  pointEveryServiceAt(session, "http://127.0.0.1:1");
  for (const auto& probe : probes()) {
    auto texts = probe.run(session, "http://127.0.0.1:1/iptv/");
    // Without a server nothing records what was sent, so only the failure texts are checked.
    ASSERT_FALSE(texts.empty()) << probe.name;
    for (const auto& text : texts) EXPECT_EQ(leakIn(text), "") << probe.name << ": " << text;
  }
}

TEST(SecretsAuditTest, CachesHoldNoCredentialAfterTheAudit) {
  // The stores the app may dump; failing requests must leave no trace of a credential in them.
  LoopbackServer server;
  installFailingRoutes(server, Failure::echoesRequest);
  server.start();
  CacheDir disk;
  auto options = quick();
  // A disk cache of 64u << 20 bytes (64 MiB) in the temporary directory, so any stored reply can
  // be searched.
  options.diskCache = netlace::DiskCacheOptions{disk.path, 64u << 20};
  netlace::Session session(options);
  pointEveryServiceAt(session, server.url(""));
  // The failure texts are ignored here; only what remains in the caches matters.
  for (const auto& probe : probes()) (void)probe.run(session, server.url("/iptv/"));
  // The in-memory caches are dumped to JSON and serialised, then searched like any other text.
  for (const auto& cache : PutioCache::allCaches()) EXPECT_EQ(leakIn(boost::json::serialize(cache->dump())), "");
  for (auto* cache : TMDBCache::allCaches()) EXPECT_EQ(leakIn(boost::json::serialize(cache->dump())), "");
  EXPECT_EQ(leakUnder(disk.path, allSecrets()), "");
}

// Answers that succeed are stored, but none that echoes a credential: the account information
// repeats the password and the login answers hold tokens. Nothing on disk names an address, a
// header or a credential, though every cached request here carries one.
TEST(SecretsAuditTest, TheDiskCacheHoldsNoCredentialAfterSuccessfulRuns) {
  sandbox::Server sandbox;
  sandbox.start();
  CacheDir disk;
  auto options = quick();
  // A larger cache of 256u << 20 bytes (256 MiB) for the successful runs.
  options.diskCache = netlace::DiskCacheOptions{disk.path, 256u << 20};
  // The sandbox's own login and keys (it accepts any key): these are what must not reach the disk.
  const std::string password = "demo-pass";
  auto account = std::make_shared<IPTVAccountCredentials>(sandbox.serviceURL("iptv"), "demo", password);
  auto tmdb = tmdbProvider();
  const std::string osUser = "demo", osPassword = "demo-password";
  // Only the credentials used in this test are searched for, and each login adds the token it
  // returned.
  std::vector<std::string> sent = {password, osPassword, openSubtitlesKey, tmdbKey};
  // Each run has its own session over the same directory, so the second run can be answered from
  // what the first one stored.
  for (int run = 0; run < 2; ++run) {  // the second run reads what the first stored
    netlace::Session session(options);
    // Every service with a known base is sent to the sandbox's address for that service.
    for (const auto& name : serviceNames())
      if (auto base = serviceBaseAddress(name)) session.setBaseRewrite(*base, sandbox.serviceURL(name));
    auto info = session.requestAndConstructSuccessOrThrow(IPTVAccountInfoRequest(account));
    // The reply really holds the password, so a clean directory shows it was filtered out, not
    // that it never arrived.
    EXPECT_EQ(info.password, password) << "the answer does repeat the password";
    (void)session.requestAndConstructSuccessOrThrow(IPTVAccountBasicLiveStreamsRequest(account));
    (void)session.requestAndConstructSuccessOrThrow(IPTVAccountBasicVideosRequest(account));
    (void)session.requestAndConstructSuccessOrThrow(
        IPTVAccountVideoCategoriesRequest(IPTVAccountVideoCategoriesRequest::CategoriesType::live, account));
    (void)session.requestAndConstructSuccessOrThrow(IPTVAccountEPGRequest(account));
    (void)session.requestAndConstructSuccessOrThrow(TMDBAPIMovieSearchRequest(tmdb, "fight"));
    auto login = session.requestAndConstructSuccessOrThrow(
        OpenSubtitlesLoginRequest(osUser, osPassword, openSubtitlesUser()));
    ASSERT_TRUE(login.isSuccess());
    // The token from each run's login is added, so the check covers tokens from both runs.
    sent.push_back(login.value()->token);
  }
  // At least two entries must have been stored, so the directory is not trivially empty.
  EXPECT_GE(entriesIn(disk.path), 2u) << "the catalogue answers were stored";
  EXPECT_EQ(leakUnder(disk.path, sent), "");
}

namespace {

struct ToolRun {
  // Stays -1 when the pipe could not be made or the child did not exit normally.
  int status = -1;
  std::string output;  // standard output and standard error together
};

std::string toolPath() {
  // /proc/self/exe is the running test binary; the tool is expected at ../cli/ from its directory,
  // e.g. a binary in build/tests gives build/cli.
  auto self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "cli" / "vantry").string();
}

// Runs the tool with no shell in between; both streams are captured.
ToolRun runTool(const std::vector<std::string>& args) {
  int pipeFDs[2];
  // A failed pipe gives the default run: status -1 and no output.
  if (pipe(pipeFDs) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    // In the child, standard output and standard error both go to the pipe's write end, so one
    // read captures both.
    dup2(pipeFDs[1], 1);
    dup2(pipeFDs[1], 2);
    close(pipeFDs[0]);
    // Both originals are closed after dup2; the child keeps only descriptors 1 and 2 on the pipe.
    close(pipeFDs[1]);
    std::vector<char*> argv;
    // The path is kept in a string that outlives argv until execv, and data() gives the non-const
    // char* that argv needs.
    static std::string program = toolPath();
    argv.push_back(program.data());
    // execv takes char* const[], but the arguments are not modified through it.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Credentials come from the arguments only.
    for (const char* name : {"VANTRY_IPTV_PASSWORD", "VANTRY_PUTIO_TOKEN", "VANTRY_TMDB_KEY", "VANTRY_TRAKT_KEY",
                             "VANTRY_OPENSUBTITLES_KEY", "VANTRY_OPENSUBTITLES_TOKEN", "VANTRY_OPENSUBTITLES_PASSWORD",
                             "VANTRY_WEB_SECRET", "VANTRY_REFERRAL_KEY", "VANTRY_LUMENO_KEY", "VANTRY_LUMENO_CLIENT_ID",
                             "VANTRY_LUMENO_WEBDAV_PASSWORD", "LUMENO_API_KEY", "LUMENO_CLIENT_ID", "LUMENO_WEBDAV_PASSWORD"})
      unsetenv(name);
    // On success execv does not return; the tool replaces the child.
    execv(program.c_str(), argv.data());
    // _exit leaves the child without running exit handlers or destructors copied from the test
    // process; 127 marks a failed exec.
    _exit(127);
  }
  // The parent must close its write end, or read() would never see end-of-file after the tool
  // exits.
  close(pipeFDs[1]);
  ToolRun run;
  std::array<char, 4096> buffer;
  ssize_t n;
  while ((n = read(pipeFDs[0], buffer.data(), buffer.size())) > 0) run.output.append(buffer.data(), static_cast<std::size_t>(n));
  close(pipeFDs[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Only a normal exit gives a status; a child ended by a signal counts as -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

TEST(SecretsAuditTest, TheToolPrintsNoCredentialWhenServicesFail) {
  // Without the built tool every later run would fail for the wrong reason, so the test stops
  // here.
  ASSERT_TRUE(std::filesystem::exists(toolPath())) << "build the vantry target first: " << toolPath();
  sandbox::Server sandbox;
  sandbox.start();
  LoopbackServer echo;
  installFailingRoutes(echo, Failure::echoesRequest);
  echo.start();
  const std::string echoRoot = echo.url("/");
  // Builds the "service=root" value that --service-base takes, pointing that service at the
  // echoing server.
  auto at = [&](const std::string& service) { return service + "=" + echoRoot; };

  const std::vector<std::vector<std::string>> runs = {
      // Refused by the sandbox.
      {"iptv", "--url", sandbox.serviceURL("iptv"), "--username", "demo", "--password", iptvPassword, "info"},
      {"iptv", "--url", sandbox.serviceURL("iptv"), "--username", "demo", "--password", iptvPassword, "live"},
      {"--sandbox", sandbox.rootURL(), "putio", "--token", putioToken, "ls"},
      {"--sandbox", sandbox.rootURL(), "subtitles", "--key", openSubtitlesKey, "--username", "someone", "--password",
       openSubtitlesPassword, "login"},
      {"--sandbox", sandbox.rootURL(), "lumeno", "--key", backendKey, "--client-id", "client-1", "add-iptv", "--url", sandbox.serviceURL("iptv"),
       "--username", "demo", "--password", iptvPassword, "--nickname", "n"},
      // Answered by an error page that echoes the request.
      {"iptv", "--url", echoRoot, "--username", "demo", "--password", iptvPassword, "info"},
      {"--service-base", at("putio"), "putio", "--token", putioToken, "ls"},
      {"--service-base", at("tmdb"), "tmdb", "--key", tmdbKey, "movie", "550"},
      {"--service-base", at("trakt"), "trakt", "--key", traktKey, "ratings", "movies", "tt0137523"},
      {"--service-base", at("opensubtitles"), "subtitles", "--key", openSubtitlesKey, "--token", openSubtitlesToken,
       "languages"},
      {"--service-base", at("opensubtitles"), "subtitles", "--key", openSubtitlesKey, "--username", "someone",
       "--password", openSubtitlesPassword, "login"},
      {"--service-base", at("web"), "web", "--secret", webSecret, "avatars"},
      {"--service-base", at("referral"), "referral", "--key", referralKey, "--app-id", "7", "summary", "user-1"},
      {"--service-base", at("backend"), "lumeno", "--key", backendKey, "initiate"},
  };
  // Every run keeps its answers in one directory of the test's, never in the user's cache.
  CacheDir disk;
  // The arguments are taken by value so that prepending the cache option leaves the table itself
  // unchanged.
  for (auto args : runs) {
    // Every run gets the same test-owned cache directory.
    args.insert(args.begin(), {"--cache-dir", disk.path.string()});
    ToolRun run = runTool(args);
    std::string command;
    for (const auto& a : args) command += a + " ";
    EXPECT_NE(run.status, 0) << command << "\n" << run.output;
    // Status 2 is taken to mean bad usage: a failure must come from the service, not from the tool
    // refusing its own arguments.
    EXPECT_NE(run.status, 2) << "bad usage: " << command << "\n" << run.output;
    EXPECT_EQ(leakIn(run.output), "") << command << "\n" << run.output;
  }
  // After all the failing runs, nothing under the cache directory may hold any of the ten
  // credentials.
  EXPECT_EQ(leakUnder(disk.path, allSecrets()), "");

  // Runs that succeed, twice each (the second reads the cache): the sandbox's login must not be
  // found in the directory, nor the token its subtitles login answers with.
  const std::vector<std::vector<std::string>> succeeding = {
      {"iptv", "--url", sandbox.serviceURL("iptv"), "--username", "demo", "--password", "demo-pass", "info"},
      {"iptv", "--url", sandbox.serviceURL("iptv"), "--username", "demo", "--password", "demo-pass", "live"},
      {"iptv", "--url", sandbox.serviceURL("iptv"), "--username", "demo", "--password", "demo-pass", "categories", "videos"},
      {"iptv", "--url", sandbox.serviceURL("iptv"), "--username", "demo", "--password", "demo-pass", "categories", "live"},
      {"--sandbox", sandbox.rootURL(), "tmdb", "--key", tmdbKey, "movie", "550"},
      {"--sandbox", sandbox.rootURL(), "subtitles", "--key", openSubtitlesKey, "--username", "demo", "--password",
       "demo-password", "login"},
  };
  // Two rounds of the same runs: the second one can read what the first stored in the shared
  // directory.
  for (int round = 0; round < 2; ++round) {
    for (auto args : succeeding) {
      args.insert(args.begin(), {"--cache-dir", disk.path.string()});
      ToolRun run = runTool(args);
      EXPECT_EQ(run.status, 0) << run.output;
    }
  }
  // At least three entries, so the search below runs over stored answers rather than an empty
  // directory.
  EXPECT_GE(entriesIn(disk.path), 3u) << "the categories and the film were stored";
  // The sandbox's two passwords, the token its subtitles login answers with, and the two keys are
  // searched for by name and content.
  EXPECT_EQ(leakUnder(disk.path, {"demo-pass", "demo-password", "sandbox-opensubtitles-token", openSubtitlesKey, tmdbKey}), "");
}
