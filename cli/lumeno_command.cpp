// vantry lumeno [--key K] [--client-id C] initiate | accounts | add-iptv | add-putio | add-webdav
//   | delete ACCOUNT_ID | unlink | avatars | discovery
// vantry iptv --url U --username X --password P check: validates (and repairs) an IPTV login.
//
// The backend is the one LUMENO_BASE_URL_OVERRIDE names (or --service-base backend=URL, --sandbox).
// Passwords, tokens and the master passcode are never printed; secrets may come from the
// environment so that they stay out of the process list.
#include "cli/command.hpp"
#include "cli/demo.hpp"
#include "cli/iptv_command.hpp"
#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "vantry/backend/account_requests.hpp"
#include "vantry/backend/add_iptv_account_handler.hpp"
#include "vantry/backend/avatars.hpp"
#include "vantry/backend/media_discovery.hpp"
#include "vantry/foundation/date.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <stdexcept>

namespace cli {
namespace {

namespace handler = vantry::LumenoAddIPTVAccountRequestHandler;

// Secrets may come from the environment; the names these variables had before (LUMENO_API_KEY,
// LUMENO_CLIENT_ID, LUMENO_WEBDAV_PASSWORD) are still read after them.
constexpr const char* kKeyVariable = "VANTRY_LUMENO_KEY";
// Each secret has its own variable name; requiredSetting is also handed an older name as a second
// fallback, as keyOnly(), client() and runAddWebDAV() show.
constexpr const char* kClientIDVariable = "VANTRY_LUMENO_CLIENT_ID";
constexpr const char* kWebDAVPasswordVariable = "VANTRY_LUMENO_WEBDAV_PASSWORD";

// The settings every lumeno subcommand shares. CLI11 fills them from the parent command's options,
// and they are read only when a chosen subcommand runs. One instance is held through a shared_ptr
// by each subcommand's callback, so parsing and running see the same values.
struct LumenoOptions {
  std::string key;
  std::string clientID;
  bool revealPasscode = false;

  // requiredSetting resolves the key from --key or, failing that, from the two variable names, and
  // is told both so it can name them; a fresh provider is built on every call.
  std::shared_ptr<const vantry::LumenoAPIAuthProvider> keyOnly() const {
    return std::make_shared<vantry::StaticLumenoAPIKey>(requiredSetting(key, "--key", kKeyVariable, "LUMENO_API_KEY"));
  }
  // keyOnly() runs first, so the key is resolved before the client id. A run missing both settings
  // therefore meets the key's requirement first.
  std::shared_ptr<const vantry::LumenoClientAuthProvider> client() const {
    auto apiKey = keyOnly();  // the key is asked for first
    return std::make_shared<vantry::LumenoClientAuthProviderWrapper>(
        requiredSetting(clientID, "--client-id", kClientIDVariable, "LUMENO_CLIENT_ID"), std::move(apiKey));
  }
};

// What the tool shows of a linked source: never its password or token.
boost::json::object accountLine(const vantry::LumenoAccount& a) {
  // The kind, id, nickname, server id and title only: no field holding a password or token is
  // copied into the line.
  return {{"kind", vantry::rawValue(a.type().kind())},
          {"id", a.id()},
          {"nickname", a.nickname()},
          {"serverID", a.serverID()},
          {"title", a.userIdentificationTitle()}};
}

// Always six asterisks, whatever the passcode's length, so the masked form gives away no digit
// count; 1234 prints as ****** unless --reveal-passcode is given.
std::string shownPasscode(std::int64_t passcode, bool reveal) { return reveal ? std::to_string(passcode) : "******"; }

// In JSON mode each linked source gets its own line tagged with the master account's id, and the
// passcode is never written, revealed or not. A master account with no sources prints nothing
// there. Text mode prints a header line, one row per source, then the count.
void printMaster(const vantry::LumenoMasterAccount& master, bool json, bool reveal) {
  if (json) {
    for (const auto& a : master.accounts()) {
      auto line = accountLine(a);
      line["masterAccountID"] = master.id();
      printJSONLine(line);
    }
    return;
  }
  std::cout << "master account " << master.id() << " (passcode " << shownPasscode(master.passcode(), reveal) << ")\n";
  // fmt widths are minimums: a kind over 7, id over 14 or nickname over 20 characters pushes the
  // later columns right rather than being cut.
  for (const auto& a : master.accounts())
    std::cout << fmt::format("  {:<7} {:<14} {:<20} {}\n", vantry::rawValue(a.type().kind()), a.id(), a.nickname(),
                             a.userIdentificationTitle());
  std::cout << master.accounts().size() << " linked source(s)\n";
}

// A refusal meant for the user goes to standard error (or as {"error"} with --json): exit 1.
template <class T>
const T* acceptedOrReport(const vantry::LumenoErrorableResult<T>& result, bool json) {
  // A non-null errorMessage() marks a refusal. It is printed, either as an {"error"} line or after
  // "refused: ", and nullptr tells the caller to exit 1. Otherwise the accepted object is handed
  // back.
  if (const auto* message = result.errorMessage()) {
    if (json) printJSONLine(boost::json::object{{"error", *message}});
    else printMessage("refused: " + *message);
    return nullptr;
  }
  return result.object();
}

// Shared by all three add-* commands. It prints the result kind, then a hint when a master account
// already exists, then the master account when the response carries one. It returns 1 only for a
// refusal.
int printAddResult(const vantry::LumenoErrorableResult<vantry::LumenoAddAccountResponse>& result, bool json,
                   bool reveal) {
  const auto* added = acceptedOrReport(result, json);
  if (!added) return 1;
  const std::string kind = vantry::rawValue(added->kind());
  if (json) printJSONLine(boost::json::object{{"result", kind}});
  else std::cout << "result: " << kind << "\n";
  // The hint goes through printMessage in both JSON and text mode, so the JSON lines stay limited
  // to the result and the accounts.
  if (added->kind() == vantry::LumenoAddAccountResponse::Kind::masterAccountExists)
    printMessage("this user already has a master account: pass --passcode, or --skip-master-account-check");
  // Printed whatever the kind was, whenever the response carries a master account; the passcode is
  // masked unless --reveal-passcode was given.
  if (added->masterAccount()) printMaster(*added->masterAccount(), json, reveal);
  return 0;
}

// Unlike the key, client id and WebDAV password, these settings have one environment variable and
// no older name.
std::string orEnvironment(const std::string& value, const char* option, const char* environment) {
  return requiredSetting(value, option, environment);
}

// An empty --passcode counts as none given, so the request receives nullopt rather than an empty
// string.
std::optional<std::string> optionalText(const std::string& value) {
  return value.empty() ? std::nullopt : std::optional<std::string>(value);
}

// Flattens one discovery section into a JSON object. "sort" joins the sort kind and the order with
// a dot, for example popularity. followed by the order's raw value. Every kind other than
// popularity prints as releaseDate.
boost::json::object sectionLine(const vantry::LumenoServerMediaContentDiscoverySection& s) {
  using Section = vantry::LumenoServerMediaContentDiscoverySection;
  boost::json::object line{{"title", s.title()},
                           {"identifier", s.identifier()},
                           {"isAdult", s.isAdult()},
                           {"imageURL", s.imageURL()},
                           {"sort", std::string(s.sortOrder().kind == Section::Sort::Kind::popularity ? "popularity"
                                                                                                       : "releaseDate") +
                                        "." + vantry::rawValue(s.sortOrder().order)}};
  // The section's type holds either a Local or a Remote value: get_if picks Local, and otherwise
  // std::get takes Remote.
  if (const auto* local = std::get_if<Section::Local>(&s.type())) {
    // The array is indexed by the enum's integer value, so its order must follow the order of the
    // Local::Kind enumerators.
    static const char* kinds[] = {"genres", "companies", "keywords", "certifications"};
    line["source"] = std::string("local.") + kinds[static_cast<int>(local->kind)];
    // Genres and companies carry ids and the other two kinds carry texts; either list is written
    // under the same "ids" key.
    if (local->kind == Section::Local::Kind::genres || local->kind == Section::Local::Kind::companies)
      line["ids"] = boost::json::array(local->ids.begin(), local->ids.end());
    else
      line["ids"] = boost::json::array(local->texts.begin(), local->texts.end());
  } else {
    const auto& remote = std::get<Section::Remote>(s.type());
    // Indexed by Remote::Kind's integer value, like the Local table above.
    static const char* kinds[] = {"tmdbList", "traktList", "traktGeneric"};
    line["source"] = std::string("remote.") + kinds[static_cast<int>(remote.kind)];
    // A traktGeneric source is addressed by a path plus optional parameters, written as null when
    // absent. The two list kinds are addressed by an id.
    if (remote.kind == Section::Remote::Kind::traktGeneric) {
      line["path"] = remote.path;
      line["params"] = remote.paramters ? boost::json::value(*remote.paramters) : boost::json::value(nullptr);
    } else {
      line["id"] = remote.id;
    }
  }
  return line;
}

// The options each add-* command shares; skip is --skip-master-account-check.
struct AddOptions {
  std::string nickname;
  std::string passcode;
  bool skip = false;
};

// Only --nickname is required. Without --passcode, the empty string becomes no passcode through
// optionalText.
void addCommonOptions(CLI::App* cmd, AddOptions& o) {
  cmd->add_option("--nickname", o.nickname, "The name the app shows for this source")->required();
  cmd->add_option("--passcode", o.passcode, "The master account's passcode, to join it from this device");
  cmd->add_flag("--skip-master-account-check", o.skip, "Make a new master account even when one exists");
}

// ---- initiate, accounts -------------------------------------------------------------------------

int runInitiate(const LumenoOptions& options, const Context& context) {
  // Uses only the key, since no client id exists yet. The new id is the command's output, and the
  // hint goes through printMessage so stdout holds the id alone.
  auto answer = netlace::requestAndConstructSuccessOrThrow(vantry::LumenoInitiateClientRequest(options.keyOnly()));
  if (context.json) printJSONLine(boost::json::object{{"clientID", answer.clientID}});
  else std::cout << answer.clientID << "\n";
  // Names only the new variable, although the older LUMENO_CLIENT_ID is read too.
  printMessage("pass it as --client-id or " + std::string(kClientIDVariable));
  return 0;
}

// Having no master account is not an error: a message is printed and the exit code is 0.
int runAccounts(const LumenoOptions& options, const Context& context) {
  auto answer = netlace::requestAndConstructSuccessOrThrow(vantry::LumenoFetchAccountsRequest(options.client()));
  // In that case nothing at all goes to stdout, in either mode.
  if (!answer.masterAccount) {
    printMessage("no master account yet");
    return 0;
  }
  printMaster(*answer.masterAccount, context.json, options.revealPasscode);
  return 0;
}

// A subcommand whose only options are the lumeno command's.
using LumenoRun = int (*)(const LumenoOptions&, const Context&);

// The lambda captures context by reference, so context must outlive the parsed app; options is
// shared with the other subcommands.
void installPlain(CLI::App* cmd, std::shared_ptr<LumenoOptions> options, Context& context, LumenoRun run) {
  whenChosen(cmd, context, [options, &context, run] { return run(*options, context); });
}

// ---- add-iptv, add-putio, add-webdav ------------------------------------------------------------

struct IPTVAddOptions {
  // Not marked required: each of the three can instead come from its own environment variable when
  // the command runs.
  std::string url, username, password;
  AddOptions common;
};

// The key and client id are resolved before the IPTV settings. Unlike the Put.io and WebDAV
// commands, this one goes through the handler's addIPTVAccount rather than sending a request
// directly.
int runAddIPTV(const IPTVAddOptions& o, const LumenoOptions& options, const Context& context) {
  auto client = options.client();
  auto result = handler::addIPTVAccount(orEnvironment(o.url, "--url", "VANTRY_IPTV_URL"),
                                        orEnvironment(o.username, "--username", "VANTRY_IPTV_USERNAME"),
                                        orEnvironment(o.password, "--password", "VANTRY_IPTV_PASSWORD"), o.common.nickname,
                                        optionalText(o.common.passcode), o.common.skip, client);
  return printAddResult(result, context.json, options.revealPasscode);
}

void installAddIPTV(CLI::App* cmd, std::shared_ptr<LumenoOptions> options, Context& context) {
  // Each subcommand owns its options through a shared_ptr that its callback captures, so the
  // strings CLI11 writes into stay alive until the run.
  auto o = std::make_shared<IPTVAddOptions>();
  cmd->add_option("--url", o->url, "Server address (or VANTRY_IPTV_URL)");
  cmd->add_option("--username", o->username, "User name (or VANTRY_IPTV_USERNAME)");
  cmd->add_option("--password", o->password, "Password (or VANTRY_IPTV_PASSWORD)");
  addCommonOptions(cmd, o->common);
  whenChosen(cmd, context, [o, options, &context] { return runAddIPTV(*o, *options, context); });
}

struct PutioAddOptions {
  // --account-id is required, so the default of 0 never reaches a request.
  std::int64_t accountID = 0;
  std::string token;
  AddOptions common;
};

int runAddPutio(const PutioAddOptions& o, const LumenoOptions& options, const Context& context) {
  // The token may come from --session-token or VANTRY_PUTIO_TOKEN; the client provider is built
  // inside the same argument list.
  auto result = netlace::requestAndConstructSuccessOrThrow(vantry::LumenoAddPutioAccountRequest(
      o.accountID, orEnvironment(o.token, "--session-token", "VANTRY_PUTIO_TOKEN"), o.common.nickname,
      optionalText(o.common.passcode), o.common.skip, options.client()));
  return printAddResult(result, context.json, options.revealPasscode);
}

void installAddPutio(CLI::App* cmd, std::shared_ptr<LumenoOptions> options, Context& context) {
  auto o = std::make_shared<PutioAddOptions>();
  cmd->add_option("--account-id", o->accountID, "The Put.io account number")->required();
  cmd->add_option("--session-token", o->token, "The Put.io access token (or VANTRY_PUTIO_TOKEN)");
  addCommonOptions(cmd, o->common);
  whenChosen(cmd, context, [o, options, &context] { return runAddPutio(*o, *options, context); });
}

struct WebDAVAddOptions {
  // The server address and user name are required options; only the password may come from the
  // environment.
  std::string serverURL, username, password;
  AddOptions common;
};

int runAddWebDAV(const WebDAVAddOptions& o, const LumenoOptions& options, const Context& context) {
  // The password has the new variable name and the older one as fallbacks, like the key and client
  // id.
  auto result = netlace::requestAndConstructSuccessOrThrow(vantry::LumenoAddWebDAVAccountRequest(
      o.serverURL, o.username, requiredSetting(o.password, "--password", kWebDAVPasswordVariable, "LUMENO_WEBDAV_PASSWORD"),
      o.common.nickname, optionalText(o.common.passcode), o.common.skip, options.client()));
  return printAddResult(result, context.json, options.revealPasscode);
}

void installAddWebDAV(CLI::App* cmd, std::shared_ptr<LumenoOptions> options, Context& context) {
  auto o = std::make_shared<WebDAVAddOptions>();
  cmd->add_option("--server-url", o->serverURL, "The server's address")->required();
  cmd->add_option("--username", o->username, "User name")->required();
  cmd->add_option("--password", o->password, "Password (or " + std::string(kWebDAVPasswordVariable) + ")");
  addCommonOptions(cmd, o->common);
  whenChosen(cmd, context, [o, options, &context] { return runAddWebDAV(*o, *options, context); });
}

// ---- delete, unlink -----------------------------------------------------------------------------

struct DeleteOptions {
  // Compared with each source's id() as an exact, case-sensitive string.
  std::string accountID;
};

// Deleting takes the account object and not just its id, so the accounts are fetched first and the
// id looked up. A missing master account or an unknown id throws before any delete request is
// sent. On success the master account from the delete response is printed.
int runDelete(const DeleteOptions& o, const LumenoOptions& options, const Context& context) {
  auto client = options.client();
  auto fetched = netlace::requestAndConstructSuccessOrThrow(vantry::LumenoFetchAccountsRequest(client));
  if (!fetched.masterAccount) throw std::runtime_error("there is no master account to delete from");
  const auto& accounts = fetched.masterAccount->accounts();
  // Should two sources share an id, the first in the fetched order is the one deleted.
  auto it = std::find_if(accounts.begin(), accounts.end(), [&](const auto& a) { return a.id() == o.accountID; });
  if (it == accounts.end()) throw std::runtime_error("no linked source has the id \"" + o.accountID + "\"");
  auto result = netlace::requestAndConstructSuccessOrThrow(vantry::LumenoDeleteAccountRequest(*it, client));
  // The delete response can itself be a refusal, which prints and exits 1 like the add commands.
  const auto* master = acceptedOrReport(result, context.json);
  if (!master) return 1;
  printMaster(*master, context.json, options.revealPasscode);
  return 0;
}

void installDelete(CLI::App* cmd, std::shared_ptr<LumenoOptions> options, Context& context) {
  auto o = std::make_shared<DeleteOptions>();
  cmd->add_option("ACCOUNT_ID", o->accountID, "The source's id, as `accounts` prints it")->required();
  whenChosen(cmd, context, [o, options, &context] { return runDelete(*o, *options, context); });
}

// The response carries a client id, which is printed in both modes so the installation can keep
// using the backend under it.
int runUnlink(const LumenoOptions& options, const Context& context) {
  auto result = netlace::requestAndConstructSuccessOrThrow(vantry::LumenoUnlinkDeviceRequest(options.client()));
  const auto* answer = acceptedOrReport(result, context.json);
  if (!answer) return 1;
  if (context.json) printJSONLine(boost::json::object{{"clientID", answer->clientID}});
  else std::cout << answer->clientID << "\n";
  return 0;
}

// ---- avatars, discovery -------------------------------------------------------------------------

int runAvatars(const LumenoOptions& options, const Context& context) {
  // Text mode prints each section's title, or "(untitled)" when it has none; JSON repeats the
  // title on every avatar line, as null when absent.
  auto answer = netlace::requestAndConstructSuccessOrThrow(vantry::LumenoAPIAvailableAvatarsRequest(options.client()));
  for (const auto& section : answer.sections) {
    if (!context.json) std::cout << (section.title ? *section.title : "(untitled)") << "\n";
    // Rows are numbered from 0 within each section, and the number is printed for every avatar the
    // row holds.
    for (std::size_t row = 0; row < section.avatarRows.size(); ++row)
      for (const auto& avatar : section.avatarRows[row]) {
        if (context.json)
          printJSONLine(boost::json::object{{"section", section.title ? boost::json::value(*section.title) : boost::json::value(nullptr)},
                                            {"row", row},
                                            {"pictureURL", avatar.pictureURL()},
                                            {"colorString", avatar.colorString()}});
        else std::cout << "  " << row << "  " << avatar.colorString() << "  " << avatar.pictureURL() << "\n";
      }
  }
  return 0;
}

// Text mode reuses the "source" and "sort" strings sectionLine built, so both modes describe a
// section alike.
int runDiscovery(const LumenoOptions& options, const Context& context) {
  auto sections = netlace::requestAndConstructSuccessOrThrow(vantry::LumenoAPIMediaDiscoveryRequest(options.client()));
  for (const auto& s : sections) {
    auto line = sectionLine(s);
    if (context.json) printJSONLine(line);
    else
      std::cout << fmt::format("{:<22} {:<20} {:<18} {}{}\n", s.title(), std::string(line["source"].as_string()),
                               std::string(line["sort"].as_string()), s.identifier(), s.isAdult() ? " (adult)" : "");
  }
  // The section count is printed only in text mode, keeping JSON output to one line per section.
  if (!context.json) std::cout << sections.size() << " section(s)\n";
  return 0;
}

// ---- the lumeno command -------------------------------------------------------------------------

void installLumeno(CLI::App& app, Context& context) {
  // The options below belong to lumeno itself, so they are written before the subcommand's name.
  auto* lumeno = app.add_subcommand("lumeno", "The app's backend: client, master account, sources, avatars, discovery");
  // CLI11 then demands exactly one subcommand.
  lumeno->require_subcommand(1);
  // This single object is shared by all nine subcommands.
  auto options = std::make_shared<LumenoOptions>();
  lumeno->add_option("--key", options->key, "The backend's bearer key (or " + std::string(kKeyVariable) + ")");
  lumeno->add_option("--client-id", options->clientID, "This installation's client id (or " + std::string(kClientIDVariable) + ")");
  lumeno->add_flag("--reveal-passcode", options->revealPasscode, "Show the master account's passcode");

  installPlain(lumeno->add_subcommand("initiate", "Register this installation and print its client id"), options, context,
               runInitiate);
  installPlain(lumeno->add_subcommand("accounts", "The master account and its linked sources"), options, context, runAccounts);
  installAddIPTV(lumeno->add_subcommand("add-iptv", "Validate (and repair) an IPTV login, then link it"), options, context);
  installAddPutio(lumeno->add_subcommand("add-putio", "Link a Put.io login"), options, context);
  installAddWebDAV(lumeno->add_subcommand("add-webdav", "Link a WebDAV server"), options, context);
  installDelete(lumeno->add_subcommand("delete", "Unlink one source from the master account"), options, context);
  installPlain(lumeno->add_subcommand("unlink", "Unlink this installation; prints the new client id"), options, context,
               runUnlink);
  installPlain(lumeno->add_subcommand("avatars", "The avatar catalogue, section by section"), options, context, runAvatars);
  installPlain(lumeno->add_subcommand("discovery", "The home-screen discovery sections"), options, context, runDiscovery);
}

// ---- vantry iptv check --------------------------------------------------------------------------

int runIPTVCheck(std::shared_ptr<const vantry::IPTVAccount> typed, const Context& context) {
  // The typed login is kept as it was, so the repaired result can be compared with it afterwards.
  handler::IPTVLoginCandidate candidate(typed->url(), typed->username(), typed->password());
  try {
    // Only a baseworks::TextError is reported here as a failed check with exit 1; every other
    // exception propagates.
    auto login = handler::loginWithRepair(candidate);
    if (context.json) {
      printJSONLine(boost::json::object{{"url", login.account.url()},
                                        {"username", login.account.username()},
                                        {"firstVideoAdded", login.firstVideoAdded}});
    } else {
      // "(repaired)" appears when the working login differs from the candidate as typed.
      // firstVideoAdded is taken as seconds since 1970 and printed as UTC text.
      std::cout << "working login: " << login.account.url() << " as " << login.account.username()
                << (login.account == candidate ? "" : " (repaired)") << "\n"
                << "content since: "
                << vantry::utcText(vantry::dateWithTimeIntervalSince1970(static_cast<double>(login.firstVideoAdded)))
                << "\n";
    }
    return 0;
  } catch (const baseworks::TextError& e) {
    if (context.json) printJSONLine(boost::json::object{{"error", e.what()}});
    else printMessage(e.what());
    return 1;
  }
}

// The call runs while this file's static objects are initialised; the bool exists only so that the
// registration happens.
const bool registered = registerCommand(25, installLumeno);

// The sandbox accepts any non-empty bearer key.
const bool demoStep = registerDemoStep({35, "lumeno", "Backend: link an IPTV login typed with a scheme typo", [](DemoContext& demo) {
  // The demo builds its own key provider and client wrapper instead of reading LumenoOptions, so
  // it needs no flags or environment variables.
  auto key = std::make_shared<vantry::StaticLumenoAPIKey>("sandbox-key");
  auto client = netlace::requestAndConstructSuccessOrThrow(vantry::LumenoInitiateClientRequest(key));
  auto keys = std::make_shared<vantry::LumenoClientAuthProviderWrapper>(client.clientID, key);
  std::cout << "   this installation is client " << client.clientID << "\n";

  const std::string provider = demo.server.serviceURL("iptv");
  const std::string typo = "htp" + provider.substr(provider.find("://"));
  // The password is written as asterisks in the message.
  std::cout << "   adding the sandbox login demo/******** typed as " << typo << "\n";
  // No passcode and no skip, so the backend decides whether a master account is made.
  auto result = handler::addIPTVAccount(typo, "demo", "demo-pass", "Living room", std::nullopt, false, keys);
  if (const auto* message = result.errorMessage()) throw std::runtime_error("the backend refused: " + *message);
  std::cout << "   result: " << vantry::rawValue(result.get().kind()) << "\n";

  // Fetches what the backend stored, and checks the first linked source only.
  auto stored = netlace::requestAndConstructSuccessOrThrow(vantry::LumenoFetchAccountsRequest(keys)).masterAccount;
  if (!stored || stored->accounts().empty()) throw std::runtime_error("the backend stored nothing");
  const auto& account = stored->accounts().front();
  const auto iptv = account.iptvAccount();
  if (!iptv) throw std::runtime_error("the stored source is not an IPTV login");
  if (demo.json) {
    auto line = accountLine(account);
    line["url"] = iptv->url();
    printJSONLine(line);
  } else {
    std::cout << "   stored \"" << account.nickname() << "\": " << iptv->url() << " as " << iptv->username() << " ("
              << account.userIdentificationTitle() << ")\n";
  }
  // The stored address must equal the provider's address exactly, which shows the mistyped scheme
  // was repaired before the login was linked.
  if (iptv->url() != provider) throw std::runtime_error("the stored address is not the repaired one: " + iptv->url());
}});

}  // namespace

// The account source is called only when the command runs, so it is read after parsing; context is
// captured by reference.
void installIPTVCheck(CLI::App* cmd, IPTVAccountSource account, Context& context) {
  whenChosen(cmd, context, [account, &context] { return runIPTVCheck(account(), context); });
}

}  // namespace cli
