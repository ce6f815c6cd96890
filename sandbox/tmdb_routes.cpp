// TMDB version 3 as the sandbox serves it: film and series details with "append_to_response",
// seasons, discovery, popular, trending, search, collections and lists, paged twenty to a page,
// and TMDB's error answers ("status_code" 34 for unknown resources, 7 for a missing key).
#include "sandbox/server.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sandbox {
namespace {

namespace json = boost::json;

// Number of results on each page of every paged answer; paged() uses it both for the offset of a
// page and for the page count.
constexpr int pageSize = 20;

// One film record of the sample catalogue. Its text fields point at string literals in the static
// table, so they stay valid for the whole run; genres are keys into genreNames(), companies are
// matched by discover's with_companies, and collection is matched by the collection route.
struct Film {
  int id;
  const char* title;
  const char* originalTitle;
  const char* language;
  const char* releaseDate;
  std::vector<int> genres;
  const char* poster;
  const char* backdrop;
  double popularity;
  double voteAverage;
  int voteCount;
  int runtime;
  const char* certification;  // US rating
  std::vector<int> companies;
  int collection;  // 0: none
  const char* imdb;
  const char* overview;
};

// The film catalogue, built once on first use as a function-local static and only read afterwards,
// so handlers running on several server threads share it without writing to it. Routes that sort
// or filter work on copies of it.
const std::vector<Film>& films() {
  static const std::vector<Film> all = {
      {550, "Fight Club", "Fight Club", "en", "1999-10-15", {18}, "/pB8BM7pdSp6B6Ih7QZ4DrQ3PmJK.jpg", "/hZkgoQYus5vegHoetLkCJzb17zJ.jpg", 61.4, 8.4, 26280, 139, "R", {508, 711, 20555}, 0, "tt0137523", "A ticking-time-bomb insomniac and a slippery soap salesman channel primal male aggression into a shocking new form of therapy."},
      {603, "The Matrix", "The Matrix", "en", "1999-03-31", {28, 878}, "/f89U3ADr1oiB1s9GkdPOEpXUk5H.jpg", "/fNG7i7RqMErkcqhohV2a6cV1Ehy.jpg", 83.1, 8.2, 24000, 136, "R", {79, 372}, 2344, "tt0133093", "Set in the 22nd century, The Matrix tells the story of a computer hacker who joins a group of underground insurgents."},
      {604, "The Matrix Reloaded", "The Matrix Reloaded", "en", "2003-05-15", {28, 878, 53}, "/9TGHDvWrqKBzwDxDodHYXEmOE6J.jpg", "/pxK1iK6anS6erGg4QePmMKbB1E7.jpg", 40.2, 7.0, 10000, 138, "R", {79}, 2344, "tt0234215", "Six months after the events depicted in The Matrix, Neo has proved to be a good omen for the free humans."},
      {605, "The Matrix Revolutions", "The Matrix Revolutions", "en", "2003-11-05", {28, 878, 53}, "/t1wm4PgOQ8e4z1C6tk1yDNrps4T.jpg", "/533xAMhhVyjTy8hwMUFEt5TuDfR.jpg", 35.5, 6.7, 9000, 129, "R", {79}, 2344, "tt0242653", "The human city of Zion defends itself against the massive invasion of the machines."},
      {13, "Forrest Gump", "Forrest Gump", "en", "1994-06-23", {35, 18, 10749}, "/arw2vcBveWOVZr6pxd9XTd1TdQa.jpg", "/qdIMHd4sEfJSckfVJfKQvisL02a.jpg", 70.0, 8.5, 26000, 142, "PG-13", {4}, 0, "tt0109830", "A man with a low IQ has accomplished great things in his life and been present during significant historic events."},
      {680, "Pulp Fiction", "Pulp Fiction", "en", "1994-09-10", {53, 80}, "/d5iIlFn5s0ImszYzBPb8JPIfbXD.jpg", "/suaEOtk1N1sgg2MTM7oZd2cfVp3.jpg", 65.3, 8.5, 27000, 154, "R", {14, 59}, 0, "tt0110912", "A burger-loving hit man, his philosophical partner and a washed-up boxer converge in this sprawling crime caper."},
      {155, "The Dark Knight", "The Dark Knight", "en", "2008-07-16", {18, 28, 80, 53}, "/qJ2tW6WMUDux911r6m7haRef0WH.jpg", "/dqK9Hag1054tghRQSqLSfrkvQnA.jpg", 90.2, 8.5, 31000, 152, "PG-13", {174, 923}, 0, "tt0468569", "Batman raises the stakes in his war on crime with the help of Lt. Jim Gordon and District Attorney Harvey Dent."},
      {27205, "Inception", "Inception", "en", "2010-07-15", {28, 878, 12}, "/oYuLEt3zVCKq57qu2F8dT7NIa6f.jpg", "/8ZTVqvKDQ8emSGUEMjsS4yHAwrp.jpg", 92.7, 8.4, 34000, 148, "PG-13", {923, 9996}, 0, "tt1375666", "Cobb, a skilled thief who commits corporate espionage by infiltrating the subconscious of his targets."},
      {157336, "Interstellar", "Interstellar", "en", "2014-11-05", {12, 18, 878}, "/gEU2QniE6E77NI6lCU6MxlNBvIx.jpg", "/xJHokMbljvjADYdit5fK5VQsXEG.jpg", 140.2, 8.4, 33000, 169, "PG-13", {923, 9996, 13769}, 0, "tt0816692", "The adventures of a group of explorers who make use of a newly discovered wormhole."},
      {129, "Spirited Away", "千と千尋の神隠し", "ja", "2001-07-20", {16, 10751, 14}, "/39wmItIWsg5sZMyRUHLkWBcuVCM.jpg", "/mSDsSDwaP3E7dEfUPWmtHCzbIcQ.jpg", 95.4, 8.5, 15000, 125, "PG", {10342}, 0, "tt0245429", "A young girl, Chihiro, becomes trapped in a strange new world of spirits."},
      {496243, "Parasite", "기생충", "ko", "2019-05-30", {35, 53, 18}, "/7IiTTgloJzvGI1TAYymCfbfl3vT.jpg", "/hiKmpZMGZsrkA3cdce8a7Dpos1j.jpg", 80.1, 8.5, 17000, 133, "R", {4399}, 0, "tt6751668", "All unemployed, Ki-taek's family takes peculiar interest in the wealthy and glamorous Parks."},
      {238, "The Godfather", "The Godfather", "en", "1972-03-14", {18, 80}, "/3bhkrj58Vtu7enYsRolD1fZdja1.jpg", "/tmU7GeKVybMWFButWEGl2M4GeiP.jpg", 110.3, 8.7, 19000, 175, "R", {4, 10211}, 0, "tt0068646", "Spanning the years 1945 to 1955, a chronicle of the fictional Italian-American Corleone crime family."},
      {278, "The Shawshank Redemption", "The Shawshank Redemption", "en", "1994-09-23", {18, 80}, "/9cqNxx0GxF0bflZmeSMuL5tnGzr.jpg", "/kXfqcdQKsToO0OUXHcrrNCHDBzO.jpg", 120.5, 8.7, 25000, 142, "R", {97}, 0, "tt0111161", "Imprisoned in the 1940s for the double murder of his wife and her lover, upstanding banker Andy Dufresne begins a new life."},
      {424, "Schindler's List", "Schindler's List", "en", "1993-12-15", {18, 36, 10752}, "/sF1U4EUQS8YHUYjNl3pMGNIQyr0.jpg", "/zb6fM1CX41D9rF9hdgclu0peUmy.jpg", 55.6, 8.6, 15000, 195, "R", {56, 57}, 0, "tt0108052", "The true story of how businessman Oskar Schindler saved over a thousand Jewish lives from the Nazis."},
      {389, "12 Angry Men", "12 Angry Men", "en", "1957-04-10", {18}, "/ow3wq89wM8qd5X7hWKxiRfsFf9C.jpg", "/qqHQsStV6exghCM7zbObuYBiYxw.jpg", 40.1, 8.5, 8000, 97, "NR", {10212}, 0, "tt0050083", "The defense and the prosecution have rested and the jury is filing into the jury room to decide if a young man is guilty."},
      {122, "The Lord of the Rings: The Return of the King", "The Lord of the Rings: The Return of the King", "en", "2003-12-01", {12, 14, 28}, "/rCzpDGLbOoPwLjy3OAm5NUPOTrC.jpg", "/lXhgCODAbBXL5buk9yEmTpOoOgR.jpg", 99.0, 8.5, 23000, 201, "PG-13", {12}, 0, "tt0167260", "As armies mass for a final battle that will decide the fate of the world, Aragorn tries to draw Sauron's attention."},
      {862, "Toy Story", "Toy Story", "en", "1995-10-30", {16, 12, 10751, 35}, "/uXDfjJbdP4ijW5hWSBrPrlKpxab.jpg", "/3Rfvhy1Nl6sSGJwyjb0QiZzZYlB.jpg", 100.7, 8.0, 18000, 81, "G", {3}, 0, "tt0114709", "Led by Woody, Andy's toys live happily in his room until Andy's birthday brings Buzz Lightyear onto the scene."},
      {12, "Finding Nemo", "Finding Nemo", "en", "2003-05-30", {16, 10751}, "/eHuGQ10FUzK1mdOY69wF5pGgEf5.jpg", "/dFYguAfeVt19qAbzJ5mArn7DEJw.jpg", 85.2, 7.8, 19000, 100, "G", {3}, 0, "tt0266543", "Nemo, an adventurous young clownfish, is unexpectedly taken from his Great Barrier Reef home to a dentist's office aquarium."},
      {1726, "Iron Man", "Iron Man", "en", "2008-04-30", {28, 878, 12}, "/78lPtwv72eTNqFW9COBYI0dWDJa.jpg", "/cyecB7godJ6kNHGONFjUyVN9OX5.jpg", 75.9, 7.6, 26000, 126, "PG-13", {420}, 0, "tt0371746", "After being held captive in an Afghan cave, billionaire engineer Tony Stark creates a unique weaponized suit of armor."},
      {24428, "The Avengers", "The Avengers", "en", "2012-04-25", {878, 28, 12}, "/RYMX2wcKCBAr24UyPD7xwmjaTn.jpg", "/9BBTo63ANSmhC4e6r62OJFuK2GL.jpg", 88.4, 7.7, 30000, 143, "PG-13", {420}, 0, "tt0848228", "When an unexpected enemy emerges, Nick Fury assembles a team of heroes to save the world."},
      {19995, "Avatar", "Avatar", "en", "2009-12-15", {28, 12, 14, 878}, "/kyeqWdyUXW608qlYkRqosgbbJyK.jpg", "/vL5LR6WdxWPjLPFRLe133jXWsh5.jpg", 105.1, 7.6, 31000, 162, "PG-13", {444, 574, 290}, 0, "tt0499549", "In the 22nd century, a paraplegic Marine is dispatched to the moon Pandora on a unique mission."},
      {597, "Titanic", "Titanic", "en", "1997-11-18", {18, 10749}, "/9xjZS2rlVxm8SFx8kPC3aIGCOYQ.jpg", "/rzdPqYx7Um4FUZeD8wpXqjAUcEm.jpg", 97.3, 7.9, 24000, 194, "PG-13", {4, 25, 306}, 0, "tt0120338", "101-year-old Rose DeWitt Bukater tells the story of her life aboard the Titanic, 84 years later."},
      {98, "Gladiator", "Gladiator", "en", "2000-05-01", {28, 18, 12}, "/ty8TGRuvJLPUmAR1H1nRIsgwvim.jpg", "/Ar7QuJ7sJEiC0oP3I8fKBKIQD9u.jpg", 78.0, 8.2, 18000, 155, "R", {7, 521}, 0, "tt0172495", "In the year 180, the death of emperor Marcus Aurelius throws the Roman Empire into chaos."},
      {807, "Se7en", "Se7en", "en", "1995-09-22", {80, 9648, 53}, "/191nKfP0ehp3uIvWqgPbFmI4lv9.jpg", "/2CvudbzgPjzo8Jj2yHUO2LNF4DP.jpg", 68.9, 8.4, 20000, 127, "R", {1885}, 0, "tt0114369", "Two homicide detectives are on a desperate hunt for a serial killer whose crimes are based on the seven deadly sins."},
      {769, "GoodFellas", "GoodFellas", "en", "1990-09-12", {18, 80}, "/aKuFiU82s5ISJpGZp7YkIr3kCUd.jpg", "/sw7mordbZxgITU877yTpZCud90M.jpg", 50.2, 8.5, 12000, 145, "R", {8880}, 0, "tt0099685", "The true story of Henry Hill, a half-Irish, half-Sicilian Brooklyn kid adopted by neighbourhood gangsters."},
  };
  return all;
}

// Linear search by id; the pointer it returns points into the static table and stays valid, and
// nullptr means the route should answer TMDB's 404.
const Film* findFilm(int id) {
  for (const auto& f : films())
    if (f.id == id) return &f;
  return nullptr;
}

// Copies plain ids into a JSON array, for the genre_ids field of list entries.
json::array intArray(const std::vector<int>& v) {
  json::array a;
  for (int i : v) a.push_back(i);
  return a;
}

// The short form that list answers carry.
json::object listItem(const Film& f, bool withMediaType) {
  // adult and video are always false here; every other field comes straight from the film record.
  json::object o{{"adult", false},
                 {"backdrop_path", f.backdrop},
                 {"genre_ids", intArray(f.genres)},
                 {"id", f.id},
                 {"original_language", f.language},
                 {"original_title", f.originalTitle},
                 {"overview", f.overview},
                 {"popularity", f.popularity},
                 {"poster_path", f.poster},
                 {"release_date", f.releaseDate},
                 {"title", f.title},
                 {"video", false},
                 {"vote_average", f.voteAverage},
                 {"vote_count", f.voteCount}};
  // Only answers that mix kinds (trending, collection parts, recommendations, lists) pass true, so
  // their entries carry media_type "movie".
  if (withMediaType) o["media_type"] = "movie";
  return o;
}

// Genre id to name, built once like the catalogues; genreObjects() looks ids up here.
const std::map<int, const char*>& genreNames() {
  static const std::map<int, const char*> names = {
      {28, "Action"},  {12, "Adventure"}, {16, "Animation"},  {35, "Comedy"},   {80, "Crime"},
      {99, "Documentary"}, {18, "Drama"}, {10751, "Family"},  {14, "Fantasy"},  {36, "History"},
      {27, "Horror"},  {10402, "Music"},  {9648, "Mystery"},  {10749, "Romance"}, {878, "Science Fiction"},
      {10770, "TV Movie"}, {53, "Thriller"}, {10752, "War"},   {37, "Western"}};
  return names;
}

// Turns genre ids into {id, name} objects for detail answers. An id missing from the table still
// appears, named "Unknown": a show listing genre 10765 gets {"id":10765,"name":"Unknown"}.
json::array genreObjects(const std::vector<int>& ids) {
  json::array a;
  for (int id : ids) {
    auto it = genreNames().find(id);
    a.push_back(json::object{{"id", id}, {"name", it == genreNames().end() ? "Unknown" : it->second}});
  }
  return a;
}

// Reads append_to_response as a comma-separated list into a set, so "credits,,videos,credits"
// gives {credits, videos}: empty items are dropped and repeats collapse. Names no detail builder
// checks are ignored.
std::set<std::string> appended(const httplib::Request& req) {
  std::set<std::string> out;
  std::stringstream in(param(req, "append_to_response"));
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) out.insert(item);
  return out;
}

// The language part of a "language" parameter such as "de-DE".
std::string languageOf(const httplib::Request& req) {
  // Without a language parameter the default "en-US" gives "en".
  std::string l = param(req, "language", "en-US");
  // When the value has no '-', find returns npos and substr keeps the whole value, so "de" stays
  // "de".
  return l.substr(0, l.find('-'));
}

// Builds the full film answer from the record plus the request: language picks the overview text,
// and each name in append_to_response adds one more top-level block after the base fields.
json::object filmDetails(const Film& f, const httplib::Request& req) {
  json::array companies;
  // Each company id becomes a sample company object whose name is "Studio " followed by the id,
  // for example "Studio 79".
  for (int c : f.companies) companies.push_back(json::object{{"id", c}, {"logo_path", nullptr}, {"name", "Studio " + std::to_string(c)}, {"origin_country", "US"}});
  // belongs_to_collection is JSON null unless the film's collection is 2344, the one collection
  // this file describes; a collection of 0 also gives null.
  json::value collection = nullptr;
  if (f.collection == 2344)
    collection = json::object{{"id", 2344}, {"name", "The Matrix Collection"}, {"poster_path", "/bV9qTVHTVf0gkW0j7p7M0ILD4pG.jpg"}, {"backdrop_path", "/bRm2DEgUiYciDw3myHuYFInD7la.jpg"}};
  std::string overview = f.overview;
  // A German request is recognisable in the answer: overview gets the "[de] " prefix, while titles
  // stay as they are.
  if (languageOf(req) == "de") overview = std::string("[de] ") + f.overview;
  // origin_country is derived from the language: "en" gives US, "ja" gives JP and any other
  // language gives KR. budget and revenue are the same fixed numbers for every film.
  json::object o{{"adult", false},
                 {"backdrop_path", f.backdrop},
                 {"belongs_to_collection", collection},
                 {"budget", 63000000},
                 {"genres", genreObjects(f.genres)},
                 {"homepage", ""},
                 {"id", f.id},
                 {"imdb_id", f.imdb},
                 {"origin_country", json::array{std::string(f.language) == "en" ? "US" : (std::string(f.language) == "ja" ? "JP" : "KR")}},
                 {"original_language", f.language},
                 {"original_title", f.originalTitle},
                 {"overview", overview},
                 {"popularity", f.popularity},
                 {"poster_path", f.poster},
                 {"production_companies", companies},
                 {"release_date", f.releaseDate},
                 {"revenue", 100853753},
                 {"runtime", f.runtime},
                 {"status", "Released"},
                 {"tagline", ""},
                 {"title", f.title},
                 {"video", false},
                 {"vote_average", f.voteAverage},
                 {"vote_count", f.voteCount}};
  // Parsed once here; each block below is added only when its name is in the set.
  auto extras = appended(req);
  // The credits block holds the same four cast entries, in order 0 to 3, whatever film was asked
  // for, and an empty crew.
  if (extras.count("credits")) {
    o["credits"] = json::object{
        {"id", f.id},
        {"cast", json::array{
                     json::object{{"adult", false}, {"gender", 2}, {"id", 819}, {"known_for_department", "Acting"}, {"name", "Edward Norton"}, {"original_name", "Edward Norton"}, {"popularity", 26.9}, {"profile_path", "/8nytsqL59SFJTVYVrN72k6qkGgJ.jpg"}, {"cast_id", 4}, {"character", "The Narrator"}, {"credit_id", "52fe4250c3a36847f80149f3"}, {"order", 0}},
                     json::object{{"adult", false}, {"gender", 2}, {"id", 287}, {"known_for_department", "Acting"}, {"name", "Brad Pitt"}, {"original_name", "Brad Pitt"}, {"popularity", 50.1}, {"profile_path", "/cckcYc2v0yh1tc9QjRelptcOBko.jpg"}, {"cast_id", 5}, {"character", "Tyler Durden"}, {"credit_id", "52fe4250c3a36847f80149f7"}, {"order", 1}},
                     json::object{{"adult", false}, {"gender", 1}, {"id", 1283}, {"known_for_department", "Acting"}, {"name", "Helena Bonham Carter"}, {"original_name", "Helena Bonham Carter"}, {"popularity", 20.2}, {"profile_path", nullptr}, {"cast_id", 7}, {"character", "Marla Singer"}, {"credit_id", "631f0289568463007bbe28a6"}, {"order", 2}},
                     json::object{{"adult", false}, {"gender", 2}, {"id", 7470}, {"known_for_department", "Acting"}, {"name", "Meat Loaf"}, {"original_name", "Meat Loaf"}, {"popularity", 8.3}, {"profile_path", "/7gKLR1u46OB8WJ6m06LemNBCMx6.jpg"}, {"cast_id", 8}, {"character", "Robert 'Bob' Paulson"}, {"credit_id", "52fe4250c3a36847f80149ff"}, {"order", 3}}}},
        {"crew", json::array{}}};
  }
  // Three videos that differ in site, type and official flag, and in the form of published_at: two
  // carry a full timestamp, one only a date.
  if (extras.count("videos")) {
    o["videos"] = json::object{{"results", json::array{
        json::object{{"iso_639_1", "en"}, {"iso_3166_1", "US"}, {"name", "Behind the scenes"}, {"key", "6JnN1DmbqoU"}, {"site", "YouTube"}, {"size", 480}, {"type", "Behind the Scenes"}, {"official", true}, {"published_at", "2019-02-01T10:00:00.000Z"}, {"id", "5c9294240e0a267cd516835f"}},
        json::object{{"iso_639_1", "en"}, {"iso_3166_1", "US"}, {"name", "Vimeo cut"}, {"key", "123456"}, {"site", "Vimeo"}, {"size", 1080}, {"type", "Trailer"}, {"official", false}, {"published_at", "2015-02-01T10:00:00.000Z"}, {"id", "5c9294240e0a267cd5168360"}},
        json::object{{"iso_639_1", "en"}, {"iso_3166_1", "US"}, {"name", "Official Trailer"}, {"key", "BdJKm16Co6M"}, {"site", "YouTube"}, {"size", 1080}, {"type", "Trailer"}, {"official", true}, {"published_at", "2014-10-02"}, {"id", "533ec654c3a36854480003eb"}}}}};
  }
  // The backdrop and poster entries reuse the film's own image paths; the three logos differ in
  // language (en, null, en) and file type.
  if (extras.count("images")) {
    o["images"] = json::object{
        {"backdrops", json::array{json::object{{"aspect_ratio", 1.778}, {"height", 1080}, {"iso_639_1", nullptr}, {"file_path", f.backdrop}, {"vote_average", 5.4}, {"vote_count", 10}, {"width", 1920}}}},
        {"logos", json::array{
                      json::object{{"aspect_ratio", 3.1}, {"height", 300}, {"iso_639_1", "en"}, {"file_path", "/logo-vector.svg"}, {"vote_average", 5.3}, {"vote_count", 3}, {"width", 930}},
                      json::object{{"aspect_ratio", 3.1}, {"height", 300}, {"iso_639_1", nullptr}, {"file_path", "/logo-textless.png"}, {"vote_average", 5.2}, {"vote_count", 2}, {"width", 930}},
                      json::object{{"aspect_ratio", 3.1}, {"height", 300}, {"iso_639_1", "en"}, {"file_path", "/logo-en.png"}, {"vote_average", 5.1}, {"vote_count", 1}, {"width", 930}}}},
        {"posters", json::array{json::object{{"aspect_ratio", 0.667}, {"height", 3000}, {"iso_639_1", "en"}, {"file_path", f.poster}, {"vote_average", 5.6}, {"vote_count", 12}, {"width", 2000}}}}};
  }
  // The GB entry is fixed; the US entry has a premiere without certification followed by a type 3
  // release that takes the film's certification and release date, so "1999-10-15" becomes
  // "1999-10-15T00:00:00.000Z".
  if (extras.count("release_dates")) {
    o["release_dates"] = json::object{{"results", json::array{
        json::object{{"iso_3166_1", "GB"}, {"release_dates", json::array{json::object{{"certification", "18"}, {"descriptors", json::array{}}, {"iso_639_1", ""}, {"note", ""}, {"release_date", "1999-11-12T00:00:00.000Z"}, {"type", 3}}}}},
        json::object{{"iso_3166_1", "US"}, {"release_dates", json::array{
            json::object{{"certification", ""}, {"descriptors", json::array{}}, {"iso_639_1", ""}, {"note", "Premiere"}, {"release_date", "1999-09-10T00:00:00.000Z"}, {"type", 1}},
            json::object{{"certification", f.certification}, {"descriptors", json::array{}}, {"iso_639_1", ""}, {"note", ""}, {"release_date", std::string(f.releaseDate) + "T00:00:00.000Z"}, {"type", 3}}}}}}}};
  }
  // The third keyword has a name but no id.
  if (extras.count("keywords")) {
    o["keywords"] = json::object{{"keywords", json::array{json::object{{"id", 825}, {"name", "support group"}}, json::object{{"id", 851}, {"name", "dual identity"}}, json::object{{"name", "keyword without id"}}}}};
  }
  // Recommendations are the first three other films in table order; once three are collected the
  // loop still runs to the end but adds nothing, so total_results is 3 and total_pages 1.
  if (extras.count("recommendations")) {
    json::array results;
    for (const auto& other : films()) {
      if (other.id == f.id || results.size() >= 3) continue;
      results.push_back(listItem(other, true));
    }
    o["recommendations"] = json::object{{"page", 1}, {"results", results}, {"total_pages", 1}, {"total_results", results.size()}};
  }
  return o;
}

// One episode of a season; still may be nullptr, which episodeObject() turns into JSON null.
struct Episode {
  int id;
  int number;
  const char* name;
  const char* airDate;
  int runtime;
  const char* still;
};

// A season; number is the season number used in the season route's path, not its position in the
// show's list.
struct Season {
  int id;
  int number;
  const char* airDate;
  const char* poster;
  const char* overview;
  std::vector<Episode> episodes;
};

// One series of the sample catalogue, holding its seasons and their episodes inline.
struct Show {
  int id;
  const char* name;
  const char* language;
  const char* firstAirDate;
  std::vector<int> genres;
  const char* poster;
  const char* backdrop;
  double popularity;
  double voteAverage;
  int voteCount;
  const char* rating;
  const char* imdb;
  const char* overview;
  std::vector<Season> seasons;
};

// The series catalogue, built once and only read, in the same way as films().
const std::vector<Show>& shows() {
  static const std::vector<Show> all = {
      {1396, "Breaking Bad", "en", "2008-01-20", {18, 80}, "/ggFHVNu6YYI5L9pCfOacjizRGt.jpg", "/tsRy63Mu5cu8etL1X7ZLyf7UP1M.jpg", 290.1, 8.9, 13000, "TV-MA", "tt0903747",
       "Walter White, a New Mexico chemistry teacher, is diagnosed with Stage III cancer and given a prognosis of only two years left to live.",
       {{3572, 1, "2008-01-20", "/1BP4xYv9ZG4ZVHkL7ocOziBbSYH.jpg", "High school chemistry teacher Walter White's life is suddenly transformed by a dire medical diagnosis.",
         {{62085, 1, "Pilot", "2008-01-20", 59, "/ydlY3iPfeOAvu8gVqrxPoMvzNCn.jpg"},
          {62086, 2, "Cat's in the Bag...", "2008-01-27", 49, "/tjDNvbokPLtEnpFyFPyXMOd6Zr1.jpg"},
          {62087, 3, "...And the Bag's in the River", "2008-02-10", 49, "/2kBeBlxGqBOdWlKwzAxiwkfU5on.jpg"},
          {62088, 4, "Cancer Man", "2008-02-17", 49, nullptr},
          {62089, 5, "Gray Matter", "2008-02-24", 49, "/82G3wZgEvZLKcte6yoZJahUWBtx.jpg"},
          {62090, 6, "Crazy Handful of Nothin'", "2008-03-02", 49, "/rCCLuycNPL30W3BtuB8HafxEMYz.jpg"},
          {62091, 7, "A No-Rough-Stuff-Type Deal", "2008-03-09", 48, "/1dgFAsajUpUT7DLEwjjM2ZRrxFx.jpg"}}},
        {3573, 2, "2009-03-08", "/e3oGYpoTUhOFK0BJfloru5ZmGV.jpg", "Walt must deal with the chain reaction of his choice.",
         {{62092, 1, "Seven Thirty-Seven", "2009-03-08", 47, "/tlIVfExr4vhbhbL6GoHoV0uoVmp.jpg"},
          {62093, 2, "Grilled", "2009-03-15", 46, "/yd0NkXlMZP7dgJVSyhWTyJwS9Tl.jpg"}}}}},
      {94605, "Arcane", "en", "2021-11-06", {16, 10765, 18}, "/fqldf2t8ztc9aiwn3k6mlX3tvRT.jpg", "/rkB4LyZHo1NHXFEDHl9vSD9r1lI.jpg", 120.4, 8.7, 4000, "TV-14", "tt11126994",
       "Amid the stark discord of twin cities Piltover and Zaun, two sisters fight on rival sides of a war.",
       {{134187, 1, "2021-11-06", "/xQ6GijOFnxTyUzqiwGpVxgfcgqI.jpg", "",
         {{2389512, 1, "Welcome to the Playground", "2021-11-06", 43, "/vVAM4fAKuzNVDObkKpgs3tiqBSd.jpg"},
          {2389513, 2, "Some Mysteries Are Better Left Unsolved", "2021-11-06", 40, nullptr}}}}},
  };
  return all;
}

// Linear search by id, as findFilm(); nullptr leads to TMDB's 404.
const Show* findShow(int id) {
  for (const auto& s : shows())
    if (s.id == id) return &s;
  return nullptr;
}

// Short form of a series for search results and lists; origin_country is always US and
// original_name repeats name. It carries no media_type; the list route adds "tv" itself.
json::object showListItem(const Show& s) {
  return json::object{{"adult", false},
                      {"backdrop_path", s.backdrop},
                      {"genre_ids", intArray(s.genres)},
                      {"id", s.id},
                      {"origin_country", json::array{"US"}},
                      {"original_language", s.language},
                      {"original_name", s.name},
                      {"overview", s.overview},
                      {"popularity", s.popularity},
                      {"poster_path", s.poster},
                      {"first_air_date", s.firstAirDate},
                      {"name", s.name},
                      {"vote_average", s.voteAverage},
                      {"vote_count", s.voteCount}};
}

// Builds one episode of a season answer. With language "de" the name gets the "[de] " prefix; the
// overview is generated from the numbers, for example "Episode 3 of season 1.".
json::object episodeObject(const Show& show, const Season& season, const Episode& e, const std::string& language) {
  std::string name = e.name;
  if (language == "de") name = "[de] " + name;
  // A nullptr still becomes JSON null instead of being read as a C string.
  json::value still = e.still ? json::value(e.still) : json::value(nullptr);
  return json::object{{"air_date", e.airDate},  {"episode_number", e.number}, {"episode_type", "standard"},
                      {"id", e.id},             {"name", name},               {"overview", "Episode " + std::to_string(e.number) + " of season " + std::to_string(season.number) + "."},
                      {"production_code", ""},  {"runtime", e.runtime},       {"season_number", season.number},
                      {"show_id", show.id},     {"still_path", still},        {"vote_average", 8.1},
                      {"vote_count", 120},      {"crew", json::array{}},      {"guest_stars", json::array{}}};
}

// A whole season with all its episodes, passing the language on to each one; the "_id" field is
// the text "52571" joined with the season id.
json::object seasonObject(const Show& show, const Season& season, const std::string& language) {
  json::array episodes;
  for (const auto& e : season.episodes) episodes.push_back(episodeObject(show, season, e, language));
  return json::object{{"_id", "52571" + std::to_string(season.id)},
                      {"air_date", season.airDate},
                      {"episodes", episodes},
                      {"name", "Season " + std::to_string(season.number)},
                      {"overview", season.overview},
                      {"id", season.id},
                      {"poster_path", season.poster},
                      {"season_number", season.number},
                      {"vote_average", 8.3}};
}

// Builds the full series answer; seasons get only a summary here, while their episodes are served
// by the season route.
json::object showDetails(const Show& s, const httplib::Request& req) {
  // Summary per season: episode_count is the number of episodes stored, so a season with seven
  // entries reports 7.
  json::array seasons;
  for (const auto& season : s.seasons)
    seasons.push_back(json::object{{"air_date", season.airDate}, {"episode_count", season.episodes.size()}, {"id", season.id},
                                   {"name", "Season " + std::to_string(season.number)}, {"overview", season.overview},
                                   {"poster_path", season.poster}, {"season_number", season.number}, {"vote_average", 8.0}});
  json::object o{{"adult", false},
                 {"backdrop_path", s.backdrop},
                 {"created_by", json::array{}},
                 {"episode_run_time", json::array{}},
                 {"first_air_date", s.firstAirDate},
                 {"genres", genreObjects(s.genres)},
                 {"homepage", ""},
                 {"id", s.id},
                 {"in_production", false},
                 {"languages", json::array{s.language}},
                 {"name", s.name},
                 {"number_of_seasons", s.seasons.size()},
                 {"origin_country", json::array{"US"}},
                 {"original_language", s.language},
                 {"original_name", s.name},
                 {"overview", s.overview},
                 {"popularity", s.popularity},
                 {"poster_path", s.poster},
                 {"seasons", seasons},
                 {"status", "Ended"},
                 {"type", "Scripted"},
                 {"vote_average", s.voteAverage},
                 {"vote_count", s.voteCount}};
  // As for films, each name in append_to_response adds one block; the set of names checked here
  // differs from the film one.
  auto extras = appended(req);
  // Two ratings: a fixed DE rating and the series' own rating for US.
  if (extras.count("content_ratings"))
    o["content_ratings"] = json::object{{"results", json::array{json::object{{"descriptors", json::array{}}, {"iso_3166_1", "DE"}, {"rating", "16"}},
                                                                json::object{{"descriptors", json::array{}}, {"iso_3166_1", "US"}, {"rating", s.rating}}}}};
  // Only imdb_id comes from the record; the other identifiers are the same for every series.
  if (extras.count("external_ids"))
    o["external_ids"] = json::object{{"imdb_id", s.imdb}, {"freebase_mid", nullptr}, {"tvdb_id", 81189}, {"wikidata_id", "Q1079"}};
  if (extras.count("videos"))
    o["videos"] = json::object{{"results", json::array{json::object{{"iso_639_1", "en"}, {"iso_3166_1", "US"}, {"name", "Official Trailer"}, {"key", "HhesaQXLuRY"}, {"site", "YouTube"}, {"size", 1080}, {"type", "Trailer"}, {"official", true}, {"published_at", "2013-07-15T16:00:00.000Z"}, {"id", "5c9294240e0a267cd516835f"}}}}};
  // Images hold one English logo and empty backdrop and poster lists.
  if (extras.count("images"))
    o["images"] = json::object{{"backdrops", json::array{}}, {"posters", json::array{}},
                               {"logos", json::array{json::object{{"iso_639_1", "en"}, {"file_path", "/show-logo-en.png"}, {"height", 200}, {"width", 600}, {"aspect_ratio", 3.0}, {"vote_average", 5.0}, {"vote_count", 1}}}}};
  if (extras.count("credits")) o["credits"] = json::object{{"cast", json::array{}}, {"crew", json::array{}}, {"id", s.id}};
  if (extras.count("keywords")) o["keywords"] = json::object{{"results", json::array{json::object{{"id", 2231}, {"name", "drug dealer"}}}}};
  return o;
}

// TMDB's answer for an unknown resource: HTTP 404 with status_code 34.
void notFound(httplib::Response& res) {
  sendJSON(res, R"({"success":false,"status_code":34,"status_message":"The resource you requested could not be found."})", 404);
}

// TMDB refuses a request without a key before anything else.
bool keyed(const httplib::Request& req, httplib::Response& res) {
  // Any non-empty api_key is accepted; only a missing or empty key gets the 401 with status_code
  // 7. Every route calls this first, so a request without a key and with a bad page or unknown id
  // still gets 401.
  if (!param(req, "api_key").empty()) return true;
  sendJSON(res, R"({"status_code":7,"status_message":"Invalid API key: You must be granted a valid key.","success":false})", 401);
  return false;
}

// Accepts only plain digits, one to nine of them, so stoi never sees a sign, spaces or a number
// beyond int range: "12" gives 12, while "", "-1", "1e3" and "1234567890" give false and leave out
// unchanged.
bool parseInt(const std::string& text, int& out) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoi(text);
  return true;
}

// Reads "page"; answers TMDB's error for a page out of 1...500.
bool pageOf(const httplib::Request& req, httplib::Response& res, int& page) {
  // A missing page means page 1.
  std::string text = param(req, "page", "1");
  // "abc", "0", "501" and a ten-digit number all get the same 422 answer, whose message speaks
  // only of the upper limit.
  if (!parseInt(text, page) || page < 1 || page > 500) {
    sendJSON(res, R"({"errors":["page must be less than or equal to 500"],"success":false})", 422);
    return false;
  }
  return true;
}

// Cuts one page from an already ordered vector; item maps each element of type T to the JSON
// object that goes into results.
template <class T, class Item>
json::object paged(const std::vector<T>& all, int page, Item item) {
  json::array results;
  // Page 2 starts at index 20; a page beyond the end, for example page 500 of 25 items, starts
  // past the end and yields an empty results array.
  std::size_t from = static_cast<std::size_t>(page - 1) * pageSize;
  for (std::size_t i = from; i < all.size() && i < from + pageSize; ++i) results.push_back(item(all[i]));
  // Ceiling division: 25 items give (25 + 19) / 20 = 2 pages, and an empty vector gives 0.
  int totalPages = static_cast<int>((all.size() + pageSize - 1) / pageSize);
  return json::object{{"page", page}, {"results", results}, {"total_pages", totalPages}, {"total_results", all.size()}};
}

// Splits on any of the separator characters and drops empty pieces, so "28,,12|" gives {"28",
// "12"} and an empty text gives no pieces.
std::vector<std::string> split(const std::string& text, const std::string& separators) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (separators.find(c) != std::string::npos) {
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

// "," asks for all of the ids, "|" for any of them, as TMDB reads these filters.
bool matchesIds(const std::vector<int>& have, const std::string& filter) {
  if (filter.empty()) return true;
  // One '|' anywhere switches the whole filter to any-of, so "28,878|12" matches a film with any
  // of the three ids.
  bool any = filter.find('|') != std::string::npos;
  // Each piece is read with atoi, so a piece that is not a number counts as id 0.
  auto wanted = split(filter, ",|");
  int hits = 0;
  for (const auto& w : wanted)
    if (std::find(have.begin(), have.end(), std::atoi(w.c_str())) != have.end()) ++hits;
  // In all-of mode a repeated id counts once per occurrence, so "28,28" needs 2 hits and a film
  // with genre 28 gives exactly 2. A filter of separators only, such as ",", leaves no pieces and
  // matches everything.
  return any ? hits > 0 : hits == static_cast<int>(wanted.size());
}

// A year stands for its first day as a lower bound and its last day as an upper bound.
std::string lowerBound(const std::string& v) { return v.size() == 4 ? v + "-01-01" : v; }
// With primary_release_date.gte=2003 and lte=2003 the bounds become 2003-01-01 and 2003-12-31, and
// a film dated 2003-05-15 passes both; a full date passes unchanged. Dates in YYYY-MM-DD form
// order correctly as strings.
std::string upperBound(const std::string& v) { return v.size() == 4 ? v + "-12-31" : v; }

// Registers every TMDB route under the service's prefix. The handlers capture nothing, so all they
// share is the static catalogues, which they only read.
void install(httplib::Server& server, const RouteContext& context) {
  // Every route pattern below is this prefix plus a path; patterns are regular expressions that
  // must match the whole path.
  const std::string p = context.prefix;

  // Only digits match, so "movie/popular" does not reach this handler and falls to the next
  // pattern.
  server.Get(p + R"(movie/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    if (!keyed(req, res)) return;
    const Film* f = findFilm(std::atoi(req.matches[1].str().c_str()));
    if (!f) return notFound(res);
    sendJSON(res, json::serialize(filmDetails(*f, req)));
  });

  server.Get(p + "movie/popular", [](const httplib::Request& req, httplib::Response& res) {
    if (!keyed(req, res)) return;
    int page = 1;
    if (!pageOf(req, res, page)) return;
    // A copy, so sorting never touches the shared static table.
    auto all = films();
    // Most popular first; stable_sort keeps table order for equal popularity.
    std::stable_sort(all.begin(), all.end(), [](const Film& a, const Film& b) { return a.popularity > b.popularity; });
    sendJSON(res, json::serialize(paged(all, page, [](const Film& f) { return listItem(f, false); })));
  });

  // day orders by vote count and week by vote average, both descending, then keeps the top ten, so
  // there is a single page and page 2 returns an empty results array with total_pages 1.
  server.Get(p + R"(trending/movie/(day|week))", [](const httplib::Request& req, httplib::Response& res) {
    if (!keyed(req, res)) return;
    int page = 1;
    if (!pageOf(req, res, page)) return;
    auto all = films();
    bool day = req.matches[1] == "day";
    std::stable_sort(all.begin(), all.end(), [day](const Film& a, const Film& b) {
      return day ? a.voteCount > b.voteCount : a.voteAverage > b.voteAverage;
    });
    all.resize(std::min<std::size_t>(all.size(), 10));
    sendJSON(res, json::serialize(paged(all, page, [](const Film& f) { return listItem(f, true); })));
  });

  // Registered after day|week, so those two windows reach the handler above; any other window such
  // as "month" gets the key check and then 404.
  server.Get(p + R"(trending/movie/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
    if (!keyed(req, res)) return;
    notFound(res);
  });

  // Filters the catalogue by genres, companies, certification and release date, then sorts and
  // pages the result. Each absent parameter is an empty string and does not filter.
  server.Get(p + "discover/movie", [](const httplib::Request& req, httplib::Response& res) {
    if (!keyed(req, res)) return;
    int page = 1;
    if (!pageOf(req, res, page)) return;
    std::string genres = param(req, "with_genres"), companies = param(req, "with_companies");
    // Certifications may be separated by ',' or '|'; a film passes when its certification equals
    // any one listed, so "PG-13|R" keeps both ratings.
    auto certifications = split(param(req, "certification"), ",|");
    std::string exact = param(req, "primary_release_date");
    std::string gte = param(req, "primary_release_date.gte"), lte = param(req, "primary_release_date.lte");
    std::vector<Film> matching;
    for (const auto& f : films()) {
      std::string date = f.releaseDate;
      if (!matchesIds(f.genres, genres) || !matchesIds(f.companies, companies)) continue;
      if (!certifications.empty() &&
          std::find(certifications.begin(), certifications.end(), f.certification) == certifications.end())
        continue;
      // An exact date that is a bare year selects the whole year: primary_release_date=1999 keeps
      // films dated 1999-01-01 through 1999-12-31.
      if (!exact.empty() && (date < lowerBound(exact) || date > upperBound(exact))) continue;
      if (!gte.empty() && date < lowerBound(gte)) continue;
      if (!lte.empty() && date > upperBound(lte)) continue;
      matching.push_back(f);
    }
    std::string sort = param(req, "sort_by", "popularity.desc");
    // Only a ".asc" suffix sorts ascending; "popularity.desc" and any value without the suffix
    // sort descending.
    bool ascending = sort.size() > 4 && sort.compare(sort.size() - 4, 4, ".asc") == 0;
    // rfind with position 0 is a prefix test. Any sort_by not starting with primary_release_date
    // or release_date, for example vote_average.desc, sorts by popularity.
    bool byDate = sort.rfind("primary_release_date", 0) == 0 || sort.rfind("release_date", 0) == 0;
    std::stable_sort(matching.begin(), matching.end(), [&](const Film& a, const Film& b) {
      // Popularity becomes a ten-digit integer string so that comparing strings compares numbers:
      // 140.2 gives "1000140200" and 61.4 gives "1000061400". Dates are compared as written.
      auto key = [&](const Film& f) { return byDate ? std::string(f.releaseDate) : std::to_string(static_cast<long long>(f.popularity * 1000) + 1000000000LL); };
      auto ka = key(a), kb = key(b);
      // Equal keys fall back to ascending id in both directions, so the order is fully determined.
      if (ka == kb) return a.id < b.id;
      return ascending ? ka < kb : ka > kb;
    });
    sendJSON(res, json::serialize(paged(matching, page, [](const Film& f) { return listItem(f, false); })));
  });

  server.Get(p + "search/movie", [](const httplib::Request& req, httplib::Response& res) {
    if (!keyed(req, res)) return;
    int page = 1;
    if (!pageOf(req, res, page)) return;
    std::string query = param(req, "query"), year = param(req, "year");
    std::vector<Film> matching;
    auto lower = [](std::string s) {
      for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return s;
    };
    for (const auto& f : films()) {
      // An empty query matches nothing, so search without a query answers an empty page; the
      // comparison folds only ASCII letters.
      if (query.empty() || lower(f.title).find(lower(query)) == std::string::npos) continue;
      // year is compared with the first four characters of the release date, so "1999" keeps films
      // dated in 1999.
      if (!year.empty() && std::string(f.releaseDate).substr(0, 4) != year) continue;
      matching.push_back(f);
    }
    sendJSON(res, json::serialize(paged(matching, page, [](const Film& f) { return listItem(f, false); })));
  });

  server.Get(p + "search/tv", [](const httplib::Request& req, httplib::Response& res) {
    if (!keyed(req, res)) return;
    int page = 1;
    if (!pageOf(req, res, page)) return;
    // Series search reads first_air_date_year instead of year and otherwise filters in the same
    // way as film search.
    std::string query = param(req, "query"), year = param(req, "first_air_date_year");
    std::vector<Show> matching;
    auto lower = [](std::string s) {
      for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return s;
    };
    for (const auto& s : shows()) {
      if (query.empty() || lower(s.name).find(lower(query)) == std::string::npos) continue;
      if (!year.empty() && std::string(s.firstAirDate).substr(0, 4) != year) continue;
      matching.push_back(s);
    }
    sendJSON(res, json::serialize(paged(matching, page, [](const Show& s) { return showListItem(s); })));
  });

  // Only digits match, so the longer season path does not reach this handler; the whole path must
  // match the pattern.
  server.Get(p + R"(tv/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    if (!keyed(req, res)) return;
    const Show* s = findShow(std::atoi(req.matches[1].str().c_str()));
    if (!s) return notFound(res);
    sendJSON(res, json::serialize(showDetails(*s, req)));
  });

  // The season is looked up by its number, not by its position: tv/1396/season/2 returns the
  // season numbered 2, while season/3 of that series finds none and gets 404, as does an unknown
  // series.
  server.Get(p + R"(tv/(\d+)/season/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    if (!keyed(req, res)) return;
    const Show* s = findShow(std::atoi(req.matches[1].str().c_str()));
    int number = std::atoi(req.matches[2].str().c_str());
    if (!s) return notFound(res);
    for (const auto& season : s->seasons)
      if (season.number == number) return sendJSON(res, json::serialize(seasonObject(*s, season, languageOf(req))));
    notFound(res);
  });

  // Parts are the films whose collection field equals the id, each marked as a film; an id with no
  // matching film answers 404. The name, overview and images of the answer are fixed.
  server.Get(p + R"(collection/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    if (!keyed(req, res)) return;
    int id = std::atoi(req.matches[1].str().c_str());
    json::array parts;
    for (const auto& f : films())
      if (f.collection == id) parts.push_back(listItem(f, true));
    if (parts.empty()) return notFound(res);
    sendJSON(res, json::serialize(json::object{{"id", id},
                                               {"name", "The Matrix Collection"},
                                               {"overview", "The Matrix collection comprises an ensemble of action films."},
                                               {"poster_path", "/bV9qTVHTVf0gkW0j7p7M0ILD4pG.jpg"},
                                               {"backdrop_path", "/bRm2DEgUiYciDw3myHuYFInD7la.jpg"},
                                               {"parts", parts}}));
  });

  // Only list 1 exists; its items are every film, then every series, with one person entry
  // inserted as the third item, paged like other results.
  server.Get(p + R"(list/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    if (!keyed(req, res)) return;
    int page = 1;
    if (!pageOf(req, res, page)) return;
    int id = std::atoi(req.matches[1].str().c_str());
    if (id != 1) return notFound(res);
    // A list mixes films, series and (from older lists) people.
    std::vector<json::object> items;
    // Films keep their table order and carry media_type "movie".
    for (const auto& f : films()) items.push_back(listItem(f, true));
    for (const auto& s : shows()) {
      auto o = showListItem(s);
      o["media_type"] = "tv";
      items.push_back(o);
    }
    // Index 2 makes the person the third item, on page 1. With 25 films, 2 series and the person
    // the list has 28 items: page 1 holds 20, page 2 holds 8.
    items.insert(items.begin() + 2, json::object{{"id", 287}, {"name", "Brad Pitt"}, {"media_type", "person"}, {"profile_path", "/cckcYc2v0yh1tc9QjRelptcOBko.jpg"}});
    // The items are already JSON, so the mapper returns each object unchanged.
    auto body = paged(items, page, [](const json::object& o) { return o; });
    // Lists answer under "items" instead of "results": the page's array is copied to the new key
    // and the old key removed.
    body["items"] = body["results"];
    body.erase("results");
    body["id"] = id;
    body["name"] = "Sandbox favourites";
    body["description"] = "Films and series the sandbox likes.";
    body["created_by"] = "sandbox";
    body["iso_639_1"] = "en";
    // item_count counts the whole list, 28, not the items on this page.
    body["item_count"] = items.size();
    sendJSON(res, json::serialize(body));
  });
}

// Runs during static initialisation of this file, before any server starts, so the tmdb routes are
// in registeredServices() when a server installs its route sets; the value itself is not read
// here.
const bool registered = registerService({"tmdb", servicePrefix("tmdb"), install});

}  // namespace
}  // namespace sandbox
