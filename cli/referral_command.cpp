// vantry referral [--app-id N] [--key K] event USER EVENT | signup USER REFERRER | summary USER
#include "cli/command.hpp"
#include "cli/demo.hpp"
#include "netlace/session.hpp"
#include "vantry/web/referral.hpp"

#include <charconv>
#include <iostream>
#include <memory>

namespace cli {
namespace {

// Holds the service-wide --app-id and --key values. The parser fills one shared instance, and the
// run function of every referral subcommand reads it.
struct ReferralOptions {
  std::string appID;
  std::string key;
  // Builds the auth provider only when a run function asks for it, so a missing or malformed
  // setting fails only once a subcommand actually runs. Each call parses the id again and makes a
  // new provider.
  std::shared_ptr<const vantry::SponsaAPIAuthProvider> provider() const {
    std::string text = requiredSetting(appID, "--app-id", "VANTRY_REFERRAL_APP_ID");
    std::int64_t id = 0;
    // from_chars must consume the whole text and give a non-negative value. "12" passes. "12x"
    // stops early. "" and "+5" report an error. "-3" parses but is refused. A number past the
    // int64 range reports result_out_of_range.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size() || id < 0)
      throw UsageError("--app-id (or VANTRY_REFERRAL_APP_ID) must be a whole number, got \"" + text + "\"");
    // The key goes through requiredSetting only after the id is accepted, so a bad id is reported
    // before a missing key.
    return std::make_shared<vantry::StaticSponsaAPIKey>(id, requiredSetting(key, "--key", "VANTRY_REFERRAL_KEY"));
  }
};

// Builds one JSON object with balance, totalGranted and an events array. The events keep the
// response's order, and each date is rendered by utcText.
boost::json::object summaryRecord(const vantry::SponsaAPIUserSummaryResponse& s) {
  boost::json::array events;
  for (const auto& e : s.events)
    events.push_back(boost::json::object{{"identifier", e.identifier}, {"date", vantry::utcText(e.date)}, {"value", e.value}});
  return {{"balance", s.balance}, {"totalGranted", s.totalGranted}, {"events", events}};
}

// In JSON mode the whole summary is a single line and indent is ignored. In text mode the indent
// (three spaces in the demo) starts every line, and each event gets two more spaces plus a "+"
// before its value.
void printSummary(const vantry::SponsaAPIUserSummaryResponse& s, bool json, const std::string& indent = "") {
  if (json) return printJSONLine(summaryRecord(s));
  std::cout << indent << "balance:       " << s.balance << "\n" << indent << "total granted: " << s.totalGranted << "\n";
  for (const auto& e : s.events) std::cout << indent << "  " << vantry::utcText(e.date) << "  +" << e.value << "  " << e.identifier << "\n";
}

struct EventOptions {
  std::string userID;
  std::string eventID;
};

// The request throws on a failed call, so reaching the output means the event was accepted. In
// JSON mode the echo line comes first and printMessage still runs after it.
int runEvent(const EventOptions& o, const ReferralOptions& options, const Context& context) {
  netlace::requestAndConstructSuccessOrThrow(vantry::SponsaAPICreateEventRequest(o.userID, o.eventID, options.provider()));
  if (context.json) printJSONLine(boost::json::object{{"userID", o.userID}, {"eventIdentifier", o.eventID}});
  printMessage("event \"" + o.eventID + "\" recorded for " + o.userID);
  return 0;
}

// The positional values are bound into a shared EventOptions that the run lambda also owns, which
// keeps them alive until whenChosen calls it. context is captured by reference, so it must outlive
// the parse.
void installEvent(CLI::App* cmd, std::shared_ptr<ReferralOptions> options, Context& context) {
  auto o = std::make_shared<EventOptions>();
  cmd->add_option("USER_ID", o->userID, "User id")->required();
  cmd->add_option("EVENT_ID", o->eventID, "Event identifier, for example first_stream")->required();
  whenChosen(cmd, context, [o, options, &context] { return runEvent(*o, *options, context); });
}

struct SignupOptions {
  std::string userID;
  std::string referrerID;
};

// Same flow as runEvent, with the referrer id in place of the event identifier and its own echo
// keys.
int runSignup(const SignupOptions& o, const ReferralOptions& options, const Context& context) {
  netlace::requestAndConstructSuccessOrThrow(vantry::SponsaAPIReferredSignupRequest(o.userID, o.referrerID, options.provider()));
  if (context.json) printJSONLine(boost::json::object{{"userID", o.userID}, {"referrerID", o.referrerID}});
  printMessage("sign-up of " + o.userID + " through " + o.referrerID + " recorded");
  return 0;
}

void installSignup(CLI::App* cmd, std::shared_ptr<ReferralOptions> options, Context& context) {
  auto o = std::make_shared<SignupOptions>();
  cmd->add_option("USER_ID", o->userID, "The new user's id")->required();
  cmd->add_option("REFERRER_ID", o->referrerID, "The referrer's id")->required();
  whenChosen(cmd, context, [o, options, &context] { return runSignup(*o, *options, context); });
}

struct SummaryOptions {
  std::string userID;
};

// The response is printed directly. No indent is passed, so text lines start at the left margin.
int runSummary(const SummaryOptions& o, const ReferralOptions& options, const Context& context) {
  printSummary(netlace::requestAndConstructSuccessOrThrow(vantry::SponsaAPIUserSummaryRequest(o.userID, options.provider())),
               context.json);
  return 0;
}

void installSummary(CLI::App* cmd, std::shared_ptr<ReferralOptions> options, Context& context) {
  auto o = std::make_shared<SummaryOptions>();
  cmd->add_option("USER_ID", o->userID, "User id")->required();
  whenChosen(cmd, context, [o, options, &context] { return runSummary(*o, *options, context); });
}

void installReferral(CLI::App& app, Context& context) {
  auto* referral = app.add_subcommand("referral", "The referral service: events, referred sign-ups, user summaries");
  // Exactly one of event, signup or summary must follow, so a bare "referral" is rejected while
  // parsing.
  referral->require_subcommand(1);
  // This one instance is shared by all three subcommands. Its fields are bound to the parent's
  // options, so --app-id and --key go before the subcommand name.
  auto options = std::make_shared<ReferralOptions>();
  referral->add_option("--app-id", options->appID, "The app's number at the referral service (or VANTRY_REFERRAL_APP_ID)");
  referral->add_option("--key", options->key, "The referral service key (or VANTRY_REFERRAL_KEY)");
  installEvent(referral->add_subcommand("event", "Report an event for a user"), options, context);
  installSignup(referral->add_subcommand("signup", "Report that a new user signed up through a referrer"), options, context);
  installSummary(referral->add_subcommand("summary", "A user's balance, total granted and events"), options, context);
}

// Registration happens during static initialization, through this constant's initializer.
const bool registered = registerCommand(85, installReferral);

// Records a referred sign-up of demo-new-user through user-42, then a first_stream event for
// user-42, and prints user-42's summary indented under the step. Any failed request throws out of
// the step.
const bool demoStep = registerDemoStep({630, "referral", "Referral service: a referred sign-up and the referrer's summary", [](DemoContext& demo) {
  // The sandbox accepts any non-empty bearer key.
  auto app = std::make_shared<vantry::StaticSponsaAPIKey>(12, "sandbox-referral-key");
  netlace::requestAndConstructSuccessOrThrow(vantry::SponsaAPIReferredSignupRequest("demo-new-user", "user-42", app));
  netlace::requestAndConstructSuccessOrThrow(vantry::SponsaAPICreateEventRequest("user-42", "first_stream", app));
  std::cout << "   demo-new-user signed up through user-42; user-42 streamed\n";
  printSummary(netlace::requestAndConstructSuccessOrThrow(vantry::SponsaAPIUserSummaryRequest("user-42", app)), demo.json, "   ");
}});

}  // namespace
}  // namespace cli
