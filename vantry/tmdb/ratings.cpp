/*
 * Maps the US certification, the genre and the video type and site enums to and from their raw
 * texts through small constant tables. Every lookup is a linear scan, and table order sets the
 * order of allCases. It then builds the records that hang off a title from API dictionaries,
 * throwing for any required field that is missing or unknown. Last, it writes and reads their
 * encoded forms through Boost.JSON tag_invoke, with dates as seconds since 1970.
 */
#include "vantry/tmdb/ratings.hpp"

#include "baseworks/construct.hpp"
#include "baseworks/encoded_enum.hpp"
#include "baseworks/text.hpp"
#include "vantry/tmdb/constants.hpp"

#include <array>

namespace vantry {

namespace {

// One row per certification: the API's raw text, an age rank for certificationLess, a
// family-friendly flag and an English description passed through localisation.
struct CertificationRow {
  TMDBUSCertification certification;
  std::string_view raw;
  int order;
  bool familyFriendly;
  std::string_view description;
};

// Each of these texts is shared by a film rating and a TV rating of the same rank.
constexpr std::string_view allAges = "Suitable for all ages. No objectionable content.";
constexpr std::string_view under10 =
    "Some material may not be suitable for children under 10. May include mild language, humor, scary moments, or "
    "violence.";

// In the order column G and TV-G share 3 and PG and TV-PG share 4, so certificationLess is false
// both ways for those pairs. The ranks run from NR at 0 to NC-17 at 9.
constexpr std::array<CertificationRow, 12> certificationTable{{
    {TMDBUSCertification::NR, "NR", 0, true, "No rating available."},
    {TMDBUSCertification::G, "G", 3, true, allAges},
    {TMDBUSCertification::PG, "PG", 4, true, under10},
    {TMDBUSCertification::PG13, "PG-13", 5, true,
     "Not recommended for children under 13. May contain sexual content, brief nudity, strong language, mature themes, "
     "or intense action."},
    {TMDBUSCertification::R, "R", 7, false,
     "Under 17 requires a parent or guardian (21+). May contain strong language, nudity, intense violence, gore, or "
     "drug use."},
    {TMDBUSCertification::NC17, "NC-17", 9, false,
     "Restricted to 18+. Contains explicit content, strong language, graphic violence, or other mature themes."},
    {TMDBUSCertification::TVY, "TV-Y", 1, true, "Appropriate for all children."},
    {TMDBUSCertification::TVY7, "TV-Y7", 2, true, "For children age 7 and above."},
    {TMDBUSCertification::TVG, "TV-G", 3, true, allAges},
    {TMDBUSCertification::TVPG, "TV-PG", 4, true, under10},
    {TMDBUSCertification::TV14, "TV-14", 6, false,
     "This program contains some material that many parents would find unsuitable for children under 14 years of "
     "age."},
    {TMDBUSCertification::TVMA, "TV-MA", 8, false,
     "This program is specifically designed to be viewed by adults and therefore may be unsuitable for children under "
     "17."},
}};

// A value not found in the table falls back to the first row, NR, which has rank 0 and is
// family-friendly.
const CertificationRow& row(TMDBUSCertification c) {
  for (const auto& r : certificationTable)
    if (r.certification == c) return r;
  return certificationTable.front();
}

// Genre ids are the enum values themselves, and scienceFiction is named "Sci-fi". The table order
// is the order of allCases.
constexpr std::array<std::pair<TMDBAPIGenre, std::string_view>, 19> genreTable{{
    {TMDBAPIGenre::action, "Action"},       {TMDBAPIGenre::adventure, "Adventure"},
    {TMDBAPIGenre::animation, "Animation"}, {TMDBAPIGenre::comedy, "Comedy"},
    {TMDBAPIGenre::crime, "Crime"},         {TMDBAPIGenre::documentary, "Documentary"},
    {TMDBAPIGenre::drama, "Drama"},         {TMDBAPIGenre::family, "Family"},
    {TMDBAPIGenre::fantasy, "Fantasy"},     {TMDBAPIGenre::history, "History"},
    {TMDBAPIGenre::horror, "Horror"},       {TMDBAPIGenre::music, "Music"},
    {TMDBAPIGenre::mystery, "Mystery"},     {TMDBAPIGenre::romance, "Romance"},
    {TMDBAPIGenre::scienceFiction, "Sci-fi"}, {TMDBAPIGenre::tvMovie, "TV Movie"},
    {TMDBAPIGenre::thriller, "Thriller"},   {TMDBAPIGenre::war, "War"},
    {TMDBAPIGenre::western, "Western"},
}};

// Only these five type texts are recognised, and any other type text fails to convert.
constexpr std::array<std::pair<TMDBVideo::ContentType, std::string_view>, 5> contentTypes{{
    {TMDBVideo::ContentType::teaser, "Teaser"},
    {TMDBVideo::ContentType::trailer, "Trailer"},
    {TMDBVideo::ContentType::clip, "Clip"},
    {TMDBVideo::ContentType::featurette, "Featurette"},
    {TMDBVideo::ContentType::behindTheScenes, "Behind the Scenes"},
}};

// required turns an absent value into a thrown error that names the key.
std::string requiredText(const baseworks::JSONDictionary& json, std::string_view key) {
  return baseworks::required(baseworks::string(json, key), key);
}
std::int64_t requiredInteger(const baseworks::JSONDictionary& json, std::string_view key) {
  return baseworks::required(baseworks::integer(json, key), key);
}

// A missing key throws through requiredText, and text that is present but unknown throws
// InvalidValueError quoting that text. A video from another site or of another type therefore
// fails to build.
template <class E>
E requiredEnum(const baseworks::JSONDictionary& json, std::string_view key) {
  auto raw = requiredText(json, key);
  auto e = enumFromRawValue(std::string_view(raw), std::type_identity<E>{});
  if (!e) throw baseworks::InvalidValueError(std::string(key), "unknown value \"" + raw + "\"");
  return *e;
}

}  // namespace

std::string_view rawValue(TMDBUSCertification c) { return row(c).raw; }
// The match is exact, so the API's "PG-13" is recognised but "PG13" is not.
std::optional<TMDBUSCertification> enumFromRawValue(std::string_view raw, std::type_identity<TMDBUSCertification>) {
  for (const auto& r : certificationTable)
    if (r.raw == raw) return r.certification;
  return std::nullopt;
}
int order(TMDBUSCertification c) { return row(c).order; }
bool isFamilyFriendly(TMDBUSCertification c) { return row(c).familyFriendly; }
std::string description(TMDBUSCertification c) { return baseworks::localized(row(c).description); }
// Example: certificationLess(G, TVG) and certificationLess(TVG, G) are both false, because both
// ranks are 3.
bool certificationLess(TMDBUSCertification a, TMDBUSCertification b) { return order(a) < order(b); }

// Built once on first use from the table, giving NR, G, PG, PG13, R, NC17 and then the TV ratings.
const std::vector<TMDBUSCertification>& TMDBUSCertifications::allCases() {
  static const std::vector<TMDBUSCertification> v = [] {
    std::vector<TMDBUSCertification> out;
    for (const auto& r : certificationTable) out.push_back(r.certification);
    return out;
  }();
  return v;
}
const std::vector<TMDBUSCertification>& TMDBUSCertifications::allMovieRatings() {
  using C = TMDBUSCertification;
  static const std::vector<C> v{C::NR, C::G, C::PG, C::PG13, C::R, C::NC17};
  return v;
}
const std::vector<TMDBUSCertification>& TMDBUSCertifications::allTVRatings() {
  using C = TMDBUSCertification;
  static const std::vector<C> v{C::NR, C::TVY, C::TVY7, C::TVG, C::TVPG, C::TV14, C::TVMA};
  return v;
}
const std::vector<TMDBUSCertification>& TMDBUSCertifications::allRatings() {
  using C = TMDBUSCertification;
  // Sorted by the table's rank: NR 0, TV-Y 1, TV-Y7 2, G and TV-G 3, PG and TV-PG 4, PG-13 5,
  // TV-14 6, R 7, TV-MA 8, NC-17 9.
  static const std::vector<C> v{C::NR, C::TVY, C::TVY7, C::G, C::TVG, C::PG, C::TVPG, C::PG13, C::TV14, C::R, C::TVMA, C::NC17};
  return v;
}

// The raw value is the numeric id, for example drama gives 18.
int rawValue(TMDBAPIGenre g) { return static_cast<int>(g); }
// An id that is not in the table, such as 1, gives nullopt.
std::optional<TMDBAPIGenre> genreFromRawValue(std::int64_t id) {
  for (const auto& [g, name] : genreTable)
    if (static_cast<std::int64_t>(g) == id) return g;
  return std::nullopt;
}
std::string_view englishName(TMDBAPIGenre g) {
  for (const auto& [c, name] : genreTable)
    if (c == g) return name;
  return "";
}
std::string description(TMDBAPIGenre g) { return baseworks::localized(englishName(g)); }
const std::vector<TMDBAPIGenre>& TMDBAPIGenres::allCases() {
  static const std::vector<TMDBAPIGenre> v = [] {
    std::vector<TMDBAPIGenre> out;
    for (const auto& [g, name] : genreTable) out.push_back(g);
    return out;
  }();
  return v;
}
// Example: {drama, thriller} gives "Drama, Thriller" in localised form. The separator is left out
// only while out is still empty.
std::string prettyPrint(const std::vector<TMDBAPIGenre>& genres) {
  std::string out;
  for (auto g : genres) out += (out.empty() ? "" : ", ") + description(g);
  return out;
}

// NR only fills the member until the loop has run. The constructor throws when no entry gives a
// known rating.
TMDBContentReleaseDate::TMDBContentReleaseDate(const baseworks::JSONDictionary& json)
    : local(requiredText(json, "iso_3166_1")), certification(TMDBUSCertification::NR) {
  const auto& entries = baseworks::required(baseworks::array(json, "release_dates"), "release_dates");
  std::optional<TMDBUSCertification> last;
  // Entries that are not objects, and entries with a missing or empty certification or an unknown
  // one, are skipped. The last recognised entry wins, so "", "PG-13", "R" gives R.
  for (const auto& entry : entries) {
    const auto* d = entry.if_object();
    if (!d) continue;
    auto text = baseworks::string(*d, "certification");
    if (!text || text->empty()) continue;
    if (auto c = enumFromRawValue(std::string_view(*text), std::type_identity<TMDBUSCertification>{})) last = c;
  }
  certification = baseworks::required(last, "certification");
}

std::string_view rawValue(TMDBVideo::ContentType type) {
  for (const auto& [t, raw] : contentTypes)
    if (t == type) return raw;
  return "";
}
// Site has only one value, so every site writes the same text.
std::string_view rawValue(TMDBVideo::Site) { return "YouTube"; }
std::optional<TMDBVideo::ContentType> enumFromRawValue(std::string_view raw, std::type_identity<TMDBVideo::ContentType>) {
  for (const auto& [t, text] : contentTypes)
    if (text == raw) return t;
  return std::nullopt;
}
std::optional<TMDBVideo::Site> enumFromRawValue(std::string_view raw, std::type_identity<TMDBVideo::Site>) {
  if (raw == "YouTube") return TMDBVideo::Site::youtube;
  return std::nullopt;
}

TMDBVideo::TMDBVideo(std::string id_, std::string key_, std::string name_, Site site_, double size_, ContentType type_,
                     std::optional<Date> publicationDate)
    : id(std::move(id_)), key(std::move(key_)), name(std::move(name_)), site(site_), size(size_), type(type_),
      publicashionDate(publicationDate) {}

// Every field except the date is required, and site and type must be known values, or construction
// throws.
TMDBVideo::TMDBVideo(const baseworks::JSONDictionary& json)
    : id(requiredText(json, "id")),
      key(requiredText(json, "key")),
      name(requiredText(json, "name")),
      site(requiredEnum<Site>(json, "site")),
      size(baseworks::required(baseworks::number(json, "size"), "size")),
      type(requiredEnum<ContentType>(json, "type")),
      // TMDB writes a full timestamp here, not the calendar day of its other dates.
      publicashionDate(tmdbTimestampOrDate(json, "published_at")) {}

// The thumbnail address is the base address, then the key, then "/maxresdefault.jpg". The result
// is used only if it parses as an address with a host.
std::optional<TMDBPosterImage> TMDBVideo::poster() const {
  std::string url = TMDBAPIConstants::youtubeThumbnailBaseURL() + key + "/maxresdefault.jpg";
  if (!isAddressWithHost(url)) return std::nullopt;
  return TMDBPosterImage::fromURL(std::move(url));
}

namespace {
// Returns a copy of the first video of that type, with no preference for size or site.
std::optional<TMDBVideo> firstOfType(const std::vector<TMDBVideo>& videos, TMDBVideo::ContentType type) {
  for (const auto& v : videos)
    if (v.type == type) return v;
  return std::nullopt;
}
}  // namespace

std::optional<TMDBVideo> playableTrailer(const std::vector<TMDBVideo>& videos) {
  return firstOfType(videos, TMDBVideo::ContentType::trailer);
}
std::optional<TMDBVideo> playableTeaser(const std::vector<TMDBVideo>& videos) {
  return firstOfType(videos, TMDBVideo::ContentType::teaser);
}
// A trailer is preferred, and a teaser is returned only when the list has no trailer.
std::optional<TMDBVideo> playableTrailerOrTeaser(const std::vector<TMDBVideo>& videos) {
  if (auto t = playableTrailer(videos)) return t;
  return playableTeaser(videos);
}

// profile_path is required, so a person without a profile image cannot be built from the API.
TMDBPerson::TMDBPerson(const baseworks::JSONDictionary& json)
    : id(requiredInteger(json, "id")), name(requiredText(json, "name")), posterPath(requiredText(json, "profile_path")) {}

TMDBContentCastMember::TMDBContentCastMember(const baseworks::JSONDictionary& json)
    : person(json), order(requiredInteger(json, "order")) {}

// The cast key is required, and building each element is left to baseworks::models.
TMDBContentCreditDetails::TMDBContentCreditDetails(const baseworks::JSONDictionary& json)
    : cast(baseworks::models<TMDBContentCastMember>(baseworks::required(baseworks::array(json, "cast"), "cast"))) {}

TMDBContentKeyword::TMDBContentKeyword(const baseworks::JSONDictionary& json)
    : id(requiredInteger(json, "id")), name(requiredText(json, "name")) {}

// The integer id is stored as its decimal text, for example 18 becomes "18".
TMDBContentGenre::TMDBContentGenre(const baseworks::JSONDictionary& json)
    : id(std::to_string(requiredInteger(json, "id"))), name(requiredText(json, "name")) {}

// Example: "18" gives drama. "+18" and "" are rejected by the digit check, and "12345" passes the
// check but gives nullopt because that id is not in the table.
std::optional<TMDBAPIGenre> TMDBContentGenre::genre() const {
  auto v = baseworks::integerValue(boost::json::value(id));
  // Only plain decimal digits name a genre (no blanks or signs that the lenient reader takes).
  if (!v || id.empty() || id.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return genreFromRawValue(*v);
}

std::string prettyPrint(const std::vector<TMDBContentGenre>& genres) {
  std::string out;
  for (const auto& g : genres) out += (out.empty() ? "" : ", ") + g.name;
  return out;
}

// Encoded forms.

void putDate(boost::json::object& o, std::string_view key, const std::optional<Date>& date) {
  // Nothing is written for an unset date, so takeDate reads the key back as nullopt.
  if (date) o[key] = timeIntervalSince1970(*date);
}
// A missing or null key gives nullopt. A string is rejected even when numberValue could read it,
// so "100" throws while the number 100 gives the date 100 seconds after 1970.
std::optional<Date> takeDate(const boost::json::object& o, std::string_view key) {
  const auto* v = baseworks::find(o, key);
  if (!v || v->is_null()) return std::nullopt;
  auto seconds = baseworks::numberValue(*v);
  if (!seconds || v->is_string()) throw baseworks::InvalidValueError(std::string(key), "expected seconds since 1970");
  return dateWithTimeIntervalSince1970(*seconds);
}
// Turns a missing or null date into the error that required raises.
Date takeRequiredDate(const boost::json::object& o, std::string_view key) {
  return baseworks::required(takeDate(o, key), key);
}

// The encoded form is the raw API text, for example "R".
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, TMDBUSCertification c) { v = rawValue(c); }
TMDBUSCertification tag_invoke(boost::json::value_to_tag<TMDBUSCertification>, const boost::json::value& v) {
  return baseworks::encodedRawValue<TMDBUSCertification>(v, "TMDBUSCertification");
}
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, TMDBAPIGenre g) { v = rawValue(g); }
TMDBAPIGenre tag_invoke(boost::json::value_to_tag<TMDBAPIGenre>, const boost::json::value& v) {
  // Only a number that is in the genre table decodes. 18 gives drama, while the string "18" and
  // the number 1 both throw.
  auto id = v.is_string() ? std::nullopt : baseworks::integerValue(v);
  auto g = id ? genreFromRawValue(*id) : std::nullopt;
  if (!g) throw baseworks::InvalidValueError("TMDBAPIGenre", "unknown genre id");
  return *g;
}

// The encoded form uses the keys "local" and "certification" and is read back through the
// two-value constructor, not through the API reader.
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBContentReleaseDate& r) {
  v = boost::json::object{{"local", r.local}, {"certification", rawValue(r.certification)}};
}
TMDBContentReleaseDate tag_invoke(boost::json::value_to_tag<TMDBContentReleaseDate>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "TMDBContentReleaseDate");
  return TMDBContentReleaseDate(baseworks::take<std::string>(o, "local"), baseworks::take<TMDBUSCertification>(o, "certification"));
}

// The date key is written only when a date is set.
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBVideo& video) {
  boost::json::object o{{"id", video.id},
                        {"key", video.key},
                        {"name", video.name},
                        {"site", rawValue(video.site)},
                        {"size", video.size},
                        {"type", rawValue(video.type)}};
  putDate(o, "publicashionDate", video.publicashionDate);
  v = std::move(o);
}
// Every take here runs before the site and type checks, so a missing key throws before any
// unknown-value error.
TMDBVideo tag_invoke(boost::json::value_to_tag<TMDBVideo>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "TMDBVideo");
  auto site = enumFromRawValue(baseworks::take<std::string>(o, "site"), std::type_identity<TMDBVideo::Site>{});
  auto type = enumFromRawValue(baseworks::take<std::string>(o, "type"), std::type_identity<TMDBVideo::ContentType>{});
  if (!site) throw baseworks::InvalidValueError("site", "unknown video site");
  if (!type) throw baseworks::InvalidValueError("type", "unknown video type");
  return TMDBVideo(baseworks::take<std::string>(o, "id"), baseworks::take<std::string>(o, "key"),
                   baseworks::take<std::string>(o, "name"), *site, baseworks::take<double>(o, "size"), *type,
                   takeDate(o, "publicashionDate"));
}

// The encoded key is posterPath, whereas the API reader uses profile_path.
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBPerson& p) {
  v = boost::json::object{{"id", p.id}, {"name", p.name}, {"posterPath", p.posterPath}};
}
TMDBPerson tag_invoke(boost::json::value_to_tag<TMDBPerson>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "TMDBPerson");
  return TMDBPerson(baseworks::take<std::int64_t>(o, "id"), baseworks::take<std::string>(o, "name"),
                    baseworks::take<std::string>(o, "posterPath"));
}
// The person is nested as its own encoded object.
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBContentCastMember& m) {
  v = boost::json::object{{"person", boost::json::value_from(m.person)}, {"order", m.order}};
}
TMDBContentCastMember tag_invoke(boost::json::value_to_tag<TMDBContentCastMember>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "TMDBContentCastMember");
  return TMDBContentCastMember(baseworks::take<TMDBPerson>(o, "person"), baseworks::take<std::int64_t>(o, "order"));
}
// The encoded form holds only the cast, and each member is encoded through its own tag_invoke.
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBContentCreditDetails& c) {
  v = boost::json::object{{"cast", baseworks::disassembledJSON(c.cast)}};
}
TMDBContentCreditDetails tag_invoke(boost::json::value_to_tag<TMDBContentCreditDetails>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "TMDBContentCreditDetails");
  return TMDBContentCreditDetails(baseworks::take<std::vector<TMDBContentCastMember>>(o, "cast"));
}
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBContentKeyword& k) {
  v = boost::json::object{{"id", k.id}, {"name", k.name}};
}
TMDBContentKeyword tag_invoke(boost::json::value_to_tag<TMDBContentKeyword>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "TMDBContentKeyword");
  return TMDBContentKeyword(baseworks::take<std::int64_t>(o, "id"), baseworks::take<std::string>(o, "name"));
}
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBContentGenre& g) {
  v = boost::json::object{{"id", g.id}, {"name", g.name}};
}
// The genre id stays as text in the encoded form, as it is held in the struct.
TMDBContentGenre tag_invoke(boost::json::value_to_tag<TMDBContentGenre>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "TMDBContentGenre");
  return TMDBContentGenre(baseworks::take<std::string>(o, "id"), baseworks::take<std::string>(o, "name"));
}

}  // namespace vantry
