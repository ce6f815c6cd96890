/*
 * Exercises the JSON readers, the model construction helpers, enum decoding, the collection
 * helpers and the storage types against small parsed documents. Named is a minimal model whose
 * constructor requires "name" and reads "count" leniently. It serves to show how models() drops
 * failing entries and how modelsThrowing() stops at the first one. Film gives ObjectStorage an
 * identifier to key by.
 */
#include "baseworks/collections.hpp"
#include "baseworks/construct.hpp"
#include "baseworks/encoded_enum.hpp"
#include "baseworks/json.hpp"
#include "baseworks/storage.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace baseworks;

namespace {
// as_object throws if the text is not an object; every call here passes object text.
JSONDictionary dict(std::string_view text) { return parse(text).as_object(); }

struct Named {
  std::string name;
  std::optional<std::int64_t> count;
  // required throws MissingKeyError naming "name" when it is absent or not a string; count is
  // lenient, so the text "2" reads as 2.
  explicit Named(const JSONDictionary& json)
      : name(required(string(json, "name"), "name")), count(integer(json, "count")) {}
};
}  // namespace

TEST(JSONReadersTest, IntegerTakesWhatProvidersSend) {
  // The keys cover each JSON kind that integer() may meet, including texts with a sign, blanks or
  // a fraction.
  const auto d = dict(R"({"int":42,"neg":-7,"text":"123","signed":"+5","negtext":" -9 ","bool":true,
    "double":3.0,"fraction":3.5,"big":9223372036854775807,"huge":18446744073709551615,"hugeDouble":1e30,
    "empty":"","word":"12abc","null":null,"array":[1],"float":"1.5"})");
  // "big" is exactly INT64_MAX and reads; "huge" and "hugeDouble" are outside the int64 range.
  // "float" is refused because integer parsing stops at the '.', yet number() accepts it below.
  const std::vector<std::pair<const char*, std::optional<std::int64_t>>> cases = {
      {"int", 42},      {"neg", -7},          {"text", 123},     {"signed", 5},
      {"negtext", -9},  {"bool", 1},          {"double", 3},     {"fraction", std::nullopt},
      {"big", INT64_MAX}, {"huge", std::nullopt}, {"hugeDouble", std::nullopt}, {"empty", std::nullopt},
      {"word", std::nullopt}, {"null", std::nullopt}, {"array", std::nullopt}, {"float", std::nullopt},
      {"absent", std::nullopt},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(integer(d, key), expected) << key;
  // The strict reader refuses the text "123" that the lenient one reads.
  EXPECT_EQ(strictInteger(d, "text"), std::nullopt);
  EXPECT_EQ(strictInteger(d, "int"), 42);
  EXPECT_EQ(number(d, "float"), 1.5);
  EXPECT_EQ(strictNumber(d, "float"), std::nullopt);
}

TEST(JSONReadersTest, TextsAndOtherKinds) {
  const auto d = dict(R"({"s":"x","e":"","n":5,"b":"1","f":false,"arr":["a","b","a",3],"o":{"k":1}})");
  EXPECT_EQ(string(d, "s"), "x");
  EXPECT_EQ(string(d, "n"), std::nullopt) << "the strict text reader refuses numbers";
  EXPECT_EQ(nonEmptyString(d, "e"), std::nullopt);
  EXPECT_EQ(stringOfInt(d, "n"), "5");
  EXPECT_EQ(stringOfInt(d, "s"), "x");
  EXPECT_EQ(boolean(d, "b"), true);
  EXPECT_EQ(boolean(d, "f"), false);
  // The duplicate "a" collapses in the set and the number 3 is skipped, not converted.
  EXPECT_EQ(set<std::string>(d, "arr"), (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(set<std::string>(d, "s"), std::nullopt);
  ASSERT_NE(dictionary(d, "o"), nullptr);
  EXPECT_EQ(dictionary(d, "s"), nullptr);
  // "b" takes the right-hand value 2, and serializeSorted prints the keys alphabetically.
  auto merged = dict(R"({"a":1,"b":1})") + dict(R"({"b":2,"c":3})");
  EXPECT_EQ(serializeSorted(merged), R"({"a":1,"b":2,"c":3})");
}

TEST(ConstructionTest, RequiredNamesTheKeyAndModelsDropFailures) {
  try {
    // count is present but name is missing, so the constructor must throw before FAIL is reached.
    Named n(dict(R"({"count":1})"));
    FAIL();
  } catch (const MissingKeyError& e) {
    EXPECT_EQ(e.key(), "name");
    EXPECT_NE(std::string(e.what()).find("\"name\""), std::string::npos);
  }
  // {"nom":"b"} lacks name and "x" is not an object; models() drops both and keeps the order of
  // "a" and "c".
  const auto array = parse(R"([{"name":"a"},{"nom":"b"},"x",{"name":"c","count":"2"}])").as_array();
  auto all = models<Named>(array);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "a");
  EXPECT_EQ(all[1].name, "c");
  EXPECT_EQ(all[1].count, 2);
  // modelsThrowing stops at the second element with MissingKeyError before reaching "x", which
  // would have raised InvalidValueError.
  EXPECT_THROW(modelsThrowing<Named>(array), MissingKeyError);
  EXPECT_EQ(modelsThrowing<Named>(parse(R"([{"name":"z"}])").as_array()).size(), 1u);
}

TEST(ConstructionTest, EncodedObjectRefusesOtherKindsNamingTheModel) {
  JSONValue object = JSONDictionary{{"id", 1}};
  // Comparing addresses shows that a reference to the same object comes back, not a copy.
  EXPECT_EQ(&encodedObject(object, "Film"), &object.as_object());
  // Null, text, number and array values must each be refused with the model name as the key.
  for (const JSONValue& other : {JSONValue(nullptr), JSONValue("x"), JSONValue(3), JSONValue(JSONArray{1})}) {
    try {
      encodedObject(other, "Film");
      ADD_FAILURE() << "accepted " << boost::json::serialize(other);
    } catch (const InvalidValueError& e) {
      EXPECT_EQ(e.key(), "Film");
      EXPECT_NE(std::string(e.what()).find("not an object"), std::string::npos) << e.what();
    }
  }
}

enum class Colour { red, green };
// Found by argument-dependent lookup from encodedRawValue because it sits in Colour's namespace
// and takes std::type_identity<Colour>.
std::optional<Colour> enumFromRawValue(std::string_view raw, std::type_identity<Colour>) {
  if (raw == "red") return Colour::red;
  if (raw == "green") return Colour::green;
  return std::nullopt;
}

TEST(ConstructionTest, EncodedRawValueReadsKnownTextsAndNamesTheFieldOtherwise) {
  EXPECT_EQ(encodedRawValue<Colour>(JSONValue("green"), "colour"), Colour::green);
  struct Case {
    JSONValue json;
    const char* why;
  } cases[] = {{JSONValue("blue"), "unknown value \"blue\""}, {JSONValue(1), "expected a text"}, {JSONValue(nullptr), "expected a text"}};
  for (const auto& c : cases) {
    try {
      encodedRawValue<Colour>(c.json, "colour");
      ADD_FAILURE() << "accepted " << boost::json::serialize(c.json);
    } catch (const InvalidValueError& e) {
      EXPECT_EQ(e.key(), "colour");
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
  }
}

TEST(CollectionsTest, HelpersKeepOrder) {
  EXPECT_EQ(uniques(std::vector<int>{3, 1, 3, 2, 1}), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(nonNils(std::vector<std::optional<int>>{1, std::nullopt, 3}), (std::vector<int>{1, 3}));
  // "a" and "d" share length 1 and keep their input order, which a stable sort guarantees.
  auto byLength = sorted(std::vector<std::string>{"ccc", "a", "bb", "d"}, [](const std::string& s) { return s.size(); });
  EXPECT_EQ(byLength, (std::vector<std::string>{"a", "d", "bb", "ccc"})) << "a stable sort";
  auto descending = sorted(std::vector<int>{1, 3, 2}, [](int i) { return i; }, false);
  EXPECT_EQ(descending, (std::vector<int>{3, 2, 1}));
  // group returns a std::map from key to elements, so groups[1] holds the odd numbers in input
  // order.
  auto groups = group(std::vector<int>{1, 2, 3, 4, 5}, [](int i) { return i % 2; });
  EXPECT_EQ(groups[1], (std::vector<int>{1, 3, 5}));
  // Keys are the bool results and values the mapped numbers, so true gets 20 and 30.
  auto mapped = group(std::vector<int>{1, 2, 3}, [](int i) { return i > 1; }, [](int i) { return i * 10; });
  EXPECT_EQ(mapped[true], (std::vector<int>{20, 30}));
}

// Twenty threads race on one key; the factory must run exactly once and every caller must get the
// same pointer.
TEST(StorageTest, GetOrInsertCreatesOneValueUnderContention) {
  SynchronizedDictionary<std::string, std::shared_ptr<int>> table;
  std::atomic<int> made{0};
  std::vector<std::shared_ptr<int>> seen(20);
  std::vector<std::thread> threads;
  for (int i = 0; i < 20; ++i) {
    threads.emplace_back([&, i] {
      // Each thread writes only its own slot seen[i], so the vector needs no locking.
      seen[i] = table.getOrInsert("k", [&] {
        ++made;
        return std::make_shared<int>(i);
      });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(made.load(), 1);
  for (const auto& p : seen) EXPECT_EQ(p, seen[0]);
}

namespace {
// ObjectStorage keys each stored value by what identifier() returns.
struct Film {
  std::string id;
  std::string identifier() const { return id; }
};
}  // namespace

TEST(StorageTest, ObjectStorageStoresByIdentifier) {
  ObjectStorage<Film> storage;
  storage.store(Film{"1"});
  // Storing "1" a second time does not add an entry, which leaves two.
  storage.store(std::vector<Film>{{"2"}, {"1"}});
  EXPECT_EQ(storage.count(), 2u);
  EXPECT_TRUE(storage.object("2").has_value());
  // The dump is expected to list the count and the identifiers in order "1", "2".
  EXPECT_EQ(serializeSorted(storage.dump()), R"({"count":2,"identifiers":["1","2"]})");
  storage.removeAll();
  EXPECT_EQ(storage.count(), 0u);
}
