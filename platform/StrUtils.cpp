/*
 * Folds, compares, hashes, trims, splits and shortens byte strings, treating only A-Z and a-z as
 * letters. The comparisons and the hash step through eight bytes at a time via Load8 and handle
 * the remainder apart. Trim and SplitLines copy what their view-returning counterparts find; those
 * views point into the caller's text and last no longer than it. Messages pass from
 * ReadableMessage by line to ReadableLine, and by word to ReadableName. Nothing is kept between
 * calls, so they need no order.
 */
#include "StrUtils.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Bytes from 0x80 up pass through unchanged, so UTF-8 sequences survive the case mapping whatever
// the locale.
static char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
static char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char &c : r) c = LowerChar(c);
  return r;
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char &c : r) c = UpperChar(c);
  return r;
}

namespace {

// Names are compared and hashed eight bytes at a time: bytes that differ
// only in bit 5 are the same letter in two cases when both are letters.
constexpr uint64_t kCaseBits = 0x2020202020202020ull;

// The copy allows any alignment of `p`; the caller must make sure that eight bytes are there.
uint64_t Load8(const char *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    const uint64_t x = Load8(a.data() + i) ^ Load8(b.data() + i);
    if (x == 0) continue;
    // A difference outside bit 5 can't be letter case. One within it still needs the loop below:
    // '@' (0x40) and '`' (0x60) differ only in bit 5 but are no letters.
    if (x & ~kCaseBits) return false;
    for (size_t k = i; k < i + 8; ++k)
      if (LowerChar(a[k]) != LowerChar(b[k])) return false;
  }
  for (; i < a.size(); ++i)
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  return true;
}

// Non-letters that differ in bit 5 also hash alike, such as '@' and '`'; that is a mere collision,
// which SameText settles.
size_t TTextHashIgnoreCase::operator()(std::string_view s) const {
  // Eight bytes at a time with bit 5 set, which makes the two cases of a
  // letter one value (texts equal but for letter case hash alike).
  uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    h = (h ^ (Load8(s.data() + i) | kCaseBits)) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  uint64_t tail = 0;
  // The up to seven bytes left are packed into one word. Without the cast to uint8_t a byte above
  // 0x7F could be sign-extended and overwrite the bits of its neighbours.
  for (size_t k = 0; i < s.size(); ++i, k += 8) tail |= uint64_t(uint8_t(s[i]) | 0x20) << k;
  h = (h ^ tail) * 0x94D049BB133111EBull;
  return size_t(h ^ (h >> 29));
}

int CompareText(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  // Equal bytes are equal letters whatever the case.
  size_t i = 0;
  while (i + 8 <= n && Load8(a.data() + i) == Load8(b.data() + i)) i += 8;
  for (; i < n; ++i) {
    // Unsigned, so that bytes above 0x7F sort after ASCII even where char is signed. As letters
    // compare in lower case, '_' (0x5F) comes before them.
    unsigned char ca = (unsigned char)LowerChar(a[i]), cb = (unsigned char)LowerChar(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (unsigned char)s[i] <= ' ') ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (unsigned char)s[n - 1] <= ' ') --n;
  return std::string(s.substr(0, n));
}

// The second loop stops at `i`, so a text of blanks alone gives an empty view.
std::string_view TrimView(std::string_view s) {
  size_t i = 0, n = s.size();
  while (i < n && (unsigned char)s[i] <= ' ') ++i;
  while (n > i && (unsigned char)s[n - 1] <= ' ') --n;
  return s.substr(i, n - i);
}

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && SameText(prefix, s.substr(0, prefix.size()));
}

bool ContainsText(std::string_view s, std::string_view part) {
  return LowerCase(s).find(LowerCase(part)) != std::string::npos;
}

std::string SentenceCase(std::string_view s) {
  std::string text(s);
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
  return text;
}

// Arguments are not scanned again, so a "%s" inside one stays as text. A '%' before any other
// character, or at the end, is copied: "%s of %s%%" with the one argument "3" gives "3 of %".
std::string FormatS(std::string_view pattern, const std::vector<std::string> &args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 's') {
        if (next < args.size()) out += args[next];
        ++next;
        ++i;
        continue;
      }
      if (pattern[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view line : SplitLineViews(text)) lines.emplace_back(line);
  return lines;
}

std::vector<std::string_view> SplitLineViews(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0, i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      // CR LF counts as one line end: "a\r\n\nb" gives "a", "" and "b".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string JoinLinesCrLf(const std::vector<std::string> &lines) {
  size_t size = 0;
  for (const auto &l : lines) size += l.size() + 2;
  std::string r;
  r.reserve(size);
  for (const auto &l : lines) {
    r += l;
    r += "\r\n";
  }
  return r;
}

std::string_view WithoutByteOrderMark(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

namespace {
// A UTF-8 continuation byte: a cut before it would split a character.
bool IsContinuationByte(char c) { return ((unsigned char)c & 0xC0) == 0x80; }
}  // namespace

std::string ReadableName(std::string_view text, size_t limit) {
  constexpr std::string_view gap = "...";
  if (text.size() <= limit) return std::string(text);
  if (limit <= gap.size() + 2) return std::string(text.substr(0, limit));
  // The end of a path (its file name) says more than its middle: both halves
  // are kept, the end a little longer.
  size_t head = (limit - gap.size()) / 2;
  // With 200 bytes and a limit of 160, head is 78 and tail starts at 121: 78 + 3 + 79 = 160.
  size_t tail = text.size() - (limit - gap.size() - head);
  // A UTF-8 character has at most three continuation bytes. Both cuts move outwards from the kept
  // text's gap, so the result only gets shorter.
  for (int i = 0; i < 3 && head > 0 && IsContinuationByte(text[head]); ++i) --head;
  for (int i = 0; i < 3 && tail < text.size() && IsContinuationByte(text[tail]); ++i) ++tail;
  std::string out;
  out.reserve(head + gap.size() + (text.size() - tail));
  out.append(text.substr(0, head)).append(gap).append(text.substr(tail));
  return out;
}

namespace {
// One line of a message: each word longer than `limit` cut, then the line
// when it is longer than ReadableLineLimit.
std::string ReadableLine(std::string_view line, size_t limit) {
  std::string out;
  for (size_t at = 0; at < line.size();) {
    const size_t end = std::min(line.find_first_of(" \t", at), line.size());
    if (end == at) {
      out += line[at++];
      continue;
    }
    out += ReadableName(line.substr(at, end - at), limit);
    at = end;
  }
  return out.size() > ReadableLineLimit ? ReadableName(out, ReadableLineLimit) : out;
}
}  // namespace

std::string ReadableMessage(std::string_view text, size_t limit) {
  std::string out;
  size_t start = 0;
  // A CR LF pair passes as two breaks with an empty line between, which adds nothing, so both
  // bytes are kept.
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    out += ReadableLine(text.substr(start, end - start), limit);
    if (end == text.size()) break;
    out += text[end];
    start = end + 1;
  }
  return out;
}
