// vantry m3u read SOURCE [--group G] [--json]: the entries of an Extended M3U playlist, a file (plain
// or gzip) or an http(s) address, printed while it is read. With --json one object per entry: "name",
// "cleanName", "quality", "tokens", "tvgId", "tvgName", "tvgLogo", "group", "url", "duration",
// "catchup", "catchupDays", "catchupSource", "options", "attributes" (absent values are null).
// vantry m3u info SOURCE: "entries", "groups" (how many) and "guides" (the header's guide addresses).
// vantry m3u now SOURCE [--guide ADDRESS_OR_FILE]... [--at ISO8601]: now and next on each entry that
// a guide matches (the header's guides unless --guide is given).
// vantry m3u catchup SOURCE --channel TVG_ID_OR_NAME --start ISO8601 --minutes N: the catch-up address.
// Credentials in addresses print masked unless --show-credentials asks.
#include "cli/command.hpp"
#include "cli/demo.hpp"
#include "cli/iptv_command.hpp"
#include "cli/json_writer.hpp"
#include "netlace/errors.hpp"
#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "vantry/iptv/epg_programme.hpp"
#include "vantry/m3u/catchup.hpp"
#include "vantry/m3u/guide.hpp"
#include "vantry/m3u/playlist_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>

namespace cli {
namespace {

using namespace std::string_view_literals;

bool isAddress(const std::string& source) {
  return source.rfind("http://", 0) == 0 || source.rfind("https://", 0) == 0;
}

// How a source is named in messages: an address redacted (a panel's address holds the login).
std::string sourceName(const std::string& source) { return isAddress(source) ? netlace::redactedURL(source) : source; }

// Reads the playlist, handing each entry over as it is read; returns the header.
vantry::M3UPlaylistHeader readPlaylist(const std::string& source, const vantry::M3UPlaylistReader::EntryHandler& handler) {
  // A read error is rethrown with the source's name in front, with addresses redacted. Other
  // exceptions pass through unchanged.
  try {
    if (isAddress(source)) {
      // The request hands entries to the handler as they arrive; only the header is kept from its
      // result.
      return netlace::requestAndConstructSuccessOrThrow(vantry::M3UPlaylistRequest(source, handler)).header;
    }
    // The reader passes each entry to the handler while readM3UFile feeds it, and its header is
    // read once the whole file is done.
    vantry::M3UPlaylistReader reader(handler);
    vantry::readM3UFile(source, reader);
    return reader.header();
  } catch (const vantry::M3UReadError& e) {
    throw std::runtime_error(sourceName(source) + ": " + e.what());
  }
}

// Keeps every entry in memory, for the now and catchup commands, which need the full list. read
// and info stream through readPlaylist instead.
vantry::M3UPlaylist readWhole(const std::string& source) {
  vantry::M3UPlaylist playlist;
  playlist.header = readPlaylist(source, [&](vantry::M3UEntry&& e) { playlist.entries.push_back(std::move(e)); });
  return playlist;
}

// ---- read ----------------------------------------------------------------------------------------

// Whether a text is shown masked: an address-like text, unless credentials are asked for.
bool masksText(std::string_view text, bool showCredentials) {
  // Any text containing "://" counts as address-like, not only http ones, so option and attribute
  // values that look like rtmp or udp addresses are masked too.
  return !showCredentials && text.find("://") != std::string_view::npos;
}

// What is printed of an address-like text: masked unless asked, and only when it is an address.
std::string shownText(std::string_view text, bool showCredentials) {
  // Copies the text when it is left unmasked.
  return masksText(text, showCredentials) ? vantry::maskedM3UAddress(text) : std::string(text);
}

// The text as a JSON string, masked as shownText() would, without a copy of its own.
void appendShown(std::string& out, std::string_view text, bool showCredentials) {
  // Unmasked text is written straight into out. Masked text goes through one buffer per thread,
  // cleared each time, so after its first growth it needs no new allocation per value.
  if (!masksText(text, showCredentials)) return appendJSONString(out, text);
  thread_local std::string masked;
  masked.clear();
  vantry::appendMaskedM3UAddress(masked, text);
  appendJSONString(out, masked);
}

// One entry as one JSON object, written straight from the entry (a large playlist prints hundreds
// of thousands of them). `url` is the address line as it is to be shown (masked or not).
void appendEntryJSON(std::string& out, const vantry::M3UEntry& e, std::string_view url, bool showCredentials) {
  // Fields are written in a fixed order, each one straight into out. Absent optional fields become
  // null, and the tokens, options and attributes are always present, even when empty.
  const auto& info = e.channel().parsedInfo();
  out += "{\"name\":"sv;
  appendJSONString(out, e.title);
  out += ",\"cleanName\":"sv;
  appendJSONString(out, info.cleanName);
  out += ",\"quality\":"sv;
  // null when no quality was parsed from the name.
  if (info.quality) appendJSONString(out, vantry::rawValue(*info.quality));
  else out += "null"sv;
  out += ",\"tokens\":["sv;
  // A comma goes before every token after the first; no tokens gives [].
  for (std::size_t i = 0; i < info.tokens.size(); ++i) {
    if (i) out += ',';
    appendJSONString(out, info.tokens[i]);
  }
  out += "],\"tvgId\":"sv;
  appendJSONOptionalString(out, e.tvgId);
  out += ",\"tvgName\":"sv;
  appendJSONOptionalString(out, e.tvgName);
  out += ",\"tvgLogo\":"sv;
  appendJSONOptionalString(out, e.tvgLogo);
  out += ",\"group\":"sv;
  appendJSONOptionalString(out, e.group);
  out += ",\"url\":"sv;
  appendJSONString(out, url);
  out += ",\"duration\":"sv;
  // duration is a number, while catchupDays is written as an integer.
  if (e.duration) appendJSONNumber(out, *e.duration);
  else out += "null"sv;
  out += ",\"catchup\":"sv;
  appendJSONOptionalString(out, e.catchup);
  out += ",\"catchupDays\":"sv;
  if (e.catchupDays) appendJSONInteger(out, *e.catchupDays);
  else out += "null"sv;
  out += ",\"catchupSource\":"sv;
  // catchup-source is masked like any address-like text, because it can hold the same login as the
  // address.
  if (e.catchupSource) appendShown(out, *e.catchupSource, showCredentials);
  else out += "null"sv;
  out += ",\"options\":{"sv;
  // Later lines of one key win, as players read them.
  bool first = true;
  // For each option, a scan of the later ones decides whether it is skipped, so the last value of
  // a repeated key wins. Options (a,1), (b,2), (a,3) give {"b":"2","a":"3"}.
  for (std::size_t i = 0; i < e.options.size(); ++i) {
    const auto& [key, value] = e.options[i];
    bool later = false;
    for (std::size_t j = i + 1; j < e.options.size() && !later; ++j) later = e.options[j].first == key;
    if (later) continue;
    if (!first) out += ',';
    first = false;
    appendJSONString(out, key);
    out += ':';
    appendShown(out, value, showCredentials);
  }
  out += "},\"attributes\":{"sv;
  first = true;
  // Attributes are the reverse: an attribute is dropped when an earlier one has the same key, so
  // (x,1), (x,2) give {"x":"1"}.
  for (std::size_t i = 0; i < e.attributes.size(); ++i) {
    const auto& a = e.attributes[i];
    bool earlier = false;  // the first of a repeated key counts, as for the fields
    for (std::size_t j = 0; j < i && !earlier; ++j) earlier = e.attributes[j].key == a.key;
    if (earlier) continue;
    if (!first) out += ',';
    first = false;
    appendJSONString(out, a.key);
    out += ':';
    appendShown(out, a.value, showCredentials);
  }
  out += "}}"sv;
}

// groupGiven tells --group "" apart from no --group. An empty group keeps only entries whose group
// is empty or missing.
struct ReadOptions {
  std::string source;
  std::string group;
  bool groupGiven = false;
  bool showCredentials = false;
};

// Prints the entries while the playlist is read: lines gather in one large buffer written in big
// pieces, never flushed per entry.
int runRead(const ReadOptions& o, bool json) {
  // out is the LineOutput's own buffer, and endLine() closes each entry's line in it.
  LineOutput output;
  std::string& out = output.buffer();
  // Reused for every entry. url may point into it, so it must not change until the line has been
  // written.
  std::string maskedURL;
  std::size_t shown = 0, masked = 0;
  readPlaylist(o.source, [&](vantry::M3UEntry&& e) {
    // Entries filtered out are counted neither as shown nor as masked.
    if (o.groupGiven && e.group.value_or("") != o.group) return;
    ++shown;
    std::string_view url = e.url;
    if (masksText(url, o.showCredentials)) {
      maskedURL.clear();
      vantry::appendMaskedM3UAddress(maskedURL, url);
      // Counted only when masking changed the address, so an address holding no credentials is not
      // counted.
      if (maskedURL != url) ++masked;
      url = maskedURL;
    }
    if (json) {
      appendEntryJSON(out, e, url, o.showCredentials);
    } else {
      const auto quality = e.channel().quality();
      // A missing group and a missing quality each print as "-".
      fmt::format_to(std::back_inserter(out), "{:<24}  {:<5}  {:<32}  {}", e.group.value_or("-"),
                     quality ? vantry::rawValue(*quality) : std::string_view("-"), e.channel().name(), url);
    }
    output.endLine();
  });
  // Writes whatever is still buffered once the whole playlist has been read.
  output.flush();
  // The count goes to stderr, so stdout holds only entry lines.
  if (!json) std::cerr << shown << " entries\n";
  if (masked) std::cerr << "(credentials in " << masked << " address(es) masked; --show-credentials prints them)\n";
  return 0;
}

void installRead(CLI::App& m3u, Context& context) {
  auto* read = m3u.add_subcommand("read", "The entries of a playlist (a file, plain or gzip, or an http(s) address)");
  auto o = std::make_shared<ReadOptions>();
  read->add_option("SOURCE", o->source, "The playlist file or address")->required();
  // A function option rather than a bound string, so that groupGiven is set even when the group
  // given is empty.
  read->add_option_function<std::string>("--group", [o](const std::string& g) { o->group = g, o->groupGiven = true; },
                                         "Only the entries of this group");
  read->add_flag("--show-credentials", o->showCredentials, "Print credentials in addresses");
  // The parse callback only stores the action; context.action runs it later, after parsing.
  // context is captured by reference.
  read->callback([&context, o] { context.action = [&context, o] { return runRead(*o, context.json); }; });
}

// ---- info ----------------------------------------------------------------------------------------

int runInfo(const std::string& source, bool showCredentials, bool json) {
  // Groups are counted distinctly by name. Entries without a group add none, while an empty group
  // name counts as one.
  std::size_t entries = 0;
  std::set<std::string> groups;
  auto header = readPlaylist(source, [&](vantry::M3UEntry&& e) {
    ++entries;
    if (e.group) groups.insert(*e.group);
  });
  boost::json::array guides;
  // Guide addresses are masked unless --show-credentials is given, in both modes.
  for (const auto& g : header.guideAddresses) guides.emplace_back(shownText(g, showCredentials));
  if (json) {
    printJSONLine(boost::json::object{{"entries", entries}, {"groups", groups.size()}, {"guides", guides}});
    return 0;
  }
  std::cout << "entries: " << entries << "\ngroups:  " << groups.size() << "\nguides:  " << guides.size() << "\n";
  for (const auto& g : guides) std::cout << "  " << g.as_string().c_str() << "\n";
  return 0;
}

void installInfo(CLI::App& m3u, Context& context) {
  auto* info = m3u.add_subcommand("info", "How many entries and groups, and the guide addresses");
  auto o = std::make_shared<ReadOptions>();
  info->add_option("SOURCE", o->source, "The playlist file or address")->required();
  info->add_flag("--show-credentials", o->showCredentials, "Print credentials in addresses");
  info->callback([&context, o] { context.action = [&context, o] { return runInfo(o->source, o->showCredentials, context.json); }; });
}

// ---- now and next --------------------------------------------------------------------------------

boost::json::value instant(vantry::Date date) {
  // A whole number of seconds below 9e15 in size, which is under 2^53 where every integer is still
  // exact in a double, becomes an integer. Anything else stays a double. For example, 1700000000.0
  // gives 1700000000 and 1700000000.5 stays fractional.
  double seconds = vantry::timeIntervalSince1970(date);
  if (std::trunc(seconds) == seconds && std::fabs(seconds) < 9e15) return static_cast<std::int64_t>(seconds);
  return seconds;
}

boost::json::value programmeSummary(const std::optional<vantry::IPTVLiveStreamChannelEPGProgramme>& p) {
  // A missing programme becomes null.
  if (!p) return nullptr;
  return boost::json::object{{"title", p->title}, {"start", instant(p->startDate)}, {"stop", instant(p->stopDate)}};
}

// Reads every guide; one that fails is reported (address redacted) and the others still count.
vantry::M3UGuide readGuides(const std::vector<std::string>& addresses, std::shared_ptr<const vantry::M3UGuideMatcher> matcher,
                            std::size_t& failed) {
  // All guides share one matcher and one wanted-channel set. Each guide read adds to guides, and
  // one that throws only increments failed.
  std::vector<vantry::M3UGuideData> guides;
  auto wanted = std::make_shared<vantry::IPTVGuideChannelSet>();
  for (const auto& address : addresses) {
    try {
      if (isAddress(address)) {
        guides.push_back(netlace::requestAndConstructSuccessOrThrow(vantry::M3UGuideRequest(address, matcher, wanted)));
      } else {
        vantry::M3UGuideReader reader(matcher, wanted);
        vantry::readM3UGuideFile(address, reader);
        guides.push_back(reader.takeResult());
      }
    } catch (const std::exception& e) {
      ++failed;
      std::cerr << "vantry: the guide " << sourceName(address) << " could not be read: " << e.what() << "\n";
    }
  }
  return vantry::M3UGuide(std::move(guides));
}

// Characters 11 to 15 of utcText(); for a text shaped like 2024-03-31T20:00:00Z that is 20:00.
std::string clockText(vantry::Date date) { return vantry::utcText(date).substr(11, 5); }

struct NowOptions {
  std::string source;
  std::vector<std::string> guides;
  std::string at;
  std::string group;
};

int runNow(const NowOptions& o, bool json) {
  // An empty --at means the present moment.
  const vantry::Date at = o.at.empty() ? vantry::now() : parseInstant(o.at, "--at");
  auto playlist = readWhole(o.source);
  // --guide replaces the header's guides entirely instead of adding to them.
  const auto& addresses = o.guides.empty() ? playlist.header.guideAddresses : o.guides;
  if (addresses.empty())
    throw UsageError("the playlist names no guide (url-tvg or x-tvg-url); give one with --guide");
  // The matcher is built from every entry, whatever --group says; the group only filters what is
  // printed.
  auto matcher = std::make_shared<vantry::M3UGuideMatcher>(playlist.entries);
  std::size_t failed = 0;
  auto guide = readGuides(addresses, matcher, failed);
  // When every guide failed, the command exits 1 before printing anything. When only some failed,
  // the output is printed but the exit code is still 1.
  if (failed == addresses.size()) return 1;
  std::size_t matched = 0;
  if (!json) std::cout << "at " << vantry::utcText(at) << " (times in UTC)\n";
  for (const auto& e : playlist.entries) {
    // The same group test as read uses: an empty --group here means no filter.
    if (!o.group.empty() && e.group.value_or("") != o.group) continue;
    auto answer = guide.nowAndNext(e, at);
    if (!answer.match) continue;
    ++matched;
    if (json) {
      printJSONLine(boost::json::object{{"name", e.title}, {"tvgId", e.tvgId ? boost::json::value(*e.tvgId) : nullptr},
                                        {"guideChannel", answer.match->channel},
                                        {"matchedBy", vantry::rawValue(answer.match->by)},
                                        {"now", programmeSummary(answer.now)}, {"next", programmeSummary(answer.next)}});
      continue;
    }
    // The now column shows start-stop and the title, and the next column shows the start and
    // title; each prints "(nothing)" when absent.
    const std::string now = answer.now ? clockText(answer.now->startDate) + "-" + clockText(answer.now->stopDate) + "  " + answer.now->title
                                       : "(nothing)";
    const std::string next = answer.next ? clockText(answer.next->startDate) + "  " + answer.next->title : "(nothing)";
    std::cout << fmt::format("{:<28}  {:<14}  now {:<36}  next {}\n", e.channel().name(), answer.match->channel, now, next);
  }
  // The summary counts matched entries against all entries, including those the group filter hid.
  if (!json)
    std::cout << fmt::format("{} of {} entries matched a guide ({} programmes kept)\n", matched, playlist.entries.size(),
                             guide.programmeCount());
  return failed ? 1 : 0;
}

void installNow(CLI::App& m3u, Context& context) {
  auto* now = m3u.add_subcommand("now", "What is on now and next on each entry a guide matches");
  auto o = std::make_shared<NowOptions>();
  now->add_option("SOURCE", o->source, "The playlist file or address")->required();
  now->add_option("--guide", o->guides, "A guide address or file instead of the playlist's (repeatable)");
  now->add_option("--at", o->at, "Another instant than the present, ISO 8601 with its zone");
  now->add_option("--group", o->group, "Only the entries of this group");
  now->callback([&context, o] { context.action = [&context, o] { return runNow(*o, context.json); }; });
}

// ---- catch-up ------------------------------------------------------------------------------------

const vantry::M3UEntry& findEntry(const std::vector<vantry::M3UEntry>& entries, const std::string& wanted) {
  // Lowercases byte by byte with std::tolower, so only single-byte letters change.
  auto lower = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string w = lower(wanted);
  // Each test scans every entry before the next test is tried, so a stronger kind of match wins
  // over position. An exact tvg-id on the fifth entry beats the second entry's title matching
  // without regard to case.
  const std::vector<std::function<bool(const vantry::M3UEntry&)>> tests = {
      [&](const auto& e) { return e.tvgId && *e.tvgId == wanted; },
      [&](const auto& e) { return e.tvgId && lower(*e.tvgId) == w; },
      [&](const auto& e) { return e.tvgName && lower(*e.tvgName) == w; },
      [&](const auto& e) { return lower(e.title) == w; },
      [&](const auto& e) { return lower(e.channel().name()) == w; },
  };
  for (const auto& test : tests) {
    auto it = std::find_if(entries.begin(), entries.end(), test);
    if (it != entries.end()) return *it;
  }
  // Thrown only when none of the five tests matches any entry.
  throw std::runtime_error("no entry has the tvg-id, tvg-name or name \"" + wanted + "\"");
}

struct CatchupOptions {
  std::string source;
  std::string channel;
  std::string start;
  std::int64_t minutes = 0;
  // range unless --flussonic-form says relative; IsMember allows no other value.
  std::string flussonicForm = "range";
  bool showCredentials = false;
};

// The templated convention is reported as "default".
std::string_view conventionName(vantry::M3UCatchupConvention c) {
  switch (c) {
    case vantry::M3UCatchupConvention::templated: return "default";
    case vantry::M3UCatchupConvention::append: return "append";
    case vantry::M3UCatchupConvention::shift: return "shift";
    case vantry::M3UCatchupConvention::flussonic: return "flussonic";
    case vantry::M3UCatchupConvention::xc: return "xc";
  }
  // Reached only for a value outside the listed enumerators.
  return "";
}

int runCatchup(const CatchupOptions& o, bool json) {
  const vantry::Date start = parseInstant(o.start, "--start");
  auto playlist = readWhole(o.source);
  const auto& entry = findEntry(playlist.entries, o.channel);
  // The current time is handed to m3uCatchupAddress along with the start, the length and the
  // Flussonic form.
  auto result = vantry::m3uCatchupAddress(entry, playlist.header, start, o.minutes, vantry::now(),
                                          o.flussonicForm == "relative" ? vantry::M3UFlussonicForm::relative
                                                                        : vantry::M3UFlussonicForm::range);
  // The notice appears only when masking actually changed the address.
  if (!o.showCredentials && result.address.description() != result.address.url())
    std::cerr << "(credentials masked; --show-credentials prints them)\n";
  const std::string& text = o.showCredentials ? result.address.url() : result.address.description();
  if (json) {
    printJSONLine(boost::json::object{{"name", entry.title}, {"catchup", conventionName(result.convention)}, {"url", text},
                                      {"start", instant(start)}, {"minutes", o.minutes}});
  } else {
    // The address alone goes to stdout and the summary to stderr, so the address can be piped on.
    std::cout << text << "\n";
    std::cerr << o.minutes << " minutes of " << entry.title << " from " << vantry::utcText(start) << " ("
              << conventionName(result.convention) << ")\n";
  }
  return 0;
}

void installCatchup(CLI::App& m3u, Context& context) {
  auto* catchup = m3u.add_subcommand("catchup", "The catch-up address of an entry's archive");
  auto o = std::make_shared<CatchupOptions>();
  catchup->add_option("SOURCE", o->source, "The playlist file or address")->required();
  catchup->add_option("--channel", o->channel, "The entry's tvg-id, tvg-name or name")->required();
  catchup->add_option("--start", o->start, "The start, ISO 8601 with its zone (2024-03-31T20:00Z)")->required();
  catchup->add_option("--minutes", o->minutes, "How long, in minutes")->required();
  catchup->add_option("--flussonic-form", o->flussonicForm, "range (archive-START-DURATION) or relative (timeshift_rel-OFFSET)")
      ->check(CLI::IsMember({"range", "relative"}));
  catchup->add_flag("--show-credentials", o->showCredentials, "Print credentials in the address");
  catchup->callback([&context, o] { context.action = [&context, o] { return runCatchup(*o, context.json); }; });
}

// CLI11 demands exactly one of the four subcommands.
void installM3U(CLI::App& app, Context& context) {
  auto* m3u = app.add_subcommand("m3u", "Extended M3U playlists: entries, guides, now and next, catch-up");
  m3u->require_subcommand(1);
  installRead(*m3u, context);
  installInfo(*m3u, context);
  installNow(*m3u, context);
  installCatchup(*m3u, context);
}

// Registered at static initialisation, like the lumeno command.
const bool registered = registerCommand(45, installM3U);

// Fetches an address as a player would start to; failures name the masked address only.
class AddressProbe final : public netlace::NetworkRequest, public netlace::TextConstructibleResponse {
 public:
  // Keeps its own copy of the address it probes.
  explicit AddressProbe(const vantry::M3UPlaybackAddress& address) : address_(address) {}
  // The whole URL is the base and the path is empty, so the address is requested exactly as built.
  std::string urlBase() const override { return address_.url(); }
  std::string urlPath() const override { return ""; }
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::GET; }
  // Gives up after 10 seconds.
  std::optional<double> timeoutLimit() const override { return 10; }
  // Failures are reworded with description() alone, so the full URL never reaches a message.
  // HTTPStatusError is caught first so its status code survives.
  std::string fetch() const {
    try {
      return netlace::requestAndConstructSuccessOrThrow(*this);
    } catch (const netlace::HTTPStatusError& e) {
      throw std::runtime_error(address_.description() + " answered HTTP " + std::to_string(e.statusCode()));
    } catch (const std::exception&) {
      throw std::runtime_error(address_.description() + " could not be fetched");
    }
  }

 private:
  vantry::M3UPlaybackAddress address_;
};

// The panel's playlist of the sandbox login, then a playlist with guides and catch-up.
void runDemoStep(DemoContext& demo) {
  const std::string iptv = demo.server.serviceURL("iptv");
  // The panel's address carries the login in its query, so it is only ever printed through
  // redactedURL.
  const std::string panel = iptv + "get.php?username=demo&password=demo-pass&type=m3u_plus&output=ts";
  auto list = netlace::requestAndConstructSuccessOrThrow(vantry::M3UPlaylistRequest(panel));
  if (demo.json) {
    std::string out;
    for (const auto& e : list.entries) {
      // JSON lines are gathered into one string and written at once, with every address masked.
      appendEntryJSON(out, e, vantry::maskedM3UAddress(e.url), false);
      out += '\n';
    }
    std::cout << out;
  } else {
    std::cout << "   " << netlace::redactedURL(panel) << ": " << list.entries.size() << " entries\n";
    // Text mode shows at most the first three entries.
    for (std::size_t k = 0; k < list.entries.size() && k < 3; ++k) {
      const auto& e = list.entries[k];
      std::cout << fmt::format("   {:<20} {:<24} {}\n", e.group.value_or("-"), e.channel().name(), vantry::maskedM3UAddress(e.url));
    }
  }

  auto playlist = netlace::requestAndConstructSuccessOrThrow(vantry::M3UPlaylistRequest(iptv + "m3u/catchup.m3u"));
  auto matcher = std::make_shared<vantry::M3UGuideMatcher>(playlist.entries);
  std::size_t failed = 0;
  auto guide = readGuides(playlist.header.guideAddresses, matcher, failed);
  // Unlike the now command, the demo stops on any guide that fails.
  if (failed) throw std::runtime_error("a guide of the sandbox's playlist failed");
  const vantry::Date at = vantry::now();
  if (!demo.json) std::cout << "   catch-up playlist: " << playlist.entries.size() << " entries, " << playlist.header.guideAddresses.size()
                            << " guides, " << guide.programmeCount() << " programmes kept\n";
  for (const auto& e : playlist.entries) {
    auto answer = guide.nowAndNext(e, at);
    // In JSON mode the matches are still computed, but no line is printed for them.
    if (!answer.match || demo.json) continue;
    std::cout << fmt::format("   {:<18} {:<12} by {:<10}  now {}\n", e.channel().name(), answer.match->channel,
                             vantry::rawValue(answer.match->by), answer.now ? answer.now->title : "(nothing)");
  }
  // Asks for 30 minutes starting one hour ago.
  const vantry::Date hourAgo = at - std::chrono::hours(1);
  for (const auto& e : playlist.entries) {
    if (!e.catchup) continue;
    auto result = vantry::m3uCatchupAddress(e, playlist.header, hourAgo, 30, at);
    // Fetches each catch-up address to show that it answers; a failure throws and ends the demo
    // step.
    const std::string body = AddressProbe(result.address).fetch();
    if (demo.json) {
      printJSONLine(boost::json::object{{"name", e.title}, {"catchup", conventionName(result.convention)},
                                        {"url", result.address.description()}, {"bytes", body.size()}});
    } else {
      std::cout << fmt::format("   {:<9} {}  ({} bytes)\n", conventionName(result.convention), result.address.description(),
                               body.size());
    }
  }
}

// Registered when this file's static objects are initialised, like the commands.
const bool demoStep = registerDemoStep({48, "m3u", "M3U playlists: the panel's list, guides, catch-up", runDemoStep});

}  // namespace
}  // namespace cli
