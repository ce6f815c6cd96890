// vantry epg read FILE [--channels a,b] [--json]: reads an XMLTV guide on disk (plain or gzip).
// vantry iptv ... epg [--channels a,b] [--json]: fetches the account's full guide ("xmltv.php").
// With --json, one line per programme {"channel","title","description","start","stop"} (instants as
// seconds since 1970) in document order; otherwise a summary. --channels keeps only those channels'
// programmes (the others are skipped while reading). Nothing is printed of a guide that fails: its
// decoding error goes to standard error and the exit status is 1.
// vantry iptv ... now [--at ISO8601] [--db FILE] [--json]: what is on now and next on each live
// channel that has a guide (the guide is read keeping only the live list's guide identifiers; with
// --db it is looked up in a guide store filled by `vantry guide import`, and nothing is downloaded
// but the live list).
#include "cli/command.hpp"
#include "cli/demo.hpp"
#include "cli/iptv_command.hpp"
#include "cli/iptv_json.hpp"
#include "cli/json_writer.hpp"
#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "vantry/guidestore/guide_store.hpp"
#include "vantry/guidestore/sqlite_database.hpp"
#include "vantry/iptv/catalogue_requests.hpp"
#include "vantry/iptv/epg_index.hpp"
#include "vantry/iptv/epg_request.hpp"
#include "vantry/iptv/xmltv_reader.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace cli {
namespace {

// A fetched guide is kept this long in the tool's disk cache (then revalidated): providers rebuild
// their guide a few times a day.
constexpr double guideCacheLifetime = 6 * 3600;

using Clock = std::chrono::steady_clock;

double megabytes(std::uint64_t bytes) { return static_cast<double>(bytes) / 1e6; }

// A progress line on standard error, only when it is a terminal, at most a few times a second.
class ProgressLine {
 public:
  ProgressLine() : enabled_(::isatty(STDERR_FILENO) == 1), started_(Clock::now()), last_(started_) {}
  ~ProgressLine() { clear(); }

  void update(std::uint64_t bytes, std::uint64_t total = 0) {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    if (now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    double seconds = std::chrono::duration<double>(now - started_).count();
    std::string line = fmt::format("reading the guide: {:.1f} MB", megabytes(bytes));
    if (total) line += fmt::format(" of {:.1f} MB ({:.0f}%)", megabytes(total), 100.0 * bytes / total);
    if (seconds > 0) line += fmt::format(", {:.1f} MB/s", megabytes(bytes) / seconds);
    std::cerr << "\r" << line << "\033[K" << std::flush;
    shown_ = true;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    if (shown_) std::cerr << "\r\033[K" << std::flush;
    shown_ = false;
  }

 private:
  bool enabled_;
  Clock::time_point started_;
  Clock::time_point last_;
  bool shown_ = false;
  std::mutex mutex_;
};

// Whole seconds print as integers (boost::json would write 1.7067455E9 for a double).
boost::json::value instant(vantry::Date date) {
  double seconds = vantry::timeIntervalSince1970(date);
  if (std::trunc(seconds) == seconds && std::fabs(seconds) < 9e15) return static_cast<std::int64_t>(seconds);
  return seconds;
}

struct ReadFigures {
  std::uint64_t bytes = 0;     // as read from the file or received
  std::uint64_t xmlBytes = 0;  // after inflating, when known
  double seconds = 0;
  std::optional<std::size_t> skipped;  // programmes of other channels, when filtered
};

// The --channels option: absent keeps every channel.
struct ChannelOption {
  std::vector<std::string> channels;
  bool given = false;
  std::optional<vantry::IPTVGuideChannelSet> set() const {
    if (!given) return std::nullopt;
    vantry::IPTVGuideChannelSet out;
    for (const auto& c : channels)
      if (!c.empty()) out.insert(c);
    return out;
  }
};

void addChannelOption(CLI::App* command, const std::shared_ptr<ChannelOption>& option) {
  command->add_option_function<std::vector<std::string>>(
      "--channels",
      [option](const std::vector<std::string>& channels) {
        option->channels = channels;
        option->given = true;
      },
      "Keep only these channels' programmes (guide identifiers, comma-separated)")
      ->delimiter(',');
}

void printGuide(const vantry::IPTVLiveStreamsEPG& epg, const ReadFigures& figures, bool json) {
  if (json) {
    printLines(epg.programmes, appendProgrammeLine);
    return;
  }
  std::unordered_set<std::string_view> channels;
  std::optional<vantry::Date> first, last;
  for (const auto& p : epg.programmes) {
    channels.insert(p.channel);
    if (!first || p.startDate < *first) first = p.startDate;
    if (!last || p.stopDate > *last) last = p.stopDate;
  }
  std::cout << "programmes: " << epg.programmes.size() << "\n"
            << "channels:   " << channels.size() << "\n"
            << "first:      " << (first ? vantry::utcText(*first) : "none") << "\n"
            << "last:       " << (last ? vantry::utcText(*last) : "none") << "\n";
  std::string read = fmt::format("{:.1f} MB", megabytes(figures.bytes));
  if (figures.xmlBytes && figures.xmlBytes != figures.bytes)
    read += fmt::format(" (XML {:.1f} MB)", megabytes(figures.xmlBytes));
  if (figures.skipped) std::cout << "skipped:    " << *figures.skipped << " programmes of other channels\n";
  std::cout << "read:       " << read << " in " << fmt::format("{:.2f}", figures.seconds) << " s";
  if (figures.seconds > 0)
    std::cout << fmt::format(", {:.1f} MB/s", megabytes(figures.xmlBytes ? figures.xmlBytes : figures.bytes) / figures.seconds);
  std::cout << "\n";
}

// Prints a decoding error with where it happened; the description stays as the reader wrote it.
int reportDecodingError(const vantry::EPGDecodingError& e) {
  std::cerr << "vantry: " << e.what();
  if (!e.codingPath().empty()) std::cerr << " (at " << e.codingPath() << ")";
  std::cerr << "\n";
  return 1;
}

int readFile(const std::string& path, const std::optional<vantry::IPTVGuideChannelSet>& channels, bool json) {
  ProgressLine progress;
  vantry::XMLTVGuideSink sink;
  if (channels) sink.setChannelFilter(std::make_shared<const vantry::IPTVGuideChannelSet>(*channels));
  auto started = Clock::now();
  try {
    vantry::readXMLTVFile(path, sink, [&](std::uint64_t read, std::uint64_t total) { progress.update(read, total); });
  } catch (const vantry::EPGDecodingError& e) {
    progress.clear();
    return reportDecodingError(e);
  }
  progress.clear();
  ReadFigures figures{sink.bytesReceived(), sink.xmlBytes(), std::chrono::duration<double>(Clock::now() - started).count(),
                      channels ? std::optional<std::size_t>(sink.skippedProgrammeCount()) : std::nullopt};
  printGuide(sink.takeResult(), figures, json);
  return 0;
}

int fetchGuide(std::shared_ptr<const vantry::IPTVAccount> account, const std::optional<vantry::IPTVGuideChannelSet>& channels,
               bool json) {
  ProgressLine progress;
  std::atomic<std::uint64_t> received{0};
  auto started = Clock::now();
  vantry::IPTVLiveStreamsEPG epg;
  auto onProgress = [&](std::uint64_t bytes) {
    received = bytes;
    progress.update(bytes);
  };
  try {
    epg = channels ? netlace::requestAndConstructSuccessOrThrow(
                         vantry::IPTVAccountEPGRequest(std::move(account), *channels, onProgress).cachedFor(guideCacheLifetime))
                   : netlace::requestAndConstructSuccessOrThrow(
                         vantry::IPTVAccountEPGRequest(std::move(account), onProgress).cachedFor(guideCacheLifetime));
  } catch (const vantry::EPGDecodingError& e) {
    progress.clear();
    return reportDecodingError(e);
  }
  progress.clear();
  printGuide(epg, {received.load(), 0, std::chrono::duration<double>(Clock::now() - started).count(), std::nullopt}, json);
  return 0;
}

struct ReadOptions {
  std::string path;
  ChannelOption channels;
};

int runRead(const ReadOptions& o, const Context& context) { return readFile(o.path, o.channels.set(), context.json); }

void installRead(CLI::App* read, Context& context) {
  auto o = std::make_shared<ReadOptions>();
  read->add_option("FILE", o->path, "The guide file")->required();
  addChannelOption(read, std::shared_ptr<ChannelOption>(o, &o->channels));
  whenChosen(read, context, [o, &context] { return runRead(*o, context); });
}

void installEPG(CLI::App& app, Context& context) {
  auto* epg = app.add_subcommand("epg", "Programme guides (XMLTV)");
  epg->require_subcommand(1);
  installRead(epg->add_subcommand("read", "Read an XMLTV guide file, plain or gzip"), context);
}

const bool registered = registerCommand(40, installEPG);

boost::json::value programmeSummary(const vantry::IPTVLiveStreamChannelEPGProgramme* p) {
  if (!p) return nullptr;
  return boost::json::object{{"title", p->title}, {"start", instant(p->startDate)}, {"stop", instant(p->stopDate)}};
}

// "HH:MM" in UTC for the table, with the date in front when it is not the day of `at`.
std::string clockText(vantry::Date date, vantry::Date at) {
  const std::string text = vantry::utcText(date), day = vantry::utcText(at).substr(0, 10);
  return text.compare(0, 10, day) == 0 ? text.substr(11, 5) : text.substr(0, 10) + " " + text.substr(11, 5);
}

// What is on at `at` and next on each live channel whose guide identifier the guide has.
void printNowAndNext(const std::vector<vantry::IPTVAPIBasicLiveStream>& streams, const vantry::IPTVGuideIndex& index,
                     vantry::Date at, bool json) {
  std::size_t shown = 0;
  if (!json) std::cout << "at " << vantry::utcText(at) << " (times in UTC)\n";
  for (const auto& stream : streams) {
    const auto& id = stream.streamEPGChannel();
    if (!id || !index.hasChannel(*id)) continue;
    auto answer = index.nowAndNext(*id, at);
    ++shown;
    if (json) {
      printJSONLine(boost::json::object{{"streamId", stream.streamId()}, {"name", stream.name()}, {"epgChannelId", *id},
                                        {"now", programmeSummary(answer.now)}, {"next", programmeSummary(answer.next)}});
      continue;
    }
    std::string now = answer.now ? clockText(answer.now->startDate, at) + "-" + clockText(answer.now->stopDate, at) + "  " + answer.now->title
                                 : "(nothing)";
    std::string next = answer.next ? clockText(answer.next->startDate, at) + "  " + answer.next->title : "(nothing)";
    std::cout << fmt::format("{:>6}  {:<28}  now {:<42}  next {}\n", stream.streamId(), stream.name(), now, next);
  }
  if (!json) std::cout << shown << " channels with a guide\n";
}

int nowAndNext(std::shared_ptr<const vantry::IPTVAccount> account, const std::optional<vantry::Date>& at, bool json) {
  auto streams = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountBasicLiveStreamsRequest(account));
  auto channels = vantry::guideChannels(streams);
  vantry::IPTVLiveStreamsEPG epg;
  try {
    epg = netlace::requestAndConstructSuccessOrThrow(
        vantry::IPTVAccountEPGRequest(std::move(account), std::move(channels)).cachedFor(guideCacheLifetime));
  } catch (const vantry::EPGDecodingError& e) {
    return reportDecodingError(e);
  }
  printNowAndNext(streams, vantry::IPTVGuideIndex(std::move(epg)), at.value_or(vantry::now()), json);
  return 0;
}

// The same from a guide store: one look-up per channel, no guide downloaded.
int nowAndNextFromStore(std::shared_ptr<const vantry::IPTVAccount> account, const std::string& db,
                        const std::optional<vantry::Date>& at, bool json) {
  std::unique_ptr<vantry::GuideStore> store;
  try {
    store = std::make_unique<vantry::GuideStore>(db);
  } catch (const vantry::GuideStoreError& e) {
    std::cerr << "vantry: " << e.what() << "\n";
    return 1;
  }
  auto streams = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountBasicLiveStreamsRequest(std::move(account)));
  const auto channels = vantry::guideChannels(streams);
  const vantry::Date instant = at.value_or(vantry::now());
  const auto seconds = static_cast<std::int64_t>(std::floor(vantry::timeIntervalSince1970(instant)));
  auto answers = store->nowAndNext(std::vector<std::string>(channels.begin(), channels.end()), seconds);
  std::unordered_map<std::string_view, const vantry::GuideNowAndNext*> byChannel;
  for (const auto& a : answers)
    if (a.now || a.next) byChannel.emplace(a.channel, &a);
  auto date = [](std::int64_t s) { return vantry::dateWithTimeIntervalSince1970(static_cast<double>(s)); };
  auto summary = [&](const std::optional<vantry::GuideProgramme>& p) -> boost::json::value {
    if (!p) return nullptr;
    return boost::json::object{{"title", p->title}, {"start", p->start}, {"stop", p->stop}};
  };
  std::size_t shown = 0;
  if (!json) std::cout << "at " << vantry::utcText(instant) << " (times in UTC, from " << db << ")\n";
  for (const auto& stream : streams) {
    const auto& id = stream.streamEPGChannel();
    if (!id) continue;
    auto found = byChannel.find(*id);
    if (found == byChannel.end()) continue;
    const auto& a = *found->second;
    ++shown;
    if (json) {
      printJSONLine(boost::json::object{{"streamId", stream.streamId()}, {"name", stream.name()}, {"epgChannelId", *id},
                                        {"now", summary(a.now)}, {"next", summary(a.next)}});
      continue;
    }
    std::string now = a.now ? clockText(date(a.now->start), instant) + "-" + clockText(date(a.now->stop), instant) + "  " + a.now->title
                            : "(nothing)";
    std::string next = a.next ? clockText(date(a.next->start), instant) + "  " + a.next->title : "(nothing)";
    std::cout << fmt::format("{:>6}  {:<28}  now {:<42}  next {}\n", stream.streamId(), stream.name(), now, next);
  }
  if (!json) std::cout << shown << " channels with a guide\n";
  return 0;
}

int runIPTVEPG(const ChannelOption& channels, std::shared_ptr<const vantry::IPTVAccount> account, const Context& context) {
  return fetchGuide(std::move(account), channels.set(), context.json);
}

struct NowOptions {
  std::string at;
  std::string db;
};

int runIPTVNow(const NowOptions& o, std::shared_ptr<const vantry::IPTVAccount> account, const Context& context) {
  std::optional<vantry::Date> instant;
  if (!o.at.empty()) instant = parseInstant(o.at, "--at");
  if (!o.db.empty()) return nowAndNextFromStore(std::move(account), o.db, instant, context.json);
  return nowAndNext(std::move(account), instant, context.json);
}

// The demo reads the sandbox's sample guide through the real request.
const bool demoStep = registerDemoStep({45, "iptv-epg", "IPTV programme guide (streamed XMLTV)", [](DemoContext& demo) {
  auto account = std::make_shared<vantry::IPTVAccountCredentials>(demo.server.serviceURL("iptv"), "demo", "demo-pass");
  auto started = Clock::now();
  auto epg = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountEPGRequest(account));
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (demo.json) return printGuide(epg, {}, true);
  for (const auto& p : epg.programmes)
    std::cout << "   " << vantry::utcText(p.startDate) << "  " << p.channel << "  " << p.title << "\n";
  std::cout << fmt::format("   {} programmes in {:.3f} s\n", epg.programmes.size(), seconds);
}});

// What is on now, from the sandbox's guide around the present ("sample-now/" before the endpoints).
const bool nowDemoStep = registerDemoStep({46, "iptv-now", "IPTV now and next (guide kept to the live list's channels)", [](DemoContext& demo) {
  auto account = std::make_shared<vantry::IPTVAccountCredentials>(demo.server.serviceURL("iptv") + "sample-now/", "demo", "demo-pass");
  auto streams = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountBasicLiveStreamsRequest(account));
  auto channels = vantry::guideChannels(streams);
  const std::size_t asked = channels.size();
  vantry::IPTVGuideIndex index(netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountEPGRequest(account, std::move(channels))));
  printNowAndNext(streams, index, vantry::now(), demo.json);
  if (!demo.json)
    std::cout << fmt::format("   {} programmes kept for the {} guide identifiers of the live list\n",
                             index.guide().programmes.size(), asked);
}});

}  // namespace

void installIPTVEPG(CLI::App* cmd, IPTVAccountSource account, Context& context) {
  auto channels = std::make_shared<ChannelOption>();
  addChannelOption(cmd, channels);
  whenChosen(cmd, context, [channels, account, &context] { return runIPTVEPG(*channels, account(), context); });
}

void installIPTVNow(CLI::App* cmd, IPTVAccountSource account, Context& context) {
  auto o = std::make_shared<NowOptions>();
  cmd->add_option("--at", o->at, "Another instant than the present, ISO 8601 with its zone");
  cmd->add_option("--db", o->db, "Look the programmes up in this guide store (see `vantry guide import`)");
  whenChosen(cmd, context, [o, account, &context] { return runIPTVNow(*o, account(), context); });
}

}  // namespace cli
