#include "netlace/xml.hpp"

#include "baseworks/text.hpp"
#include "netlace/errors.hpp"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Two readers behind one sink. Most documents (UTF-8, no internal DTD subset) go through our own
// tokenizer, which scans text sixteen bytes at a time and hands attribute values and text to the
// handlers without copying them. Whatever it does not handle is recognised in the prologue, before
// any event, and then the whole document goes to expat. Both give the same events for the same
// bytes and refuse the same documents; a differential test and a fuzz target hold them to that.

namespace netlace {

namespace {

// ---- byte classes ------------------------------------------------------------------------------

enum ByteClass : std::uint8_t {
  plain,      // text as it stands
  lt,         // '<'
  amp,        // '&'
  cr,         // '\r': a line break to normalise
  rsqb,       // ']': "]]>" may not appear in text
  lead2,      // first byte of a UTF-8 sequence of two, three or four bytes
  lead3,
  lead4,
  nonXML,     // a control character, a stray continuation byte or a byte UTF-8 never uses
};

constexpr std::array<std::uint8_t, 256> makeTextClasses() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = nonXML;
  t['\t'] = plain;
  t['\n'] = plain;
  t['\r'] = cr;
  t['<'] = lt;
  t['&'] = amp;
  t[']'] = rsqb;
  for (int c = 0x80; c < 0xC0; ++c) t[c] = nonXML;
  for (int c = 0xC0; c < 0xE0; ++c) t[c] = lead2;
  for (int c = 0xE0; c < 0xF0; ++c) t[c] = lead3;
  for (int c = 0xF0; c < 0xF8; ++c) t[c] = lead4;
  for (int c = 0xF8; c < 0x100; ++c) t[c] = nonXML;
  return t;
}
constexpr auto textClasses = makeTextClasses();

// ASCII name characters: 1 may start a name, 2 may follow. Bytes from 0x80 are taken into the
// name and the name is checked as a whole (rare in guides).
constexpr std::array<std::uint8_t, 256> makeNameClasses() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = 1;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = 1;
  t['_'] = 1;
  t[':'] = 1;
  for (int c = '0'; c <= '9'; ++c) t[c] = 2;
  t['.'] = 2;
  t['-'] = 2;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 3;
  return t;
}
constexpr auto nameClasses = makeNameClasses();

constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline unsigned char byte(const char* p) { return static_cast<unsigned char>(*p); }

// The sequence at p (its length known from the first byte, all bytes present) is well-formed UTF-8
// for XML: no overlong form, no surrogate, nothing past U+10FFFF, neither U+FFFE nor U+FFFF.
bool validSequence(const char* s, int length) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  auto trail = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  switch (length) {
    case 2:
      return p[0] >= 0xC2 && trail(p[1]);
    case 3:
      if (!trail(p[1]) || !trail(p[2])) return false;
      if (p[0] == 0xE0 && p[1] < 0xA0) return false;
      if (p[0] == 0xED && p[1] > 0x9F) return false;
      if (p[0] == 0xEF && p[1] == 0xBF && p[2] > 0xBD) return false;
      return true;
    case 4:
      if (!trail(p[1]) || !trail(p[2]) || !trail(p[3])) return false;
      if (p[0] == 0xF0 && p[1] < 0x90) return false;
      if (p[0] == 0xF4 && p[1] > 0x8F) return false;
      return p[0] <= 0xF4;
    default:
      return false;
  }
}

int sequenceLength(unsigned char lead) {
  switch (textClasses[lead]) {
    case lead2:
      return 2;
    case lead3:
      return 3;
    case lead4:
      return 4;
    default:
      return 0;
  }
}

// The first byte from p that is not plain text.
inline const char* skipPlainText(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i ltV = _mm_set1_epi8('<'), ampV = _mm_set1_epi8('&'), crV = _mm_set1_epi8('\r'),
                rsqbV = _mm_set1_epi8(']'), spaceV = _mm_set1_epi8(0x20), lfV = _mm_set1_epi8('\n'),
                tabV = _mm_set1_epi8('\t');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, ltV), _mm_cmpeq_epi8(v, ampV)),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, crV), _mm_cmpeq_epi8(v, rsqbV)));
    // Signed comparison: below 0x20 catches control characters and every byte from 0x80.
    __m128i low = _mm_cmplt_epi8(v, spaceV);
    low = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lfV), _mm_cmpeq_epi8(v, tabV)), low);
    const int mask = _mm_movemask_epi8(_mm_or_si128(special, low));
    if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && textClasses[byte(p)] == plain) ++p;
  return p;
}

// The first byte from p that ends or needs a look in an attribute value: its quote, '&', '<',
// white space other than the space, a control character or a byte beyond ASCII.
inline const char* skipPlainValue(const char* p, const char* end, char quote) {
#if defined(__SSE2__)
  const __m128i quoteV = _mm_set1_epi8(quote), ampV = _mm_set1_epi8('&'), ltV = _mm_set1_epi8('<'),
                spaceV = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quoteV), _mm_cmpeq_epi8(v, ampV)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, ltV), _mm_cmplt_epi8(v, spaceV)));
    const int mask = _mm_movemask_epi8(stop);
    if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end) {
    const unsigned char c = byte(p);
    if (c == static_cast<unsigned char>(quote) || c == '&' || c == '<' || c < 0x20 || c >= 0x80) return p;
    ++p;
  }
  return p;
}

std::uint64_t countNewlines(const char* p, const char* end) {
  std::uint64_t n = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  while (end - p >= 16) {
    // Byte counters, summed before any of them can pass 255.
    __m128i counts = zero;
    for (int i = 0; i < 255 && end - p >= 16; ++i, p += 16)
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lf));
    const __m128i sums = _mm_sad_epu8(counts, zero);
    n += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; p < end; ++p) n += *p == '\n';
  return n;
}

// Thrown when a token runs past the bytes at hand (more may come).
struct NeedMore {};

constexpr const char* invalidToken = "not well-formed (invalid token)";

// Appends code point `c` as UTF-8.
void appendUTF8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

// ---- the sink ------------------------------------------------------------------------------------

struct XMLStreamSink::Impl {
  enum class Mode { prologue, own, expat };
  Mode mode = Mode::prologue;
  XMLStreamSink* owner = nullptr;

  // expat, for the documents our tokenizer leaves to it
  XML_Parser parser = nullptr;
  std::exception_ptr failure;  // thrown from a handler (or by our tokenizer); rethrown on later calls
  std::string refusal;
  XMLAttributes attributes;

  // our tokenizer
  std::string carry;  // the prologue, or a token cut by the end of a chunk, waiting for more bytes
  std::size_t retryAt = 0;   // the carry's size before it is read again (0: at the next '>')
  std::size_t decideAt = 0;  // the prologue's size before it is looked at again
  std::string openNames;  // names of the open elements, end to end
  std::vector<std::uint32_t> openNameStarts;
  bool rootClosed = false;
  // A document with an external DTD subset (that is never read) and not standalone: references to
  // undeclared entities are skipped, as expat does, since the subset might have declared them.
  bool skipUndeclaredEntities = false;
  std::uint64_t linesBefore = 1;  // line of the first byte of the buffer being read
  const char* base = nullptr;     // that buffer
  struct RawAttribute {
    const char* name;
    std::uint32_t nameLength;
    const char* value;
    std::uint32_t valueLength;
    bool decode;
  };
  std::vector<RawAttribute> raw;
  std::string attributeText;  // decoded attribute values
  std::string decodedReference;  // one reference in text
  std::unordered_set<std::string> checkedNames;  // names beyond ASCII that expat accepts
  XML_Parser nameChecker = nullptr;

  ~Impl() {
    if (parser) XML_ParserFree(parser);
    if (nameChecker) XML_ParserFree(nameChecker);
  }

  // ---- expat -------------------------------------------------------------------------------------

  static void onStart(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* self = static_cast<Impl*>(data);
    if (self->failure) return;
    self->attributes.clear();
    for (int i = 0; atts[i]; i += 2) self->attributes.emplace_back(atts[i], atts[i + 1]);
    try {
      self->owner->startElement(name, self->attributes);
    } catch (...) {
      self->fail(std::current_exception());
    }
  }
  static void onEnd(void* data, const XML_Char* name) {
    auto* self = static_cast<Impl*>(data);
    if (self->failure) return;
    try {
      self->owner->endElement(name);
    } catch (...) {
      self->fail(std::current_exception());
    }
  }
  static void onText(void* data, const XML_Char* s, int len) {
    auto* self = static_cast<Impl*>(data);
    if (self->failure) return;
    try {
      self->owner->characters(std::string_view(s, static_cast<std::size_t>(len)));
    } catch (...) {
      self->fail(std::current_exception());
    }
  }
  static void onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                           const XML_Char*, const XML_Char*) {
    auto* self = static_cast<Impl*>(data);
    self->refusal = "entity declarations are not accepted";
    XML_StopParser(self->parser, XML_FALSE);
  }
  void fail(std::exception_ptr e) {
    failure = std::move(e);
    XML_StopParser(parser, XML_FALSE);
  }
  void check(XML_Status status) {
    if (failure) std::rethrow_exception(failure);
    if (!refusal.empty()) throw ResponseDecodingError("XML: " + refusal);
    if (status == XML_STATUS_ERROR) {
      throw ResponseDecodingError("XML line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ": " +
                                  XML_ErrorString(XML_GetErrorCode(parser)));
    }
  }
  void startExpat() {
    mode = Mode::expat;
    parser = XML_ParserCreate(nullptr);
    if (!parser) throw std::bad_alloc();
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &Impl::onStart, &Impl::onEnd);
    XML_SetCharacterDataHandler(parser, &Impl::onText);
    XML_SetEntityDeclHandler(parser, &Impl::onEntityDecl);
    // External DTDs and parameter entities are never loaded.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    std::string held;
    held.swap(carry);
    expatWrite(held);
  }
  void expatWrite(std::string_view chunk) {
    while (!chunk.empty()) {
      // expat takes int lengths: feed very large chunks in pieces.
      std::size_t piece = std::min<std::size_t>(chunk.size(), 1u << 30);
      check(XML_Parse(parser, chunk.data(), static_cast<int>(piece), XML_FALSE));
      chunk.remove_prefix(piece);
    }
  }

  // ---- errors ------------------------------------------------------------------------------------

  [[noreturn]] void raise(const char* at, const char* reason) {
    std::uint64_t line = linesBefore;
    if (base && at) line += countNewlines(base, at);
    throw ResponseDecodingError("XML line " + std::to_string(line) + ": " + reason);
  }

  // ---- names -------------------------------------------------------------------------------------

  // Whether expat takes this name (with bytes beyond ASCII): XML's name characters beyond ASCII
  // are a long table, and asking expat keeps both readers agreeing on every one of them.
  bool nameAccepted(std::string_view name) {
    if (checkedNames.contains(std::string(name))) return true;
    if (!nameChecker) {
      nameChecker = XML_ParserCreate(nullptr);
      if (!nameChecker) throw std::bad_alloc();
    } else {
      XML_ParserReset(nameChecker, nullptr);
    }
    const std::string probe = "<" + std::string(name) + "/>";
    const bool ok = XML_Parse(nameChecker, probe.data(), static_cast<int>(probe.size()), XML_TRUE) == XML_STATUS_OK;
    if (ok && checkedNames.size() < 4096) checkedNames.emplace(name);
    return ok;
  }

  // A name from p; throws NeedMore when it may go on past `end`.
  const char* name(const char* p, const char* end) {
    const char* start = p;
    if (p == end) throw NeedMore{};
    if (nameClasses[byte(p)] != 1 && nameClasses[byte(p)] != 3) raise(p, invalidToken);
    bool wide = false;
    while (p < end && nameClasses[byte(p)]) {
      wide |= nameClasses[byte(p)] == 3;
      ++p;
    }
    if (p == end) throw NeedMore{};
    if (wide && !nameAccepted(std::string_view(start, static_cast<std::size_t>(p - start)))) raise(start, invalidToken);
    return p;
  }

  static const char* spaces(const char* p, const char* end) {
    while (p < end && isSpace(*p)) ++p;
    if (p == end) throw NeedMore{};
    return p;
  }

  // Checks one character beyond ASCII at p; returns the byte after it.
  const char* wideCharacter(const char* p, const char* end) {
    const int length = sequenceLength(byte(p));
    if (length == 0) raise(p, invalidToken);
    if (end - p < length) throw NeedMore{};
    if (!validSequence(p, length)) raise(p, invalidToken);
    return p + length;
  }

  // Checks the character at p (markup text: comments, processing instructions, CDATA); returns the
  // byte after it.
  const char* character(const char* p, const char* end) {
    const unsigned char c = byte(p);
    if (c >= 0x80) return wideCharacter(p, end);
    if (textClasses[c] == nonXML) raise(p, invalidToken);
    return p + 1;
  }

  // ---- references --------------------------------------------------------------------------------

  // The reference at p ('&'), decoded into `out` (nothing for a skipped one); returns the byte after
  // its ';'.
  const char* reference(const char* p, const char* end, std::string& out) {
    const char* q = p + 1;
    if (q == end) throw NeedMore{};
    if (*q == '#') {
      ++q;
      if (q == end) throw NeedMore{};
      std::uint32_t value = 0;
      const bool hex = *q == 'x';
      if (hex) ++q;
      const char* digits = q;
      for (;; ++q) {
        if (q == end) throw NeedMore{};
        const char c = *q;
        int d;
        if (c >= '0' && c <= '9') {
          d = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
          d = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
          d = c - 'A' + 10;
        } else {
          break;
        }
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        if (value >= 0x110000) value = 0x110000;  // stays out of range
      }
      if (q == digits || *q != ';') raise(p, invalidToken);
      const bool allowed = value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
                           (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
      if (!allowed) raise(p, "reference to invalid character number");
      appendUTF8(out, value);
      return q + 1;
    }
    const char* afterName = name(q, end);
    if (*afterName != ';') raise(p, invalidToken);
    const std::string_view n(q, static_cast<std::size_t>(afterName - q));
    if (n == "amp") {
      out.push_back('&');
    } else if (n == "lt") {
      out.push_back('<');
    } else if (n == "gt") {
      out.push_back('>');
    } else if (n == "quot") {
      out.push_back('"');
    } else if (n == "apos") {
      out.push_back('\'');
    } else if (!skipUndeclaredEntities) {
      raise(p, "undefined entity");
    }
    return afterName + 1;
  }

  // ---- text --------------------------------------------------------------------------------------

  void deliver(const char* from, const char* to) {
    if (from != to) owner->characters(std::string_view(from, static_cast<std::size_t>(to - from)));
  }

  // Text from p up to the next '<'; what is cut by the end of the bytes (a reference, a character,
  // a carriage return, "]]") waits for more. Returns where it stopped.
  const char* text(const char* p, const char* end, bool final) {
    const char* run = p;
    for (;;) {
      p = skipPlainText(p, end);
      if (p == end) {
        deliver(run, p);
        return p;
      }
      switch (textClasses[byte(p)]) {
        case lt:
          deliver(run, p);
          return p;
        case amp: {
          deliver(run, p);
          decodedReference.clear();
          const char* q;
          try {
            q = reference(p, end, decodedReference);
          } catch (const NeedMore&) {
            if (final) raise(p, "unclosed token");
            return p;
          }
          if (!decodedReference.empty()) owner->characters(decodedReference);
          run = p = q;
          break;
        }
        case cr:
          deliver(run, p);
          if (p + 1 == end && !final) return p;
          owner->characters("\n");
          p += (p + 1 < end && p[1] == '\n') ? 2 : 1;
          run = p;
          break;
        case rsqb:
          if (end - p < 3 && !final) {
            deliver(run, p);
            return p;
          }
          if (end - p >= 3 && p[1] == ']' && p[2] == '>') raise(p, invalidToken);
          ++p;
          break;
        case lead2:
        case lead3:
        case lead4: {
          const int length = sequenceLength(byte(p));
          if (end - p < length) {
            if (final) raise(p, "partial character");
            deliver(run, p);
            return p;
          }
          if (!validSequence(p, length)) raise(p, invalidToken);
          p += length;
          break;
        }
        default:
          raise(p, invalidToken);
      }
    }
  }

  // Between the root's end and the document's: white space, comments and processing instructions.
  const char* epilogText(const char* p, const char* end) {
    while (p < end && isSpace(*p)) ++p;
    if (p < end && *p != '<') raise(p, "junk after document element");
    return p;
  }

  // ---- markup ------------------------------------------------------------------------------------

  // "<!--" at p; returns the byte after "-->".
  const char* comment(const char* p, const char* end) {
    p += 4;
    for (;;) {
      if (p == end) throw NeedMore{};
      if (*p == '-') {
        if (p + 1 == end) throw NeedMore{};
        if (p[1] == '-') {
          if (p + 2 == end) throw NeedMore{};
          if (p[2] != '>') raise(p, invalidToken);
          return p + 3;
        }
        ++p;
      } else {
        p = character(p, end);
      }
    }
  }

  // "<?" at p; returns the byte after "?>".
  const char* processingInstruction(const char* p, const char* end) {
    const char* target = p + 2;
    const char* q = name(target, end);
    const std::string_view t(target, static_cast<std::size_t>(q - target));
    if (baseworks::equalsIgnoringASCIICase(t, "xml")) raise(p, t == "xml" ? "XML or text declaration not at start of entity" : invalidToken);
    if (*q == '?') {
      if (q + 1 == end) throw NeedMore{};
      if (q[1] != '>') raise(q, invalidToken);
      return q + 2;
    }
    if (!isSpace(*q)) raise(q, invalidToken);
    for (;;) {
      if (q == end) throw NeedMore{};
      if (*q == '?') {
        if (q + 1 == end) throw NeedMore{};
        if (q[1] == '>') return q + 2;
        ++q;
      } else {
        q = character(q, end);
      }
    }
  }

  // "<![CDATA[" at p; hands its text on and returns the byte after "]]>".
  const char* cdata(const char* p, const char* end) {
    const char* q = p + 9;
    // Checked whole before any of it is handed on, so that a cut section is read again from its start.
    for (const char* s = q;;) {
      if (s == end) throw NeedMore{};
      if (*s == ']') {
        if (end - s < 3) throw NeedMore{};
        if (s[1] == ']' && s[2] == '>') break;
        ++s;
      } else {
        s = character(s, end);
      }
    }
    const char* run = q;
    for (;; ++q) {
      if (*q == '\r') {
        deliver(run, q);
        owner->characters("\n");
        if (q[1] == '\n') ++q;
        run = q + 1;
      } else if (*q == ']' && q[1] == ']' && q[2] == '>') {
        deliver(run, q);
        return q + 3;
      }
    }
  }

  // "</" at p; returns the byte after '>'.
  const char* endTag(const char* p, const char* end) {
    const char* n = p + 2;
    const char* q = name(n, end);
    const std::string_view closing(n, static_cast<std::size_t>(q - n));
    q = spaces(q, end);
    if (*q != '>') raise(q, invalidToken);
    if (openNameStarts.empty()) raise(p, "junk after document element");
    const std::string_view open = std::string_view(openNames).substr(openNameStarts.back());
    if (open != closing) raise(n, "mismatched tag");
    owner->endElement(closing);
    openNames.resize(openNameStarts.back());
    openNameStarts.pop_back();
    if (openNameStarts.empty()) rootClosed = true;
    return q + 1;
  }

  // An attribute value between quotes, from just after the opening quote; returns the closing
  // quote. `decode` is set when the value holds references or white space to normalise.
  const char* attributeValue(const char* p, const char* end, char quote, bool& decode) {
    for (;;) {
      p = skipPlainValue(p, end, quote);
      if (p == end) throw NeedMore{};
      const unsigned char c = byte(p);
      if (c == static_cast<unsigned char>(quote)) return p;
      if (c >= 0x80) {
        p = wideCharacter(p, end);
        continue;
      }
      switch (c) {
        case '<':
          raise(p, invalidToken);
        case '&': {
          decode = true;
          std::string ignored;
          p = reference(p, end, ignored);
          continue;
        }
        case '\t':
        case '\n':
        case '\r':
          decode = true;
          break;
        default:
          if (c < 0x20) raise(p, invalidToken);
      }
      ++p;
    }
  }

  // The value as the handlers see it: references replaced, each tab, line feed, carriage return
  // (or CR LF pair) a space.
  void appendDecoded(const char* p, const char* end) {
    while (p < end) {
      const char c = *p;
      if (c == '&') {
        p = reference(p, end, attributeText);
      } else if (c == '\r') {
        attributeText.push_back(' ');
        p += (p + 1 < end && p[1] == '\n') ? 2 : 1;
      } else {
        attributeText.push_back(c == '\t' || c == '\n' ? ' ' : c);
        ++p;
      }
    }
  }

  // '<' and a name at p; returns the byte after the tag.
  const char* startTag(const char* p, const char* end) {
    if (rootClosed) raise(p, "junk after document element");
    const char* n = p + 1;
    const char* q = name(n, end);
    const std::string_view elementName(n, static_cast<std::size_t>(q - n));
    raw.clear();
    bool empty = false;
    std::size_t valueBytes = 0;
    for (;;) {
      if (*q == '>') {
        ++q;
        break;
      }
      if (*q == '/') {
        if (q + 1 == end) throw NeedMore{};
        if (q[1] != '>') raise(q, invalidToken);
        q += 2;
        empty = true;
        break;
      }
      if (!isSpace(*q)) raise(q, invalidToken);
      q = spaces(q, end);
      if (*q == '>' || *q == '/') continue;
      const char* attributeName = q;
      q = name(q, end);
      const auto nameLength = static_cast<std::uint32_t>(q - attributeName);
      q = spaces(q, end);
      if (*q != '=') raise(q, invalidToken);
      q = spaces(q + 1, end);
      if (*q != '"' && *q != '\'') raise(q, invalidToken);
      const char quote = *q++;
      bool decode = false;
      const char* valueEnd = attributeValue(q, end, quote, decode);
      raw.push_back({attributeName, nameLength, q, static_cast<std::uint32_t>(valueEnd - q), decode});
      valueBytes += static_cast<std::size_t>(valueEnd - q);
      q = valueEnd + 1;
      if (q == end) throw NeedMore{};
    }
    // The tag is complete: check it and hand it on.
    for (std::size_t i = 1; i < raw.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (raw[i].nameLength == raw[j].nameLength && std::memcmp(raw[i].name, raw[j].name, raw[i].nameLength) == 0)
          raise(raw[i].name, "duplicate attribute");
    attributes.clear();
    attributeText.clear();
    attributeText.reserve(valueBytes);  // decoded values are never longer: the views below stay valid
    for (const auto& a : raw) {
      std::string_view value(a.value, a.valueLength);
      if (a.decode) {
        const std::size_t from = attributeText.size();
        appendDecoded(a.value, a.value + a.valueLength);
        value = std::string_view(attributeText).substr(from);
      }
      attributes.emplace_back(std::string_view(a.name, a.nameLength), value);
    }
    owner->startElement(elementName, attributes);
    if (empty) {
      owner->endElement(elementName);
      if (openNameStarts.empty()) rootClosed = true;
    } else {
      openNameStarts.push_back(static_cast<std::uint32_t>(openNames.size()));
      openNames.append(elementName);
    }
    return q;
  }

  // Markup at p ('<'); returns the byte after it.
  const char* markup(const char* p, const char* end) {
    if (end - p < 2) throw NeedMore{};
    switch (p[1]) {
      case '/':
        return endTag(p, end);
      case '?':
        return processingInstruction(p, end);
      case '!': {
        const std::string_view rest(p, static_cast<std::size_t>(end - p));
        constexpr std::string_view open = "<!--", section = "<![CDATA[";
        if (rest.starts_with(open)) return comment(p, end);
        if (!rootClosed && rest.starts_with(section)) return cdata(p, end);
        if (open.starts_with(rest) || (!rootClosed && section.starts_with(rest))) throw NeedMore{};
        raise(p, rootClosed ? "junk after document element" : invalidToken);
      }
      default:
        return startTag(p, end);
    }
  }

  // Reads what it can of [begin, end); returns the bytes read. The rest is a cut token.
  std::size_t parse(const char* begin, const char* end, bool final) {
    base = begin;
    const char* p = begin;
    while (p < end) {
      if (*p == '<') {
        try {
          p = markup(p, end);
        } catch (const NeedMore&) {
          if (final) raise(p, "unclosed token");
          break;
        }
      } else {
        const char* q = rootClosed ? epilogText(p, end) : text(p, end, final);
        if (q == p) break;
        p = q;
      }
    }
    linesBefore += countNewlines(begin, p);
    base = nullptr;
    return static_cast<std::size_t>(p - begin);
  }

  void ownWrite(std::string_view chunk) {
    const char* c = chunk.data();
    const char* const end = c + chunk.size();
    // A cut token first. It is read again when a '>' comes (where most tokens end); once such a
    // try has found it still cut (a long tag full of '>'), only after it has doubled, so that no
    // byte is read more than a few times whatever the pieces.
    while (!carry.empty() && c < end) {
      if (carry.size() < retryAt) {
        const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(end - c), retryAt - carry.size());
        carry.append(c, take);
        c += take;
        if (carry.size() < retryAt) return;
      } else {
        const auto* gt = static_cast<const char*>(std::memchr(c, '>', static_cast<std::size_t>(end - c)));
        if (!gt) {
          carry.append(c, end);
          return;
        }
        carry.append(c, gt + 1);
        c = gt + 1;
      }
      const std::size_t held = carry.size();
      const std::size_t read = parse(carry.data(), carry.data() + held, false);
      carry.erase(0, read);
      retryAt = read == 0 ? 2 * held : 0;
    }
    if (c < end) {
      const std::size_t read = parse(c, end, false);
      carry.assign(c + read, end);
      retryAt = 0;
    }
  }

  void ownFinish() {
    if (!carry.empty()) {
      const std::size_t read = parse(carry.data(), carry.data() + carry.size(), true);
      carry.erase(0, read);
    }
    if (!rootClosed) raise(nullptr, "no element found");
  }

  // ---- prologue ----------------------------------------------------------------------------------

  enum class Decision { undecided, own, expat };

  // The XML declaration at p ("<?xml" and a space): taken when it says version 1.0, UTF-8 (or no
  // encoding) and a standalone value of yes or no. Returns the byte after it, or null to leave the
  // document to expat.
  const char* declaration(const char* p, const char* end, bool& standalone) {
    const char* q = p + 5;
    auto literal = [&](const char*& at, std::string_view& value) {
      at = spaces(at, end);
      if (*at != '=') return false;
      at = spaces(at + 1, end);
      const char quote = *at;
      if (quote != '"' && quote != '\'') return false;
      const char* close = static_cast<const char*>(std::memchr(at + 1, quote, static_cast<std::size_t>(end - at - 1)));
      if (!close) throw NeedMore{};
      value = std::string_view(at + 1, static_cast<std::size_t>(close - at - 1));
      at = close + 1;
      if (at == end) throw NeedMore{};
      return true;
    };
    std::string_view value;
    auto keyword = [&](std::string_view word) {
      if (static_cast<std::size_t>(end - q) < word.size()) throw NeedMore{};
      if (std::string_view(q, word.size()) != word) return false;
      q += word.size();
      return true;
    };
    q = spaces(q, end);
    if (!keyword("version") || !literal(q, value) || value != "1.0") return nullptr;
    bool sawSpace = isSpace(*q);
    q = spaces(q, end);
    if (sawSpace && *q == 'e') {
      if (!keyword("encoding") || !literal(q, value) || !baseworks::equalsIgnoringASCIICase(value, "utf-8")) return nullptr;
      sawSpace = isSpace(*q);
      q = spaces(q, end);
    }
    if (sawSpace && *q == 's') {
      if (!keyword("standalone") || !literal(q, value) || (value != "yes" && value != "no")) return nullptr;
      standalone = value == "yes";
      q = spaces(q, end);
    }
    if (end - q < 2) throw NeedMore{};
    if (q[0] != '?' || q[1] != '>') return nullptr;
    return q + 2;
  }

  // A DOCTYPE without an internal subset, whose name and literals are plain ASCII; else null.
  const char* doctype(const char* p, const char* end, bool& external) {
    const char* q = p + 9;
    if (q == end) throw NeedMore{};
    if (!isSpace(*q)) return nullptr;
    q = spaces(q, end);
    const char* n = q;
    while (q < end && nameClasses[byte(q)] && nameClasses[byte(q)] != 3) ++q;
    if (q == end) throw NeedMore{};
    if (q == n || nameClasses[byte(n)] != 1) return nullptr;
    auto literal = [&](bool publicId) -> bool {
      const char quote = *q;
      if (quote != '"' && quote != '\'') return false;
      for (++q;; ++q) {
        if (q == end) throw NeedMore{};
        const unsigned char c = byte(q);
        if (c == static_cast<unsigned char>(quote)) break;
        if (c < 0x20 || c > 0x7E) return false;
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (publicId && !alnum && !std::strchr(" -'()+,./:=?;!*#@$_%", c)) return false;
      }
      ++q;
      if (q == end) throw NeedMore{};
      return true;
    };
    bool sawSpace = isSpace(*q);
    q = spaces(q, end);
    if (sawSpace && (*q == 'S' || *q == 'P')) {
      const bool isPublic = *q == 'P';
      const std::string_view word = isPublic ? "PUBLIC" : "SYSTEM";
      if (static_cast<std::size_t>(end - q) < word.size() + 1) throw NeedMore{};
      if (std::string_view(q, word.size()) != word || !isSpace(q[word.size()])) return nullptr;
      q = spaces(q + word.size(), end);
      if (isPublic) {
        if (!literal(true) || !isSpace(*q)) return nullptr;
        q = spaces(q, end);
      }
      if (!literal(false)) return nullptr;
      external = true;
      q = spaces(q, end);
    }
    return *q == '>' ? q + 1 : nullptr;
  }

  // Looks at the bytes before the root element and decides who reads the document.
  Decision decide(bool final) {
    const char* const begin = carry.data();
    const char* const end = begin + carry.size();
    const char* p = begin;
    bool standalone = false, external = false, sawDoctype = false;
    base = begin;
    try {
      constexpr std::string_view mark = "\xEF\xBB\xBF", xmlDecl = "<?xml", comment_ = "<!--", doctype_ = "<!DOCTYPE";
      auto rest = [&] { return std::string_view(p, static_cast<std::size_t>(end - p)); };
      // Throws NeedMore while the bytes at hand are the start of `word`; true when they hold it.
      auto opens = [&](std::string_view word) {
        if (rest().starts_with(word)) return true;
        if (word.starts_with(rest())) throw NeedMore{};
        return false;
      };
      if (opens(mark)) p += mark.size();
      if (opens(xmlDecl)) {
        if (end - p < 6) throw NeedMore{};
        if (isSpace(p[5])) {
          p = declaration(p, end, standalone);
          if (!p) return Decision::expat;
        }
      }
      for (;;) {
        while (p < end && isSpace(*p)) ++p;
        if (end - p < 2) throw NeedMore{};
        if (*p != '<') return Decision::expat;
        if (p[1] == '?') {
          p = processingInstruction(p, end);
        } else if (p[1] == '!') {
          if (opens(comment_)) {
            p = comment(p, end);
          } else if (!sawDoctype && opens(doctype_)) {
            sawDoctype = true;
            p = doctype(p, end, external);
            if (!p) return Decision::expat;
          } else {
            return Decision::expat;
          }
        } else if (nameClasses[byte(p + 1)] == 1 || nameClasses[byte(p + 1)] == 3) {
          break;
        } else {
          return Decision::expat;
        }
      }
    } catch (const NeedMore&) {
      // A prologue that stays unfinished for long is not one we read.
      return final || carry.size() > (1u << 20) ? Decision::expat : Decision::undecided;
    } catch (const ResponseDecodingError&) {
      return Decision::expat;  // expat names the fault
    }
    skipUndeclaredEntities = external && !standalone;
    linesBefore += countNewlines(begin, p);
    carry.erase(0, static_cast<std::size_t>(p - begin));
    base = nullptr;
    return Decision::own;
  }

  void write(std::string_view chunk) {
    if (failure) std::rethrow_exception(failure);
    try {
      switch (mode) {
        case Mode::expat:
          return expatWrite(chunk);
        case Mode::own:
          return ownWrite(chunk);
        case Mode::prologue:
          carry.append(chunk);
          // Looked at again once it has doubled: a long prologue in small pieces costs linear time.
          if (carry.size() < decideAt) return;
          switch (decide(false)) {
            case Decision::undecided:
              decideAt = 2 * carry.size();
              return;
            case Decision::expat:
              return startExpat();
            case Decision::own: {
              mode = Mode::own;
              std::string held;
              held.swap(carry);
              return ownWrite(held);
            }
          }
      }
    } catch (...) {
      if (!failure) failure = std::current_exception();
      throw;
    }
  }

  void finish() {
    if (failure) std::rethrow_exception(failure);
    try {
      if (mode == Mode::prologue) {
        if (decide(true) == Decision::own) {
          mode = Mode::own;
        } else {
          startExpat();
        }
      }
      if (mode == Mode::own) return ownFinish();
      check(XML_Parse(parser, nullptr, 0, XML_TRUE));
    } catch (...) {
      if (!failure) failure = std::current_exception();
      throw;
    }
  }
};

XMLStreamSink::XMLStreamSink(Reader reader) : impl_(std::make_unique<Impl>()) {
  impl_->owner = this;
  if (reader == Reader::expat) impl_->startExpat();
}

XMLStreamSink::~XMLStreamSink() = default;

void XMLStreamSink::write(std::string_view chunk) { impl_->write(chunk); }

void XMLStreamSink::finish() { impl_->finish(); }

bool XMLStreamSink::readByExpat() const noexcept { return impl_->mode == Impl::Mode::expat; }

std::optional<std::string_view> attribute(const XMLAttributes& attributes, std::string_view name) {
  for (const auto& [k, v] : attributes)
    if (k == name) return v;
  return std::nullopt;
}

}  // namespace netlace
