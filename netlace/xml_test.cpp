/*
 * Checks the streaming XML reader against expat as the reference. Recorder turns the three
 * callbacks into strings, read() feeds a document in fixed-size pieces and keeps the decoding
 * error, and expectSameAsExpat runs the automatic reader and the expat-only reader on the same
 * input and compares them. A table of documents drives that comparison at three piece sizes and
 * also fixes which reader automatic mode must pick. Further tests cut one document at every byte,
 * feed a very long tag and comment in small pieces, check the line and reason in error messages,
 * and show that a handler's exception ends the read for good.
 */
#include "netlace/xml.hpp"

#include "netlace/errors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace netlace {
namespace {

// Writes down what a reader hands on: "<name a=v ...>", "</name>" and text, adjacent pieces of
// text joined (readers may cut text anywhere).
class Recorder final : public XMLStreamSink {
 public:
  // The reader choice is passed straight to the base, so one Recorder type serves both the
  // reference side and the automatic side.
  explicit Recorder(Reader reader) : XMLStreamSink(reader) {}
  // Each entry is "<name k=[v] ...>", "</name>" or "T:" followed by text; the brackets keep empty
  // values and values with spaces visible in the comparison.
  std::vector<std::string> events;

 protected:
  // Attributes are written in the order the reader delivers them, so the comparison checks
  // attribute order as well as content.
  void startElement(std::string_view name, const XMLAttributes& attributes) override {
    std::string e = "<" + std::string(name);
    for (const auto& [k, v] : attributes) e += " " + std::string(k) + "=[" + std::string(v) + "]";
    events.push_back(e + ">");
  }
  void endElement(std::string_view name) override { events.push_back("</" + std::string(name) + ">"); }
  // Text is appended to a preceding "T:" entry, so pieces "ab" and "c" become one "T:abc" however
  // a reader cut them. Text on either side of an element stays in separate entries because the
  // element's own entry lies between them.
  void characters(std::string_view text) override {
    if (!events.empty() && events.back().starts_with("T:"))
      events.back().append(text);
    else
      events.push_back("T:" + std::string(text));
  }
};

// The result of one read: the events recorded up to the end or the failure, the error message, and
// the reader that was used.
struct Outcome {
  std::vector<std::string> events;
  std::string error;  // empty when the document was read
  // Taken from readByExpat() after the read, whether or not the read failed.
  bool expat = false;
};

// The last piece may be shorter: a 10-byte document with piece 7 is written as 7 bytes, then 3. An
// empty document gets no write at all, only finish(). A piece of 0 would never advance i on a
// non-empty document.
Outcome read(XMLStreamSink::Reader reader, std::string_view doc, std::size_t piece) {
  Recorder r(reader);
  Outcome o;
  try {
    for (std::size_t i = 0; i < doc.size(); i += piece) r.write(doc.substr(i, piece));
    r.finish();
  } catch (const ResponseDecodingError& e) {
    // Only ResponseDecodingError is turned into an outcome; any other exception leaves the test.
    o.error = e.what();
  }
  // The events are kept even after a failure, but expectSameAsExpat compares them only when both
  // readers succeeded.
  o.events = std::move(r.events);
  o.expat = r.readByExpat();
  return o;
}

// Each event is followed by "|", so {"<a>", "</a>"} becomes "<a>|</a>|" and a mismatch shows up as
// one string difference.
std::string joined(const std::vector<std::string>& events) {
  std::string s;
  for (const auto& e : events) s += e + "|";
  return s;
}

// Both readers agree: the same events, or both refuse the document.
void expectSameAsExpat(std::string_view doc, std::size_t piece) {
  const Outcome reference = read(XMLStreamSink::Reader::expat, doc, piece);
  const Outcome ours = read(XMLStreamSink::Reader::automatic, doc, piece);
  SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes; expat: " +
               (reference.error.empty() ? "read" : reference.error) +
               "; automatic: " + (ours.error.empty() ? "read" : ours.error));
  // Only whether each reader refused is compared here; the wording of messages is checked in
  // ErrorsNameTheLineAndTheReason.
  EXPECT_EQ(reference.error.empty(), ours.error.empty());
  if (reference.error.empty() && ours.error.empty()) {
    EXPECT_EQ(joined(reference.events), joined(ours.events));
  }
}

struct Case {
  const char* name;
  std::string doc;
  // The expected value of !readByExpat() in automatic mode, once the whole document has been read.
  bool ownReader;  // read by our tokenizer rather than handed to expat
};

// The table is built once, on the first call, and shared by every later call.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // read
      {"plain", "<tv><a x=\"1\" y='2'>text</a><b/></tv>", true},
      {"declaration and doctype",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<tv>x</tv>\n", true},
      {"public doctype", "<?xml version='1.0'?><!DOCTYPE tv PUBLIC \"-//X//Y\" 'y.dtd'><tv/>", true},
      {"byte order mark", "\xEF\xBB\xBF<tv>x</tv>", true},
      {"entities", "<tv a=\"&lt;&amp;&gt;&quot;&apos;\">&amp;&lt;b&gt; &quot;q&quot; &apos;s</tv>", true},
      {"character references", "<tv t=\"&#233;&#x10FFFF;\">&#8211;&#x41;&#X41;</tv>", true},
      {"references to invalid characters", "<tv>&#0;</tv>", true},
      {"surrogate reference", "<tv>&#xD800;</tv>", true},
      {"huge reference", "<tv>&#99999999999999999999;</tv>", true},
      {"line ends", "<tv a=\"1\r\n2\r3\n4\t5\">a\r\nb\rc\n\r\n</tv>", true},
      {"line ends in CDATA", "<tv><![CDATA[a\r\nb\rc<&>]]]]></tv>", true},
      {"comments and PIs", "<!-- c --><?pi data?><tv><!-- a -- b --><?x?><?y  z ?>t</tv><!--e--><?z?>\n", true},
      {"non-ASCII", "<tv t=\"été\">Überblick – 日本 😀</tv>", true},
      {"non-ASCII names", "<tv><été à=\"1\">x</été><日本/></tv>", true},
      {"bad non-ASCII name", "<tv><a\xC2\xA0/></tv>", true},
      {"spaces in tags", "<tv  a = \"1\"\n\tb\n=\n'2'  ><x\n/></tv >", true},
      {"greater-than in text and values", "<tv a=\"x>y\">a>b]]c]>d</tv>", true},
      {"empty root", "<tv/>", true},
      {"undeclared entity with an external DTD", "<!DOCTYPE tv SYSTEM \"x\"><tv a=\"&nbsp;x\">&nbsp;y</tv>", true},
      {"undeclared entity, standalone", "<?xml version=\"1.0\" standalone='yes'?><!DOCTYPE tv SYSTEM \"x\"><tv>&nbsp;</tv>", true},
      // refused
      {"mismatched tag", "<tv><a></b></tv>", true},
      {"unclosed", "<tv><a>", true},
      {"truncated tag", "<tv><a x=\"1", true},
      {"text after the root", "<tv/>junk", true},
      {"second root", "<tv/><tv/>", true},
      {"CDATA after the root", "<tv/><![CDATA[x]]>", true},
      {"undefined entity", "<tv>&nbsp;</tv>", true},
      {"entity without semicolon", "<tv>&amp </tv>", true},
      {"bare ampersand", "<tv>a & b</tv>", true},
      {"less-than in a value", "<tv a=\"<\"/>", true},
      {"duplicate attribute", "<tv a=\"1\" a=\"2\"/>", true},
      {"attributes run together", "<tv a=\"1\"b=\"2\"/>", true},
      {"unquoted value", "<tv a=1/>", true},
      {"control character", "<tv>a\x01</tv>", true},
      {"invalid UTF-8", "<tv>\xC3\x28</tv>", true},
      {"overlong UTF-8", "<tv>\xC0\xAF</tv>", true},
      {"UTF-8 surrogate", "<tv>\xED\xA0\x80</tv>", true},
      {"U+FFFE", "<tv>\xEF\xBF\xBE</tv>", true},
      {"past U+10FFFF", "<tv>\xF4\x90\x80\x80</tv>", true},
      {"stray continuation byte", "<tv>\x80</tv>", true},
      {"lead byte F5", "<tv>\xF5\x80\x80\x80</tv>", true},
      {"overlong four bytes", "<tv a=\"\xF0\x80\x80\x80\"/>", true},
      {"non-ASCII in a comment and a PI", "<tv><!-- é --><?pi é?><?é x?></tv>", true},
      {"cut UTF-8 at the end", "<tv>x</tv>\xC3", true},
      {"CDATA end in text", "<tv>a]]>b</tv>", true},
      {"double hyphen in a comment", "<tv><!-- a--b --></tv>", true},
      {"xml PI in content", "<tv><?xml version=\"1.0\"?></tv>", true},
      {"XmL PI", "<tv><?XmL?></tv>", true},
      {"markup declaration in content", "<tv><!ELEMENT x ANY></tv>", true},
      {"name starting with a digit", "<tv><1a/></tv>", true},
      {"empty document", "", false},
      {"only white space", "  \n", false},
      // left to expat
      {"internal subset", "<!DOCTYPE tv [<!ELEMENT tv ANY>]><tv>x</tv>", false},
      {"entity declaration", "<!DOCTYPE tv [<!ENTITY e \"v\">]><tv>&e;</tv>", false},
      {"Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><tv>\xE9</tv>", false},
      {"version 1.1", "<?xml version=\"1.1\"?><tv/>", false},
      {"malformed declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\" junk?><tv/>", false},
      {"text before the root", "x<tv/>", false},
  };
  return table;
}

TEST(XMLStreamSink, ReadsLikeExpatWholeAndInPieces) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    // A piece of size + 1 hands over the whole document in one write, since substr stops at the
    // end; 1 byte and 7 bytes put cut points inside names, references and multi-byte characters.
    for (std::size_t piece : {c.doc.size() + 1, std::size_t{1}, std::size_t{7}}) expectSameAsExpat(c.doc, piece);
    // The reader choice is checked on the whole-document read only; an empty or all-whitespace
    // document is expected to go to expat.
    EXPECT_EQ(read(XMLStreamSink::Reader::automatic, c.doc, c.doc.size() + 1).expat, !c.ownReader);
  }
}

TEST(XMLStreamSink, ReadsLikeExpatCutAtEveryByte) {
  const std::string doc =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<tv g=\"x&amp;y\">\r\n"
      "<programme start=\"20240101000000 +0000\" channel='c&#46;1'>\n<title lang=\"de\">Tor &lt;1:0&gt; "
      "&#8211; été 😀</title><!-- – --><desc><![CDATA[a]]b\r\n]]></desc><?pi x?></programme>\n</tv>\n<!-- end -->";
  // The cut runs up to and including doc.size(), so both an empty first write and an empty second
  // write are covered.
  for (std::size_t cut = 0; cut <= doc.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    // The reference reads the whole document in one write with expat; the other side is cut in two
    // and must still use its own tokenizer.
    Recorder whole(XMLStreamSink::Reader::expat), pieces(XMLStreamSink::Reader::automatic);
    whole.write(doc);
    whole.finish();
    pieces.write(std::string_view(doc).substr(0, cut));
    pieces.write(std::string_view(doc).substr(cut));
    pieces.finish();
    EXPECT_FALSE(pieces.readByExpat());
    // ASSERT stops at the first cut that differs, so one failing offset does not produce hundreds
    // of reports.
    ASSERT_EQ(joined(whole.events), joined(pieces.events));
  }
}

TEST(XMLStreamSink, ALongTagCutIntoSmallPiecesIsReadInLinearTime) {
  // Every piece ends inside the tag and holds a '>': a reader that tried the whole tag again at each
  // one would read it some 30,000 times.
  const std::string value(2u << 20, '>');
  const std::string doc = "<tv a=\"" + value + "\">x</tv>";
  const Outcome o = read(XMLStreamSink::Reader::automatic, doc, 64);
  ASSERT_TRUE(o.error.empty()) << o.error;
  // Exactly three events are expected: the start tag with its huge value, the text "x", and the
  // end tag.
  ASSERT_EQ(o.events.size(), 3u);
  EXPECT_EQ(o.events[0], "<tv a=[" + value + "]>");
  // The same for a long comment before the root, fed a byte at a time.
  const Outcome c = read(XMLStreamSink::Reader::automatic, "<!-- " + std::string(300000, 'c') + " --><tv>y</tv>", 1);
  ASSERT_TRUE(c.error.empty()) << c.error;
  // The comment yields no event; only the root and its text are recorded.
  EXPECT_EQ(joined(c.events), "<tv>|T:y|</tv>|");
}

TEST(XMLStreamSink, ErrorsNameTheLineAndTheReason) {
  const struct {
    std::string doc;
    std::string message;
  } cases[] = {
      {"<tv>\n<a>\n</b></tv>", "XML line 3: mismatched tag"},
      {"<tv>\n\n&nbsp;</tv>", "XML line 3: undefined entity"},
      {"<tv>\n</tv>\nx", "XML line 3: junk after document element"},
      {"<tv a=\"1\" a=\"2\"/>", "XML line 1: duplicate attribute"},
      {"<tv>\n<a>", "XML line 2: no element found"},
  };
  for (const auto& c : cases) {
    // Pieces of 3 bytes make the reported line survive cuts inside the markup; the message only
    // has to contain the expected text.
    const Outcome o = read(XMLStreamSink::Reader::automatic, c.doc, 3);
    EXPECT_NE(o.error.find(c.message), std::string::npos) << o.error;
  }
  // Far into a document read in large chunks, the line is still expat's.
  std::string longDoc = "<tv>\n";
  for (int i = 0; i < 20000; ++i) longDoc += "<a x=\"1\">some text</a>\n";
  longDoc += "</b>";
  const Outcome ours = read(XMLStreamSink::Reader::automatic, longDoc, 65536);
  // Here the whole message has to match expat's exactly, not just contain a fragment.
  EXPECT_EQ(ours.error, read(XMLStreamSink::Reader::expat, longDoc, 65536).error);
  EXPECT_NE(ours.error.find("XML line 20002: mismatched tag"), std::string::npos) << ours.error;
}

TEST(XMLStreamSink, AHandlersExceptionEndsTheRead) {
  class Throwing final : public XMLStreamSink {
   protected:
    void startElement(std::string_view name, const XMLAttributes&) override {
      // The exception is thrown at the second start tag, after "<a>" has already been handed on.
      if (name == "b") throw std::runtime_error("no b");
    }
    void endElement(std::string_view) override {}
    void characters(std::string_view) override {}
  } sink;
  // The handler's std::runtime_error passes through write() as it is; it is not turned into a
  // ResponseDecodingError.
  EXPECT_THROW(sink.write("<a><b/>"), std::runtime_error);
  // The same failure on every later call; nothing more is read.
  EXPECT_THROW(sink.write("</a>"), std::runtime_error);
  // finish() repeats the same failure rather than reporting the unclosed element.
  EXPECT_THROW(sink.finish(), std::runtime_error);
}

}  // namespace
}  // namespace netlace
