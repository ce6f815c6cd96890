#pragma once
// A Put.io file or folder: size, visibility, dates, its place in the folder tree and what kind of
// item it is. Folders carry their children once a walk has fetched them. Every model here has a
// field-keyed encoded form so the app can persist a fetched tree.

#include "baseworks/json.hpp"
#include "vantry/foundation/date.hpp"
#include "vantry/putio/auth_provider.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantry {

class PutioFile;

// Put.io's "yyyy-MM-dd'T'HH:mm:ss" in UTC, with or without six digits of fraction after a dot.
std::optional<Date> putioFrom(std::string_view text);

struct PutioFileIdentification {
  std::int64_t id = 0;
  std::string name;
  std::int64_t parentFolderId = 0;
  std::string fullPath;  // the walkers set the path from the top folder; the name until then

  PutioFileIdentification(std::int64_t id, std::string name, std::int64_t parentFolderId,
                          std::optional<std::string> fullPath = std::nullopt);
  explicit PutioFileIdentification(const baseworks::JSONDictionary& json);
  bool operator==(const PutioFileIdentification&) const = default;
};

struct PutioVideo {
  struct Viewership {
    std::string contentType;  // as Put.io reports it, e.g. "video/mp4"
    bool isMP4Available = false;
    bool needsConvertion = false;

    bool isMP4() const { return contentType == "video/mp4"; }
    bool isReadyToWatch() const { return (isMP4() || isMP4Available) && !needsConvertion; }
    bool operator==(const Viewership&) const = default;
  };
  Viewership viewership;

  explicit PutioVideo(Viewership viewership) : viewership(std::move(viewership)) {}
  // A video of that content type, with both flags false.
  explicit PutioVideo(std::string contentType) : viewership{std::move(contentType)} {}
  explicit PutioVideo(const baseworks::JSONDictionary& json);
  bool operator==(const PutioVideo&) const = default;
};

struct PutioFolder {
  class State {
   public:
    enum Kind { pendingFetch, fetched };
    static State pending();
    static State fetchedWith(std::vector<PutioFile> files);
    // Defined where PutioFile is complete: the children's vector cannot be destroyed or copied here.
    ~State();
    State(const State&);
    State(State&&) noexcept;
    State& operator=(const State&);
    State& operator=(State&&) noexcept;

    Kind kind() const { return kind_; }
    bool isFetched() const { return kind_ == fetched; }
    // The children as last fetched, in the order given; empty while pending.
    const std::vector<PutioFile>& files() const { return files_; }
    std::vector<PutioFile>& mutableFiles() { return files_; }
    bool operator==(const State& other) const;

    // Thrown when an encoded "rawValue" is not "pending" or "fetched".
    class CodingError : public std::runtime_error {
     public:
      enum Case { unrecognizedValue };
      explicit CodingError(const std::string& raw);
      Case value() const { return unrecognizedValue; }
    };

   private:
    State(Kind kind, std::vector<PutioFile> files);
    Kind kind_;
    std::vector<PutioFile> files_;
  };
  State state = State::pending();

  bool operator==(const PutioFolder& other) const { return state == other.state; }
};

class PutioFileContentType {
 public:
  enum Kind { folderKind, videoKind, notRecognizedKind };

  static PutioFileContentType folder(PutioFolder folder);
  static PutioFileContentType video(PutioVideo video);
  static PutioFileContentType notRecognized();
  // "FOLDER" gives a pending folder; every other "file_type" reads as a video.
  explicit PutioFileContentType(const baseworks::JSONDictionary& json);

  Kind kind() const { return kind_; }
  bool isFolder() const { return kind_ == folderKind; }
  bool isVideo() const { return kind_ == videoKind; }
  const PutioFolder* asFolder() const { return kind_ == folderKind ? &folder_ : nullptr; }
  PutioFolder* asFolder() { return kind_ == folderKind ? &folder_ : nullptr; }
  const PutioVideo* asVideo() const { return kind_ == videoKind ? &*video_ : nullptr; }
  bool operator==(const PutioFileContentType& other) const;

  // Thrown when an encoded "rawValue" is not "folder", "video" or "notRecognized".
  class CodingError : public std::runtime_error {
   public:
    enum Case { unrecognizedValue };
    explicit CodingError(const std::string& raw);
    Case value() const { return unrecognizedValue; }
  };

 private:
  PutioFileContentType() = default;
  Kind kind_ = notRecognizedKind;
  PutioFolder folder_;
  std::optional<PutioVideo> video_;
};

struct PutioMP4Conversion {
  enum class Status { unavailable, enqueued, preparing, converting, finishing, completed };
  Status status = Status::unavailable;
  std::int64_t progress = 0;  // percent

  PutioMP4Conversion(Status status, std::int64_t progress) : status(status), progress(progress) {}
  explicit PutioMP4Conversion(const baseworks::JSONDictionary& json);
  static std::string_view rawValue(Status status);
  static std::optional<Status> statusFromRawValue(std::string_view raw);
  bool operator==(const PutioMP4Conversion&) const = default;
};

class PutioFile {
 public:
  PutioFile(double size, bool hidden, bool shared, Date createdAt, Date updatedAt, PutioFileContentType contentType,
            PutioFileIdentification identification);
  explicit PutioFile(const baseworks::JSONDictionary& json);

  double size() const { return size_; }
  bool hidden() const { return hidden_; }
  bool shared() const { return shared_; }
  Date createdAt() const { return createdAt_; }
  Date updatedAt() const { return updatedAt_; }
  const PutioFileContentType& contentType() const { return contentType_; }
  PutioFileContentType& mutableContentType() { return contentType_; }
  void setContentType(PutioFileContentType contentType) { contentType_ = std::move(contentType); }
  const PutioFileIdentification& identification() const { return identification_; }
  PutioFileIdentification& mutableIdentification() { return identification_; }
  void setIdentification(PutioFileIdentification identification) { identification_ = std::move(identification); }

  std::int64_t id() const { return identification_.id; }
  std::string identifier() const { return std::to_string(identification_.id); }
  const PutioVideo* video() const { return contentType_.asVideo(); }

  // Equality compares every field; hashing uses the id only.
  bool operator==(const PutioFile& other) const;

  // The playable leaves under this item: folders whose lower-cased name is in folderExcludes are
  // skipped whole (entries are compared as given), videos whose lower-cased name contains an entry
  // of fileExcludes or whose size is not above minimumVideoSize are left out.
  std::vector<PutioFile> getLeafFilesRecursively(const std::set<std::string>& folderExcludes,
                                                 const std::set<std::string>& fileExcludes,
                                                 double minimumVideoSize) const;
  static std::vector<PutioFile> getAllLeafFilesRecursively(const std::vector<PutioFile>& files,
                                                           const std::set<std::string>& folderExcludes,
                                                           const std::set<std::string>& fileExcludes,
                                                           double minimumVideoSize);

  // The HLS playlist address of a file, with the token in its query. Sends nothing.
  static std::string videoURLForAuthProvider(const std::string& id, const PutioAPIAuthIdentificationProvider& authProvider);

  // The file's streaming address, asked of Put.io (cached by the session for three hours). Blocks.
  std::string fileURLForAuthProvider(const std::shared_ptr<const PutioAPIAuthIdentificationProvider>& authProvider) const;

 private:
  void collectLeaves(const std::set<std::string>& folderExcludes, const std::set<std::string>& fileExcludes,
                     double minimumVideoSize, std::vector<PutioFile>& out) const;

  double size_;
  bool hidden_;
  bool shared_;
  Date createdAt_;
  Date updatedAt_;
  PutioFileContentType contentType_;
  PutioFileIdentification identification_;
};

// Operations on collections of files.
std::vector<PutioFile> folders(const std::vector<PutioFile>& files);
// Calls body on folders only, depth first, each folder before its fetched children; pending folders
// are visited but not descended into. An exception from body stops the walk and passes out.
void forEachRecurisveSubfile(const std::vector<PutioFile>& files, const std::function<void(const PutioFile&)>& body);
std::size_t recursiveFoldersCount(const std::vector<PutioFile>& files);
std::vector<PutioFile> sortedFilesByCreationDate(const std::vector<PutioFile>& files);
// Newest first: a stable ascending sort by createdAt, reversed (equal dates come out reversed).
std::vector<PutioFile> newestFirst(std::vector<PutioFile> files);
// The latest createdAt (the earlier file wins a tie); absent for an empty list.
std::optional<Date> mostRecentlyCreatedAt(const std::vector<PutioFile>& files);

// Encoded forms.
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const PutioFileIdentification& x);
PutioFileIdentification tag_invoke(boost::json::value_to_tag<PutioFileIdentification>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const PutioVideo::Viewership& x);
PutioVideo::Viewership tag_invoke(boost::json::value_to_tag<PutioVideo::Viewership>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const PutioVideo& x);
PutioVideo tag_invoke(boost::json::value_to_tag<PutioVideo>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const PutioFolder::State& x);
PutioFolder::State tag_invoke(boost::json::value_to_tag<PutioFolder::State>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const PutioFolder& x);
PutioFolder tag_invoke(boost::json::value_to_tag<PutioFolder>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const PutioFileContentType& x);
PutioFileContentType tag_invoke(boost::json::value_to_tag<PutioFileContentType>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const PutioFile& x);
PutioFile tag_invoke(boost::json::value_to_tag<PutioFile>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const PutioMP4Conversion& x);
PutioMP4Conversion tag_invoke(boost::json::value_to_tag<PutioMP4Conversion>, const boost::json::value& v);

}  // namespace vantry

template <>
struct std::hash<vantry::PutioFile> {
  std::size_t operator()(const vantry::PutioFile& file) const noexcept { return std::hash<std::int64_t>{}(file.id()); }
};
