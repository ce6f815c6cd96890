#include "cli/json_array_reading.hpp"
#include "cli/parallel_json_array.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using cli::testing::readInRuns;
using cli::testing::readWhole;

// Every document is read whole by the list reader and in runs (one byte each, a few bytes, larger
// than the document), byte by byte and in odd pieces, by one and by three workers: the elements
// come out the same and in order, or both readings refuse the document with the same error.
TEST(ParallelJSONArray, ReadsEveryDocumentAsTheWholeReaderDoes) {
  struct Document {
    std::string text;
    bool refused;
  };
  const Document documents[] = {
      {R"([{"a":1},{"b":"x,y]}"},{"c":[1,2,{"d":"}"}]}])", false},
      {R"(  [ {"s":"quote \" and backslash \\ and \\\" and ,]"} , {"t":"\u005d\u002c"} ]  )", false},
      {"[]", false},
      {" [ ] \n", false},
      {R"([1, "two", null, [3, {"x":4}], {"kept":true}, false])", false},
      {R"([{"nested":{"deep":[[[{"a":[]}]]]}},{},{"e":"é – ✓"}])", false},
      {"[{\"bad utf8\":\"\xff\xfe\"},{\"ok\":1}]", false},
      {"", true},
      {"   ", true},
      {R"({"user_info":{"auth":0}})", true},
      {R"("just a string")", true},
      {"[1,]", true},
      {"[,1]", true},
      {"[1,,2]", true},
      {"[1 2]", true},
      {R"([{"a":1}})", true},
      {R"([{"a":1}] x)", true},
      {R"([{"a":1}],[2])", true},
      {R"([{"a":1},{"b":)", true},
      {R"([{"a":"unterminated)", true},
      {R"([{"a":1},)", true},
      {"[", true},
      {R"([{"a":1]},{"b":2}])", true},
      {R"([{"a":tru}])", true},
      {"\xef\xbb\xbf[1]", true},
  };
  struct Reading {
    std::size_t piece, runBytes;
    unsigned workers;
    bool consume = false;  // texts taken in order as they are read
  };
  const Reading readings[] = {{1, 1, 1},    {1, 1, 3},          {3, 2, 3},          {7, 5, 2},
                              {1000, 1, 2}, {1000, 100000, 2}, {1, 1, 3, true}, {7, 5, 2, true}};
  for (const auto& [doc, refused] : documents) {
    SCOPED_TRACE(doc);
    const auto whole = readWhole(doc, doc.size() ? doc.size() : 1);
    EXPECT_EQ(!whole.error.empty(), refused) << whole.error;
    for (const auto& r : readings) {
      SCOPED_TRACE(testing::Message() << "piece " << r.piece << ", runs of " << r.runBytes << ", workers " << r.workers
                                       << (r.consume ? ", consumed" : ""));
      EXPECT_EQ(readInRuns(doc, r.piece, r.runBytes, r.workers, r.consume), whole);
    }
  }
}

// Strings with runs of backslashes, escaped quotes and brackets, shifted so that every byte of them
// meets the edge of a 64-byte block; valid and broken ones.
TEST(ParallelJSONArray, EscapesAndQuotesAtEveryBlockEdge) {
  const std::string bodies[] = {
      R"({"a":"x\\\"y\\","b":"\\"},{"c":"]\",[{"},2,"\\\\\"",{"d":"\\\\"}])",
      R"({"a":"\\"}, {"b":"\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\"}])",
      R"({"a":"x"}\,{"b":1}])",
      R"({"a":"x\"},{"b":1}])",
      R"({"a":"open,]}"}] ,)",
  };
  for (const auto& body : bodies) {
    for (std::size_t shift = 0; shift < 130; ++shift) {
      const std::string doc = "[" + std::string(shift, ' ') + body;
      SCOPED_TRACE(doc);
      const auto whole = readWhole(doc, doc.size());
      EXPECT_EQ(readInRuns(doc, doc.size(), 1, 2), whole);
      EXPECT_EQ(readInRuns(doc, 61, 9, 2), whole);
    }
  }
}

TEST(ParallelJSONArray, ALongArrayComesOutInOrderAcrossManyRuns) {
  std::string doc = "[";
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    if (i) doc += i % 3 ? "," : " ,\n ";
    const std::string element = "{\"n\":" + std::to_string(i) + ",\"s\":\"a\\\"b,]}" + std::to_string(i) + "\"}";
    doc += element;
    expected += element + "\n";
  }
  doc += "]";
  const auto whole = readWhole(doc, 4096);
  ASSERT_TRUE(whole.error.empty()) << whole.error;
  ASSERT_EQ(whole.lines, expected);
  EXPECT_EQ(readInRuns(doc, 4096, 1000, 2), whole);
  EXPECT_EQ(readInRuns(doc, 16384, 64 * 1024, 4), whole);
  EXPECT_EQ(readInRuns(doc, 4096, 1000, 3, true), whole);  // ~900 runs handed on in order
}

// Of two runs that fail, the earlier one's fault is reported, as the whole reading meets it first.
TEST(ParallelJSONArray, TheEarliestFaultIsTheOneReported) {
  std::string doc = "[";
  for (int i = 0; i < 2000; ++i) doc += std::string(i ? "," : "") + "{\"n\":" + std::to_string(i) + "}";
  doc += ",{\"n\":tru},{\"n\":1}";
  for (int i = 0; i < 2000; ++i) doc += ",{\"n\":" + std::to_string(i) + "}";
  doc += R"(,{"n":"x)" "\x01" R"("}])";  // a raw control character: a different fault, later
  const auto whole = readWhole(doc, doc.size());
  ASSERT_FALSE(whole.error.empty());
  for (unsigned workers : {1u, 2u, 4u}) EXPECT_EQ(readInRuns(doc, 512, 64, workers).error, whole.error);
}

}  // namespace
