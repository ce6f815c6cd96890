// vantry epg read FILE [--json]: reads an XMLTV guide on disk (plain or gzip).
// vantry iptv ... epg [--json]: fetches the account's full guide ("xmltv.php").
// With --json, one line per programme {"channel","title","description","start","stop"} (instants as
// seconds since 1970) in document order; otherwise a summary. Nothing is printed of a guide that
// fails: its decoding error goes to standard error and the exit status is 1.
#include "cli/command.hpp"
#include "cli/demo.hpp"
#include "cli/iptv_command.hpp"
#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "vantry/iptv/epg_request.hpp"
#include "vantry/iptv/xmltv_reader.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <mutex>
#include <unordered_set>

namespace cli {
namespace {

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

boost::json::object programmeLine(const vantry::IPTVLiveStreamChannelEPGProgramme& p) {
  boost::json::object o;
  o["channel"] = p.channel;
  o["title"] = p.title;
  o["description"] = p.description ? boost::json::value(*p.description) : boost::json::value(nullptr);
  o["start"] = instant(p.startDate);
  o["stop"] = instant(p.stopDate);
  return o;
}

struct ReadFigures {
  std::uint64_t bytes = 0;     // as read from the file or received
  std::uint64_t xmlBytes = 0;  // after inflating, when known
  double seconds = 0;
};

void printGuide(const vantry::IPTVLiveStreamsEPG& epg, const ReadFigures& figures, bool json) {
  if (json) {
    std::string out;
    for (const auto& p : epg.programmes) {
      out += boost::json::serialize(programmeLine(p));
      out += '\n';
      if (out.size() > (1u << 20)) {
        std::cout << out;
        out.clear();
      }
    }
    std::cout << out << std::flush;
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

int readFile(const std::string& path, bool json) {
  ProgressLine progress;
  vantry::XMLTVGuideSink sink;
  auto started = Clock::now();
  try {
    vantry::readXMLTVFile(path, sink, [&](std::uint64_t read, std::uint64_t total) { progress.update(read, total); });
  } catch (const vantry::EPGDecodingError& e) {
    progress.clear();
    return reportDecodingError(e);
  }
  progress.clear();
  ReadFigures figures{sink.bytesReceived(), sink.xmlBytes(), std::chrono::duration<double>(Clock::now() - started).count()};
  printGuide(sink.takeResult(), figures, json);
  return 0;
}

int fetchGuide(std::shared_ptr<const vantry::IPTVAccount> account, bool json) {
  ProgressLine progress;
  std::atomic<std::uint64_t> received{0};
  auto started = Clock::now();
  vantry::IPTVLiveStreamsEPG epg;
  try {
    epg = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountEPGRequest(std::move(account), [&](std::uint64_t bytes) {
      received = bytes;
      progress.update(bytes);
    }));
  } catch (const vantry::EPGDecodingError& e) {
    progress.clear();
    return reportDecodingError(e);
  }
  progress.clear();
  printGuide(epg, {received.load(), 0, std::chrono::duration<double>(Clock::now() - started).count()}, json);
  return 0;
}

const bool registered = registerCommand(40, [](CLI::App& app, Context& context) {
  auto* epg = app.add_subcommand("epg", "Programme guides (XMLTV)");
  epg->require_subcommand(1);
  auto* read = epg->add_subcommand("read", "Read an XMLTV guide file, plain or gzip");
  auto path = std::make_shared<std::string>();
  read->add_option("FILE", *path, "The guide file")->required();
  read->callback([&context, path] { context.action = [&context, path] { return readFile(*path, context.json); }; });
});

const bool iptvEPG = registerIPTVSubcommand(70, [](CLI::App* iptv, IPTVAccountSource account, Context& context) {
  auto* cmd = iptv->add_subcommand("epg", "The account's full programme guide (xmltv.php)");
  cmd->callback([account, &context] {
    context.action = [account, &context] { return fetchGuide(account(), context.json); };
  });
});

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

}  // namespace
}  // namespace cli
