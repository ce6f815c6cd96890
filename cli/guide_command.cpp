// vantry guide import SOURCE --db FILE [--channels a,b] [--retention-days N]: reads an XMLTV guide
// (a file, plain or gzip, or an http(s) address such as an account's xmltv.php) into a guide store.
// vantry guide now|grid|search|info --db FILE ...: reads the store back. With --json, programmes are
// objects with the keys of `vantry epg read --json` ("channel", "title", "description", "start",
// "stop", instants as seconds since 1970) plus "subTitle", "categories", "episodeNumbers" and "icon".
#include "cli/command.hpp"
#include "cli/iptv_command.hpp"
#include "netlace/session.hpp"
#include "vantry/guidestore/guide_import_request.hpp"
#include "vantry/guidestore/guide_store.hpp"
#include "vantry/guidestore/sqlite_database.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <iostream>

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

// Floors rather than truncates, so a fractional instant rounds down on both sides of 1970:
// 1700000000.9 gives 1700000000 and -0.5 gives -1.
std::int64_t seconds(vantry::Date date) { return static_cast<std::int64_t>(std::floor(vantry::timeIntervalSince1970(date))); }
// The inverse of seconds() for whole seconds, formatted by utcText; programmeLine and the text
// outputs cut pieces out of this text.
std::string utc(std::int64_t seconds) { return vantry::utcText(vantry::dateWithTimeIntervalSince1970(static_cast<double>(seconds))); }

// An absent value becomes JSON null instead of a missing key, so every object carries the same
// keys.
boost::json::value optionalText(const std::optional<std::string>& text) {
  return text ? boost::json::value(*text) : boost::json::value(nullptr);
}

// Start and stop are copied as the whole seconds the store holds. Episode numbers become
// {"system","value"} objects in their stored order, and an empty list stays an empty array.
boost::json::object programmeJSON(const vantry::GuideProgramme& p) {
  boost::json::object o;
  o["channel"] = p.channel;
  o["title"] = p.title;
  o["description"] = optionalText(p.description);
  o["start"] = p.start;
  o["stop"] = p.stop;
  o["subTitle"] = optionalText(p.subTitle);
  boost::json::array categories;
  for (const auto& c : p.categories) categories.emplace_back(c);
  o["categories"] = std::move(categories);
  boost::json::array numbers;
  for (const auto& n : p.episodeNumbers) numbers.emplace_back(boost::json::object{{"system", n.system}, {"value", n.value}});
  o["episodeNumbers"] = std::move(numbers);
  o["icon"] = optionalText(p.icon);
  return o;
}

// The channel id goes under "channel", the same key that programme objects use; grid() adds a
// "programmes" array to this object.
boost::json::object channelJSON(const vantry::IPTVGuideChannel& c) {
  boost::json::array names;
  for (const auto& n : c.displayNames) names.emplace_back(n);
  return {{"channel", c.id}, {"displayNames", std::move(names)}, {"icon", optionalText(c.icon)}};
}

std::string programmeLine(const vantry::GuideProgramme& p) {
  // Takes the first 16 characters of the start text and characters 11 to 15 of the stop text. With
  // an ISO 8601 form such as 2024-03-31T20:00:00Z and a stop at 21:30, this gives
  // 2024-03-31T20:00-21:30, leaving out the stop's date.
  std::string line = utc(p.start).substr(0, 16) + "-" + utc(p.stop).substr(11, 5) + "  " + p.channel + "  " + p.title;
  if (p.subTitle) line += " - " + *p.subTitle;
  return line;
}

bool isAddress(const std::string& source) { return source.rfind("http://", 0) == 0 || source.rfind("https://", 0) == 0; }

// One set of fields for every guide subcommand; each subcommand binds only the options it uses,
// and the rest keep these defaults.
struct Options {
  std::string db;
  std::vector<std::string> channels;
  std::string at, from;
  double hours = 3;
  std::int64_t offset = 0, limit = 50;
  std::int64_t retentionDays = 7;
  std::string source, text;
  bool upcoming = false;
};

vantry::GuideStore::Options storeOptions(const Options& o) {
  // Rejected before the store is opened; 7 days becomes 604800 seconds, and 0 stays 0, which the
  // message calls keep everything.
  if (o.retentionDays < 0) throw UsageError("--retention-days must be 0 (keep everything) or more");
  vantry::GuideStore::Options options;
  options.retentionSeconds = o.retentionDays * 86400;
  return options;
}

int importGuide(const Options& o, bool json) {
  // The store opens outside the try, so a store error reaches guarded() rather than the decoding
  // handler below.
  vantry::GuideStore store(o.db, storeOptions(o));
  std::shared_ptr<const vantry::IPTVGuideChannelSet> channels;
  // Without --channels the set stays null and the import is given no filter.
  if (!o.channels.empty()) channels = std::make_shared<const vantry::IPTVGuideChannelSet>(o.channels.begin(), o.channels.end());
  const auto started = Clock::now();
  vantry::GuideImportSummary summary;
  std::uint64_t bytes = 0;
  try {
    vantry::GuideImport import(store, channels);
    if (isAddress(o.source)) {
      // An address is downloaded through GuideImportRequest, whose result is the byte count; a
      // file path is read into the import's sink, which counts the bytes itself.
      bytes = netlace::requestAndConstructSuccessOrThrow(vantry::GuideImportRequest(o.source, import));
    } else {
      vantry::readXMLTVFile(o.source, import.sink());
      bytes = import.sink().bytesReceived();
    }
    // Committing only after the whole source has been read is what lets a decoding error, caught
    // below, leave the earlier guide in the store, as its message says.
    summary = import.commit();
  } catch (const vantry::EPGDecodingError& e) {
    std::cerr << "vantry: the guide does not read, the store keeps its previous guide: " << e.what();
    if (!e.codingPath().empty()) std::cerr << " (at " << e.codingPath() << ")";
    std::cerr << "\n";
    return 1;
  }
  // The elapsed time covers reading or downloading and the commit, measured from the instant taken
  // before the import began.
  const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  // Read after the commit, so fileBytes and the programme count describe the store as it now is.
  const auto info = store.info();
  if (json) {
    printJSONLine(boost::json::object{{"channels", summary.channels},     {"programmes", summary.programmes},
                                      {"replaced", summary.replaced},     {"expired", summary.expired},
                                      {"skipped", summary.skipped},       {"vacuumed", summary.vacuumed},
                                      {"bytes", bytes},                   {"seconds", elapsed},
                                      {"fileBytes", info.fileBytes}});
    return 0;
  }
  // MB here is bytes divided by 10^6: 12345678 bytes prints as 12.3 MB.
  std::cout << fmt::format("imported {} programmes of {} channels ({:.1f} MB read in {:.2f} s)\n", summary.programmes,
                           summary.channels, static_cast<double>(bytes) / 1e6, elapsed)
            << fmt::format("replaced {} earlier programmes, dropped {} older than the retention window", summary.replaced,
                           summary.expired);
  // Shown only when nonzero, continuing the same line before its newline.
  if (summary.skipped) std::cout << fmt::format(", skipped {} of other channels", summary.skipped);
  std::cout << fmt::format("\nstore: {} programmes, {:.1f} MB{}\n", info.programmeCount,
                           static_cast<double>(info.fileBytes) / 1e6, summary.vacuumed ? " (compacted)" : "");
  return 0;
}

std::int64_t instantOption(const std::string& text, const char* option) {
  // An empty option means the present instant; any other text must parse as ISO 8601, or
  // parseInstant throws a UsageError naming the option.
  if (text.empty()) return seconds(vantry::now());
  return seconds(parseInstant(text, option));
}

int nowAndNext(const Options& o, bool json) {
  vantry::GuideStore store(o.db);
  const auto at = instantOption(o.at, "--at");
  // The --channels list is passed on as given, an empty one included.
  auto answers = store.nowAndNext(o.channels, at);
  if (!json) std::cout << "at " << utc(at) << " (times in UTC)\n";
  for (const auto& a : answers) {
    if (json) {
      printJSONLine(boost::json::object{{"channel", a.channel},
                                        {"now", a.now ? boost::json::value(programmeJSON(*a.now)) : nullptr},
                                        {"next", a.next ? boost::json::value(programmeJSON(*a.next)) : nullptr}});
      continue;
    }
    // The text form keeps only hours and minutes (characters 11 to 15 of the UTC text), with
    // (nothing) standing for an absent programme.
    std::string now = a.now ? utc(a.now->start).substr(11, 5) + "-" + utc(a.now->stop).substr(11, 5) + "  " + a.now->title : "(nothing)";
    std::string next = a.next ? utc(a.next->start).substr(11, 5) + "  " + a.next->title : "(nothing)";
    std::cout << fmt::format("{:<24}  now {:<44}  next {}\n", a.channel, now, next);
  }
  return 0;
}

int grid(const Options& o, bool json) {
  // All checks run before the store is opened, so a usage error never touches the file.
  if (o.from.empty()) throw UsageError("--from is required");
  // 744 is 24 times 31 hours; the negated form also rejects NaN, for which both comparisons are
  // false.
  if (!(o.hours > 0 && o.hours <= 24 * 31)) throw UsageError("--hours must be more than 0 and at most 744");
  if (o.limit < 1 || o.offset < 0) throw UsageError("--limit must be at least 1 and --offset at least 0");
  vantry::GuideStore store(o.db);
  const auto from = instantOption(o.from, "--from");
  // The window's length is rounded to whole seconds: --hours 1.5 adds 5400, and 0.0001 adds 0.
  const auto to = from + static_cast<std::int64_t>(std::llround(o.hours * 3600));
  auto grid = store.grid(from, to, o.offset, o.limit);
  for (const auto& row : grid.rows) {
    if (json) {
      auto line = channelJSON(row.channel);
      boost::json::array programmes;
      for (const auto& p : row.programmes) programmes.emplace_back(programmeJSON(p));
      line["programmes"] = std::move(programmes);
      printJSONLine(line);
      continue;
    }
    std::cout << row.channel.id;
    if (!row.channel.displayNames.empty()) std::cout << "  (" << row.channel.displayNames.front() << ")";
    std::cout << "\n";
    for (const auto& p : row.programmes) std::cout << "  " << programmeLine(p) << "\n";
  }
  // The range is 1-based: --offset 50 with 20 rows prints channels 51-70; with no rows the first
  // number is 0 and the second is the offset.
  if (!json)
    std::cout << fmt::format("channels {}-{} of {}\n", grid.rows.empty() ? 0 : o.offset + 1,
                             o.offset + static_cast<std::int64_t>(grid.rows.size()), grid.channelCount);
  return 0;
}

int search(const Options& o, bool json) {
  vantry::GuideStore store(o.db);
  // Without --upcoming the lower bound is the smallest int64, so no programme is excluded by time.
  const auto after = o.upcoming ? seconds(vantry::now()) : std::numeric_limits<std::int64_t>::min();
  // A --limit of 0 or below is raised to 1 rather than rejected, unlike in grid().
  auto hits = store.search(o.text, after, static_cast<std::size_t>(std::max<std::int64_t>(o.limit, 1)));
  for (const auto& p : hits) {
    if (json) {
      printJSONLine(programmeJSON(p));
    } else {
      std::cout << programmeLine(p) << "\n";
    }
  }
  if (!json) std::cout << hits.size() << " programmes\n";
  return 0;
}

int info(const Options& o, bool json) {
  vantry::GuideStore store(o.db);
  auto i = store.info();
  // Absent instants become JSON null here and the word none in the text form.
  auto optionalInstant = [&](const std::optional<std::int64_t>& v) { return v ? boost::json::value(*v) : nullptr; };
  if (json) {
    printJSONLine(boost::json::object{{"schemaVersion", i.schemaVersion}, {"fileBytes", i.fileBytes},
                                      {"channels", i.channelCount},       {"programmes", i.programmeCount},
                                      {"firstStart", optionalInstant(i.firstStart)},
                                      {"lastStop", optionalInstant(i.lastStop)},
                                      {"lastImport", optionalInstant(i.lastImport)}});
    return 0;
  }
  auto text = [&](const std::optional<std::int64_t>& v) { return v ? utc(*v) : std::string("none"); };
  std::cout << "schema:      " << i.schemaVersion << "\n"
            << fmt::format("file:        {:.1f} MB\n", static_cast<double>(i.fileBytes) / 1e6)
            << "channels:    " << i.channelCount << "\n"
            << "programmes:  " << i.programmeCount << "\n"
            << "first:       " << text(i.firstStart) << "\n"
            << "last:        " << text(i.lastStop) << "\n"
            << "last import: " << text(i.lastImport) << "\n";
  return 0;
}

void addDatabase(CLI::App* command, Options& o) {
  command->add_option("--db", o.db, "The guide store file (created when missing)")->required();
}
void addChannels(CLI::App* command, Options& o) {
  // CLI11 splits the value at commas, so --channels a,b yields two ids.
  command->add_option("--channels", o.channels, "Only these channels (guide identifiers, comma-separated)")->delimiter(',');
}

// Store errors (a file that is not a guide store, a locked or full disk) are input failures.
int guarded(int (*action)(const Options&, bool), const Options& o, bool json) {
  try {
    return action(o, json);
  } catch (const vantry::GuideStoreError& e) {
    std::cerr << "vantry: " << e.what() << "\n";
    return 1;
  }
}

// Each subcommand reads its own Options; `run` is one of the functions above.
void whenChosenGuarded(CLI::App* command, Context& context, std::shared_ptr<Options> o, int (*run)(const Options&, bool)) {
  // The callback keeps the options alive through the shared pointer and reads context by
  // reference, so context must outlive the command's run. json is read when the callback runs,
  // after parsing.
  whenChosen(command, context, [&context, o, run] { return guarded(run, *o, context.json); });
}

void installImport(CLI::App* import, Context& context) {
  // The options live in a shared pointer because CLI11 writes into them during parsing and the
  // callback reads them afterwards; capture_default_str lets help show defaults such as 7 days.
  auto o = std::make_shared<Options>();
  import->add_option("SOURCE", o->source, "A guide file or an http(s) address")->required();
  addDatabase(import, *o);
  addChannels(import, *o);
  import->add_option("--retention-days", o->retentionDays, "Drop programmes that ended longer ago (0 keeps all)")->capture_default_str();
  whenChosenGuarded(import, context, o, importGuide);
}

void installNow(CLI::App* now, Context& context) {
  auto o = std::make_shared<Options>();
  addDatabase(now, *o);
  addChannels(now, *o);
  now->add_option("--at", o->at, "Another instant than the present, ISO 8601 with its zone");
  whenChosenGuarded(now, context, o, nowAndNext);
}

void installGrid(CLI::App* gridCommand, Context& context) {
  auto o = std::make_shared<Options>();
  addDatabase(gridCommand, *o);
  gridCommand->add_option("--from", o->from, "Start of the window, ISO 8601 with its zone")->required();
  gridCommand->add_option("--hours", o->hours, "Length of the window in hours")->capture_default_str();
  gridCommand->add_option("--offset", o->offset, "First channel of the page (0-based, channels by id)")->capture_default_str();
  gridCommand->add_option("--limit", o->limit, "Channels per page")->capture_default_str();
  whenChosenGuarded(gridCommand, context, o, grid);
}

void installSearch(CLI::App* searchCommand, Context& context) {
  auto o = std::make_shared<Options>();
  addDatabase(searchCommand, *o);
  searchCommand->add_option("TEXT", o->text, "Words of the title; case and accents do not matter")->required();
  searchCommand->add_flag("--upcoming", o->upcoming, "Only programmes that have not ended");
  searchCommand->add_option("--limit", o->limit, "At most this many")->capture_default_str();
  whenChosenGuarded(searchCommand, context, o, search);
}

void installInfo(CLI::App* infoCommand, Context& context) {
  auto o = std::make_shared<Options>();
  addDatabase(infoCommand, *o);
  whenChosenGuarded(infoCommand, context, o, info);
}

void installGuide(CLI::App& app, Context& context) {
  auto* guide = app.add_subcommand("guide", "A programme guide kept in a local SQLite store");
  // Exactly one of the subcommands below must be given after guide.
  guide->require_subcommand(1);
  installImport(guide->add_subcommand("import", "Read an XMLTV guide (file, gzip file or http(s) address) into the store"), context);
  installNow(guide->add_subcommand("now", "What is on now and next on each channel"), context);
  installGrid(guide->add_subcommand("grid", "Channels by time: the programmes of a window, a page of channels"), context);
  installSearch(guide->add_subcommand("search", "Programmes whose title holds these words (or their starts)"), context);
  installInfo(guide->add_subcommand("info", "The store's schema, size, contents and last import"), context);
}

// The result is kept only so that registration runs during static initialization; 45 is passed
// through as given.
const bool registered = registerCommand(45, installGuide);

}  // namespace
}  // namespace cli
