/*
 * Builds the Put.io item models from API JSON dictionaries and converts them to and from a
 * separate camel-cased encoded form for persistence. An item's JSON yields its identification,
 * dates and a content type. A "FOLDER" starts as a pending folder, and its children are held later
 * in PutioFolder::State, which both the leaf walk and the folder walk check so that pending
 * folders are never descended into. The encoded form nests each model under its own keys and tags
 * the folder state and the content type with a "rawValue", so a fetched tree is written out
 * together with its children.
 */
#include "vantry/putio/file.hpp"

#include "baseworks/collections.hpp"
#include "baseworks/construct.hpp"
#include "baseworks/text.hpp"
#include "netlace/request.hpp"
#include "vantry/putio/constants.hpp"
#include "vantry/putio/request_base.hpp"

#include <algorithm>

namespace vantry {

namespace {

using baseworks::JSONDictionary;

}  // namespace

// Returns whatever parseDate gives for the Put.io format; an empty optional marks text that does
// not parse.
std::optional<Date> putioFrom(std::string_view text) { return parseDate(DateText::putio, text); }

// ---- identification, video, folder, content type ----

PutioFileIdentification::PutioFileIdentification(std::int64_t id, std::string name, std::int64_t parentFolderId,
                                                 std::optional<std::string> fullPath)
    : id(id), name(std::move(name)), parentFolderId(parentFolderId) {
  // Without an explicit path the name stands in, so fullPath is filled for any named item: name
  // "Movies" and no path give fullPath "Movies".
  this->fullPath = fullPath ? std::move(*fullPath) : this->name;
}

// parent_id goes through strictInteger while id goes through integer, so the parent id is held to
// that stricter reading.
PutioFileIdentification::PutioFileIdentification(const JSONDictionary& json)
    : id(baseworks::required(baseworks::integer(json, "id"), "id")),
      name(baseworks::required(baseworks::string(json, "name"), "name")),
      parentFolderId(baseworks::required(baseworks::strictInteger(json, "parent_id"), "parent_id")) {
  // A dictionary without "fullPath" gets the same name fallback as the other constructor.
  auto path = baseworks::string(json, "fullPath");
  fullPath = path ? std::move(*path) : name;
}

PutioVideo::PutioVideo(const JSONDictionary& json) {
  // need_convert is optional: absent counts as false, and any nonzero integer, not just 1, counts
  // as true.
  auto needConvert = baseworks::integer(json, "need_convert");
  viewership.needsConvertion = needConvert && *needConvert != 0;
  viewership.isMP4Available = baseworks::required(baseworks::integer(json, "is_mp4_available"), "is_mp4_available") != 0;
  viewership.contentType = baseworks::required(baseworks::string(json, "content_type"), "content_type");
}

// The only constructor is private, so a State's kind comes only from pending() or fetchedWith().
PutioFolder::State::State(Kind kind, std::vector<PutioFile> files) : kind_(kind), files_(std::move(files)) {}
PutioFolder::State::~State() = default;
PutioFolder::State::State(const State&) = default;
PutioFolder::State::State(State&&) noexcept = default;
PutioFolder::State& PutioFolder::State::operator=(const State&) = default;
PutioFolder::State& PutioFolder::State::operator=(State&&) noexcept = default;
PutioFolder::State PutioFolder::State::pending() { return State(pendingFetch, {}); }
PutioFolder::State PutioFolder::State::fetchedWith(std::vector<PutioFile> files) { return State(fetched, std::move(files)); }
// A pending state always carries an empty vector, so any two pending states compare equal. Fetched
// states compare their children in order, which recurses through PutioFile equality.
bool PutioFolder::State::operator==(const State& other) const { return kind_ == other.kind_ && files_ == other.files_; }
PutioFolder::State::CodingError::CodingError(const std::string& raw)
    : std::runtime_error("unrecognized folder state \"" + raw + "\" in an encoded Put.io folder") {}

PutioFileContentType::CodingError::CodingError(const std::string& raw)
    : std::runtime_error("unrecognized content type \"" + raw + "\" in an encoded Put.io file") {}

// Starts from the private default (notRecognizedKind) and sets only the payload for the chosen
// kind. The other payload stays at its default, which operator== ignores.
PutioFileContentType PutioFileContentType::folder(PutioFolder folder) {
  PutioFileContentType t;
  t.kind_ = folderKind;
  t.folder_ = std::move(folder);
  return t;
}

PutioFileContentType PutioFileContentType::video(PutioVideo video) {
  PutioFileContentType t;
  t.kind_ = videoKind;
  t.video_ = std::move(video);
  return t;
}

PutioFileContentType PutioFileContentType::notRecognized() { return PutioFileContentType(); }

// Anything but "FOLDER" is read as a video from the same dictionary, so the PutioVideo
// constructor's required keys apply to every non-folder item. folder_ keeps its default pending
// state, so a folder read from the API has no children until a walker fills them.
PutioFileContentType::PutioFileContentType(const JSONDictionary& json) {
  std::string type = baseworks::required(baseworks::string(json, "file_type"), "file_type");
  if (type == "FOLDER") {
    kind_ = folderKind;
  } else {
    kind_ = videoKind;
    video_.emplace(json);
  }
}

// Only the payload of the shared kind is compared, and two notRecognized values are equal without
// any payload check. video_ is dereferenced only for videoKind, where both factories and the JSON
// constructor always set it.
bool PutioFileContentType::operator==(const PutioFileContentType& other) const {
  if (kind_ != other.kind_) return false;
  if (kind_ == folderKind) return folder_ == other.folder_;
  if (kind_ == videoKind) return *video_ == *other.video_;
  return true;
}

// ---- MP4 conversion ----

std::string_view PutioMP4Conversion::rawValue(Status status) {
  // Maps each status to Put.io's wire string. statusFromRawValue scans this same switch through
  // its own list, so a new Status must be added in both places.
  switch (status) {
    case Status::unavailable: return "NOT_AVAILABLE";
    case Status::enqueued: return "IN_QUEUE";
    case Status::preparing: return "PREPARING";
    case Status::converting: return "CONVERTING";
    case Status::finishing: return "FINISHING";
    case Status::completed: return "COMPLETED";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "NOT_AVAILABLE";
}

// Linear scan: "IN_QUEUE" matches the second entry and gives enqueued; an unknown or differently
// cased string gives nullopt.
std::optional<PutioMP4Conversion::Status> PutioMP4Conversion::statusFromRawValue(std::string_view raw) {
  for (auto s : {Status::unavailable, Status::enqueued, Status::preparing, Status::converting, Status::finishing,
                 Status::completed})
    if (rawValue(s) == raw) return s;
  return std::nullopt;
}

PutioMP4Conversion::PutioMP4Conversion(const JSONDictionary& json) {
  // The status sits in a nested "mp4" object, not at the top level. An unknown status string
  // becomes an InvalidValueError naming "status".
  const JSONDictionary& mp4 = baseworks::required(baseworks::dictionary(json, "mp4"), "mp4");
  std::string raw = baseworks::required(baseworks::string(mp4, "status"), "status");
  auto s = statusFromRawValue(raw);
  if (!s) throw baseworks::InvalidValueError("status", "\"" + raw + "\" is not an MP4 conversion state");
  status = *s;
  // A missing percent_done reads as 0 progress.
  progress = baseworks::strictInteger(mp4, "percent_done").value_or(0);
}

// ---- file ----

PutioFile::PutioFile(double size, bool hidden, bool shared, Date createdAt, Date updatedAt,
                     PutioFileContentType contentType, PutioFileIdentification identification)
    : size_(size),
      hidden_(hidden),
      shared_(shared),
      createdAt_(createdAt),
      updatedAt_(updatedAt),
      contentType_(std::move(contentType)),
      identification_(std::move(identification)) {}

namespace {
Date requiredPutioDate(const JSONDictionary& json, std::string_view key) {
  std::string text = baseworks::required(baseworks::string(json, key), key);
  auto parsed = putioFrom(text);
  if (!parsed) throw baseworks::InvalidValueError(std::string(key), "\"" + text + "\" is not a Put.io date");
  return *parsed;
}
}  // namespace

// The integer flags become booleans by being nonzero, so a value of 2 reads as true.
PutioFile::PutioFile(const JSONDictionary& json)
    : size_(baseworks::required(baseworks::strictNumber(json, "size"), "size")),
      hidden_(baseworks::required(baseworks::integer(json, "is_hidden"), "is_hidden") != 0),
      shared_(baseworks::required(baseworks::integer(json, "is_shared"), "is_shared") != 0),
      createdAt_(requiredPutioDate(json, "created_at")),
      updatedAt_(requiredPutioDate(json, "updated_at")),
      contentType_(PutioFileContentType::notRecognized()),
      identification_(json) {
  // Assigned here rather than in the initializer list. Members initialize in declaration order,
  // and contentType_ comes before identification_, so doing it this way reports a missing id, name
  // or parent_id before any content-type key.
  contentType_ = PutioFileContentType(json);
}

bool PutioFile::operator==(const PutioFile& other) const {
  return size_ == other.size_ && hidden_ == other.hidden_ && shared_ == other.shared_ &&
         createdAt_ == other.createdAt_ && updatedAt_ == other.updatedAt_ && contentType_ == other.contentType_ &&
         identification_ == other.identification_;
}

void PutioFile::collectLeaves(const std::set<std::string>& folderExcludes, const std::set<std::string>& fileExcludes,
                              double minimumVideoSize, std::vector<PutioFile>& out) const {
  // Folders never enter out themselves; only their descendants can. A pending folder contributes
  // nothing.
  if (const PutioFolder* folder = contentType_.asFolder()) {
    if (!folder->state.isFetched()) return;
    // Skipping the lookup for an empty set avoids lower-casing every folder name. A folder named
    // "Extras" is skipped whole by the entry "extras".
    if (!folderExcludes.empty() && folderExcludes.count(baseworks::lowercased(identification_.name))) return;
    for (const auto& child : folder->state.files()) child.collectLeaves(folderExcludes, fileExcludes, minimumVideoSize, out);
  } else if (contentType_.isVideo()) {
    // The test is strictly greater, so a video of exactly minimumVideoSize is dropped. A NaN size
    // also fails the comparison and is dropped.
    if (!(size_ > minimumVideoSize)) return;
    if (!fileExcludes.empty()) {
      // Substring test on the lower-cased name: "Movie.Sample.mkv" becomes "movie.sample.mkv" and
      // is dropped by the entry "sample".
      std::string lower = baseworks::lowercased(identification_.name);
      for (const auto& entry : fileExcludes)
        if (lower.find(entry) != std::string::npos) return;
    }
    // Only videos that passed both filters get here. Items of the notRecognized kind match neither
    // branch and are never collected.
    out.push_back(*this);
  }
}

// Called on a single video, this returns that video alone if it passes the filters. Otherwise
// results come depth first, in each folder's stored child order.
std::vector<PutioFile> PutioFile::getLeafFilesRecursively(const std::set<std::string>& folderExcludes,
                                                          const std::set<std::string>& fileExcludes,
                                                          double minimumVideoSize) const {
  std::vector<PutioFile> out;
  collectLeaves(folderExcludes, fileExcludes, minimumVideoSize, out);
  return out;
}

// Appends each top-level item's leaves into one vector, so the output follows the input order.
std::vector<PutioFile> PutioFile::getAllLeafFilesRecursively(const std::vector<PutioFile>& files,
                                                             const std::set<std::string>& folderExcludes,
                                                             const std::set<std::string>& fileExcludes,
                                                             double minimumVideoSize) {
  std::vector<PutioFile> out;
  for (const auto& f : files) f.collectLeaves(folderExcludes, fileExcludes, minimumVideoSize, out);
  return out;
}

// Example: id "42" yields baseURL() followed by "files/42/hls/media.m3u8", with subtitle_key=all
// and the provider's current token added as query items.
std::string PutioFile::videoURLForAuthProvider(const std::string& id,
                                               const PutioAPIAuthIdentificationProvider& authProvider) {
  // The id is one path segment like in every other Put.io request: it cannot climb the path or end it.
  return netlace::urlWithURLString(PutioAPIConstants::baseURL() + "files/" + putioPathSegment(id, "file id") + "/hls/media.m3u8",
                                   {{"subtitle_key", "all"}, {"oauth_token", authProvider.authorizationToken()}});
}

// ---- collections ----

std::vector<PutioFile> folders(const std::vector<PutioFile>& files) {
  // Top level only: folders inside fetched folders are not included, and the input order is kept.
  std::vector<PutioFile> out;
  for (const auto& f : files)
    if (f.contentType().isFolder()) out.push_back(f);
  return out;
}

void forEachRecurisveSubfile(const std::vector<PutioFile>& files, const std::function<void(const PutioFile&)>& body) {
  for (const auto& f : files) {
    const PutioFolder* folder = f.contentType().asFolder();
    // Videos and unrecognized items are skipped without calling body.
    if (!folder) continue;
    body(f);
    if (folder->state.isFetched()) forEachRecurisveSubfile(folder->state.files(), body);
  }
}

std::size_t recursiveFoldersCount(const std::vector<PutioFile>& files) {
  std::size_t count = 0;
  // Pending folders are counted too, since they are visited: a fetched folder holding one pending
  // folder and one video counts 2.
  forEachRecurisveSubfile(files, [&count](const PutioFile&) { ++count; });
  return count;
}

std::vector<PutioFile> sortedFilesByCreationDate(const std::vector<PutioFile>& files) {
  return baseworks::sorted(files, [](const PutioFile& f) { return f.createdAt(); });
}

std::vector<PutioFile> newestFirst(std::vector<PutioFile> files) {
  // Example: a and c created at time 1 and b at time 2, given in the order a, b, c, sort to a, c,
  // b and then reverse to b, c, a.
  std::stable_sort(files.begin(), files.end(),
                   [](const PutioFile& a, const PutioFile& b) { return a.createdAt() < b.createdAt(); });
  std::reverse(files.begin(), files.end());
  return files;
}

std::optional<Date> mostRecentlyCreatedAt(const std::vector<PutioFile>& files) {
  std::optional<Date> latest;
  for (const auto& f : files)
    if (!latest || f.createdAt() > *latest) latest = f.createdAt();
  return latest;
}

// ---- encoded forms ----

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const PutioFileIdentification& x) {
  // The keys are the model's own field names, not Put.io's (parentFolderId rather than parent_id),
  // so this form cannot be fed back to the JSON-dictionary constructor.
  v = JSONDictionary{{"id", x.id}, {"name", x.name}, {"parentFolderId", x.parentFolderId}, {"fullPath", x.fullPath}};
}

PutioFileIdentification tag_invoke(boost::json::value_to_tag<PutioFileIdentification>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "identification");
  // fullPath is passed as a present string, so a decoded identification keeps the stored path
  // instead of falling back to the name.
  return PutioFileIdentification(baseworks::take<std::int64_t>(o, "id"), baseworks::take<std::string>(o, "name"),
                                 baseworks::take<std::int64_t>(o, "parentFolderId"),
                                 baseworks::take<std::string>(o, "fullPath"));
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const PutioVideo::Viewership& x) {
  v = JSONDictionary{
      {"contentType", x.contentType}, {"isMP4Available", x.isMP4Available}, {"needsConvertion", x.needsConvertion}};
}

PutioVideo::Viewership tag_invoke(boost::json::value_to_tag<PutioVideo::Viewership>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "viewership");
  // Positional aggregate initialization: the arguments must follow the field order contentType,
  // isMP4Available, needsConvertion. Reordering the two bools in the struct would swap them here
  // without any error.
  return PutioVideo::Viewership{baseworks::take<std::string>(o, "contentType"), baseworks::take<bool>(o, "isMP4Available"),
                                baseworks::take<bool>(o, "needsConvertion")};
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const PutioVideo& x) {
  // The viewership is nested under its own key rather than flattened into the video object.
  v = JSONDictionary{{"viewership", boost::json::value_from(x.viewership)}};
}

PutioVideo tag_invoke(boost::json::value_to_tag<PutioVideo>, const boost::json::value& v) {
  return PutioVideo(baseworks::take<PutioVideo::Viewership>(baseworks::encodedObject(v, "video"), "viewership"));
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const PutioFolder::State& x) {
  if (x.isFetched()) {
    // Children are encoded recursively through the PutioFile encoder, so a fetched state carries
    // its whole subtree. A pending state writes no "fetched" key.
    boost::json::array files;
    files.reserve(x.files().size());
    for (const auto& f : x.files()) files.push_back(boost::json::value_from(f));
    v = JSONDictionary{{"rawValue", "fetched"}, {"fetched", std::move(files)}};
  } else {
    v = JSONDictionary{{"rawValue", "pending"}};
  }
}

PutioFolder::State tag_invoke(boost::json::value_to_tag<PutioFolder::State>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "state");
  // The tag decides which other key is read. Any tag other than the two written by the encoder
  // throws CodingError carrying the raw text.
  std::string raw = baseworks::take<std::string>(o, "rawValue");
  if (raw == "pending") return PutioFolder::State::pending();
  if (raw == "fetched") return PutioFolder::State::fetchedWith(baseworks::take<std::vector<PutioFile>>(o, "fetched"));
  throw PutioFolder::State::CodingError(raw);
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const PutioFolder& x) {
  v = JSONDictionary{{"state", boost::json::value_from(x.state)}};
}

PutioFolder tag_invoke(boost::json::value_to_tag<PutioFolder>, const boost::json::value& v) {
  PutioFolder folder;
  folder.state = baseworks::take<PutioFolder::State>(baseworks::encodedObject(v, "folder"), "state");
  return folder;
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const PutioFileContentType& x) {
  // Tagged like the folder state. A notRecognized value carries no payload key and decodes back
  // through its factory.
  if (const auto* folder = x.asFolder()) {
    v = JSONDictionary{{"rawValue", "folder"}, {"folder", boost::json::value_from(*folder)}};
  } else if (const auto* video = x.asVideo()) {
    v = JSONDictionary{{"rawValue", "video"}, {"video", boost::json::value_from(*video)}};
  } else {
    v = JSONDictionary{{"rawValue", "notRecognized"}};
  }
}

PutioFileContentType tag_invoke(boost::json::value_to_tag<PutioFileContentType>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "contentType");
  std::string raw = baseworks::take<std::string>(o, "rawValue");
  // Each known tag reads only its own payload key and rebuilds through the matching factory, so
  // the unused payload keeps its default, as on the API path.
  if (raw == "folder") return PutioFileContentType::folder(baseworks::take<PutioFolder>(o, "folder"));
  if (raw == "video") return PutioFileContentType::video(baseworks::take<PutioVideo>(o, "video"));
  if (raw == "notRecognized") return PutioFileContentType::notRecognized();
  throw PutioFileContentType::CodingError(raw);
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const PutioFile& x) {
  // Dates are stored as timeIntervalSince1970 numbers and read back with
  // dateWithTimeIntervalSince1970. The id appears only inside "identification".
  v = JSONDictionary{{"size", x.size()},
                     {"hidden", x.hidden()},
                     {"shared", x.shared()},
                     {"createdAt", timeIntervalSince1970(x.createdAt())},
                     {"updatedAt", timeIntervalSince1970(x.updatedAt())},
                     {"contentType", boost::json::value_from(x.contentType())},
                     {"identification", boost::json::value_from(x.identification())}};
}

PutioFile tag_invoke(boost::json::value_to_tag<PutioFile>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "file");
  return PutioFile(baseworks::take<double>(o, "size"), baseworks::take<bool>(o, "hidden"),
                   baseworks::take<bool>(o, "shared"),
                   dateWithTimeIntervalSince1970(baseworks::take<double>(o, "createdAt")),
                   dateWithTimeIntervalSince1970(baseworks::take<double>(o, "updatedAt")),
                   baseworks::take<PutioFileContentType>(o, "contentType"),
                   baseworks::take<PutioFileIdentification>(o, "identification"));
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const PutioMP4Conversion& x) {
  // Unlike the other encoded tags, status keeps Put.io's wire strings such as "IN_QUEUE", so
  // rawValue and statusFromRawValue serve both forms.
  v = JSONDictionary{{"status", PutioMP4Conversion::rawValue(x.status)}, {"progress", x.progress}};
}

PutioMP4Conversion tag_invoke(boost::json::value_to_tag<PutioMP4Conversion>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "mp4 conversion");
  std::string raw = baseworks::take<std::string>(o, "status");
  auto s = PutioMP4Conversion::statusFromRawValue(raw);
  // Applies the same status check as the API constructor, so an unknown string throws
  // InvalidValueError rather than a CodingError.
  if (!s) throw baseworks::InvalidValueError("status", "\"" + raw + "\" is not an MP4 conversion state");
  return PutioMP4Conversion(*s, baseworks::take<std::int64_t>(o, "progress"));
}

}  // namespace vantry
