/*
 * Checks that installCommands lists commands by order and then by name, whatever order they were
 * registered in, both in the subcommand list and in the help text. It checks that a command that
 * has been removed and added back still parses its option and runs, and that two commands with one
 * name are refused. It also checks which source requiredSetting takes its value from and what its
 * error message says.
 */
#include "cli/command.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

// A command that only records that it ran, with one option to show it still parses.
cli::Installer command(const std::string& name, int* ranWith = nullptr) {
  // The --value target lives in a shared_ptr, so it outlives the installer call. The action
  // returns 7, a status the tests can recognise.
  return [name, ranWith](CLI::App& app, cli::Context& context) {
    auto* cmd = app.add_subcommand(name, "the " + name + " command");
    auto value = std::make_shared<int>(0);
    cmd->add_option("--value", *value, "a number");
    cli::whenChosen(cmd, context, [value, ranWith] {
      if (ranWith) *ranWith = *value;
      return 7;
    });
  };
}

std::vector<std::string> listed(const CLI::App& app) {
  std::vector<std::string> names;
  for (const auto* sub : app.get_subcommands(std::function<bool(const CLI::App*)>())) names.push_back(sub->get_name());
  return names;
}

TEST(CommandOrder, EqualOrdersAreListedByNameWhateverTheRegistrationOrder) {
  // sandbox has order 10. channel-name, epg and putio share 40 and are listed alphabetically,
  // guide and m3u share 45, and cache comes last at 95.
  const std::vector<std::string> expected = {"sandbox", "channel-name", "epg", "putio", "guide", "m3u", "cache"};
  // Both lists are shuffled in different ways, yet each must give the same expected order.
  const std::vector<std::vector<std::pair<int, std::string>>> registrations = {
      {{40, "putio"}, {95, "cache"}, {45, "m3u"}, {40, "epg"}, {10, "sandbox"}, {45, "guide"}, {40, "channel-name"}},
      {{40, "channel-name"}, {45, "guide"}, {10, "sandbox"}, {40, "epg"}, {45, "m3u"}, {95, "cache"}, {40, "putio"}},
  };
  for (const auto& registration : registrations) {
    CLI::App app;
    cli::Context context;
    std::vector<std::pair<int, cli::Installer>> installers;
    for (const auto& [order, name] : registration) installers.emplace_back(order, command(name));
    cli::installCommands(app, context, installers);
    EXPECT_EQ(listed(app), expected);
    // The help shows them in the same order.
    const std::string help = app.help();
    std::size_t at = 0;
    for (const auto& name : expected) {
      // Each name is searched for starting where the previous one was found, with two spaces
      // before it. That matches the help's command column, not the " epg " inside "the epg
      // command".
      const auto found = help.find("  " + name + " ", at);
      ASSERT_NE(found, std::string::npos) << name << " missing or out of order in:\n" << help;
      at = found;
    }
  }
}

TEST(CommandOrder, ARelistedCommandStillParsesAndRuns) {
  CLI::App app;
  app.require_subcommand(1);
  cli::Context context;
  int ranWith = 0;
  cli::installCommands(app, context, {{40, command("putio")}, {40, command("epg", &ranWith)}, {10, command("sandbox")}});
  const char* argv[] = {"vantry", "epg", "--value", "42"};
  // Parsing only runs the callback that whenChosen set up, which stores the action. The command
  // itself runs only when context.action() is called.
  app.parse(4, const_cast<char**>(argv));
  ASSERT_TRUE(context.action);
  EXPECT_EQ(context.action(), 7);
  EXPECT_EQ(ranWith, 42);
}

TEST(CommandOrder, TwoCommandsOfOneNameAreRefused) {
  CLI::App app;
  cli::Context context;
  // The second add_subcommand for "epg" throws during installation, before any reordering happens.
  EXPECT_THROW(cli::installCommands(app, context, {{40, command("epg")}, {50, command("epg")}}), CLI::OptionAlreadyAdded);
}

// Sets (or unsets, for nullopt) a variable for the test's length.
class ScopedVariable {
 public:
  // The earlier value is saved so the destructor can put it back, or unset the variable if it was
  // unset before.
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(RequiredSetting, TheOptionThenTheCurrentVariableThenTheFormerOne) {
  struct Case {
    std::string option;
    std::optional<std::string> current, former;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"from-option", "from-current", "from-former", "from-option"},
      {"", "from-current", "from-former", "from-current"},
      {"", std::nullopt, "from-former", "from-former"},
      {"", "", "from-former", "from-former"},  // an empty variable counts as unset
  };
  for (const auto& c : cases) {
    // Both variables are set again on each loop pass and restored when the pass ends.
    ScopedVariable current("VANTRY_CLI_TEST_SETTING", c.current);
    ScopedVariable former("CLI_TEST_FORMER_SETTING", c.former);
    EXPECT_EQ(cli::requiredSetting(c.option, "--setting", "VANTRY_CLI_TEST_SETTING", "CLI_TEST_FORMER_SETTING"), c.expected);
  }
}

TEST(RequiredSetting, MissingEverywhereNamesTheOptionAndTheCurrentVariable) {
  ScopedVariable current("VANTRY_CLI_TEST_SETTING", std::nullopt);
  ScopedVariable former("CLI_TEST_FORMER_SETTING", std::nullopt);
  try {
    cli::requiredSetting("", "--setting", "VANTRY_CLI_TEST_SETTING", "CLI_TEST_FORMER_SETTING");
    FAIL() << "no error";
  } catch (const cli::UsageError& e) {
    // Only the current variable's name appears in the error, even though the former name is also
    // checked.
    EXPECT_STREQ(e.what(), "missing --setting (or the environment variable VANTRY_CLI_TEST_SETTING)");
  }
}

}  // namespace
