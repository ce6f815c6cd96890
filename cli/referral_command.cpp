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

struct ReferralOptions {
  std::string appID;
  std::string key;
  std::shared_ptr<const vantry::SponsaAPIAuthProvider> provider() const {
    std::string text = requiredSetting(appID, "--app-id", "VANTRY_REFERRAL_APP_ID");
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size() || id < 0)
      throw UsageError("--app-id (or VANTRY_REFERRAL_APP_ID) must be a whole number, got \"" + text + "\"");
    return std::make_shared<vantry::StaticSponsaAPIKey>(id, requiredSetting(key, "--key", "VANTRY_REFERRAL_KEY"));
  }
};

boost::json::object summaryRecord(const vantry::SponsaAPIUserSummaryResponse& s) {
  boost::json::array events;
  for (const auto& e : s.events)
    events.push_back(boost::json::object{{"identifier", e.identifier}, {"date", vantry::utcText(e.date)}, {"value", e.value}});
  return {{"balance", s.balance}, {"totalGranted", s.totalGranted}, {"events", events}};
}

void printSummary(const vantry::SponsaAPIUserSummaryResponse& s, bool json, const std::string& indent = "") {
  if (json) return printJSONLine(summaryRecord(s));
  std::cout << indent << "balance:       " << s.balance << "\n" << indent << "total granted: " << s.totalGranted << "\n";
  for (const auto& e : s.events) std::cout << indent << "  " << vantry::utcText(e.date) << "  +" << e.value << "  " << e.identifier << "\n";
}

const bool registered = registerCommand(85, [](CLI::App& app, Context& context) {
  auto* referral = app.add_subcommand("referral", "The referral service: events, referred sign-ups, user summaries");
  referral->require_subcommand(1);
  auto options = std::make_shared<ReferralOptions>();
  referral->add_option("--app-id", options->appID, "The app's number at the referral service (or VANTRY_REFERRAL_APP_ID)");
  referral->add_option("--key", options->key, "The referral service key (or VANTRY_REFERRAL_KEY)");

  auto* event = referral->add_subcommand("event", "Report an event for a user");
  auto eventArgs = std::make_shared<std::pair<std::string, std::string>>();
  event->add_option("USER_ID", eventArgs->first, "User id")->required();
  event->add_option("EVENT_ID", eventArgs->second, "Event identifier, for example first_stream")->required();
  event->callback([&context, options, eventArgs] {
    context.action = [&context, options, eventArgs] {
      netlace::requestAndConstructSuccessOrThrow(vantry::SponsaAPICreateEventRequest(eventArgs->first, eventArgs->second, options->provider()));
      if (context.json) printJSONLine(boost::json::object{{"userID", eventArgs->first}, {"eventIdentifier", eventArgs->second}});
      printMessage("event \"" + eventArgs->second + "\" recorded for " + eventArgs->first);
      return 0;
    };
  });

  auto* signup = referral->add_subcommand("signup", "Report that a new user signed up through a referrer");
  auto signupArgs = std::make_shared<std::pair<std::string, std::string>>();
  signup->add_option("USER_ID", signupArgs->first, "The new user's id")->required();
  signup->add_option("REFERRER_ID", signupArgs->second, "The referrer's id")->required();
  signup->callback([&context, options, signupArgs] {
    context.action = [&context, options, signupArgs] {
      netlace::requestAndConstructSuccessOrThrow(vantry::SponsaAPIReferredSignupRequest(signupArgs->first, signupArgs->second, options->provider()));
      if (context.json) printJSONLine(boost::json::object{{"userID", signupArgs->first}, {"referrerID", signupArgs->second}});
      printMessage("sign-up of " + signupArgs->first + " through " + signupArgs->second + " recorded");
      return 0;
    };
  });

  auto* summary = referral->add_subcommand("summary", "A user's balance, total granted and events");
  auto user = std::make_shared<std::string>();
  summary->add_option("USER_ID", *user, "User id")->required();
  summary->callback([&context, options, user] {
    context.action = [&context, options, user] {
      printSummary(netlace::requestAndConstructSuccessOrThrow(vantry::SponsaAPIUserSummaryRequest(*user, options->provider())), context.json);
      return 0;
    };
  });
});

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
