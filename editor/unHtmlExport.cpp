/*
 * Builds the whole page in one string: a head with one CSS rule per attribute, then the text cut
 * into runs of one style. The rules and the spans both get their class from HtmlStyleClass, which
 * is what ties them together. Title and text pass through AppendEscaped, so their characters
 * cannot be read as markup.
 */
#include "unHtmlExport.h"

#include <cstdio>

namespace {

// Codes from 0x80 up need two bytes, the upper two bits in the first and the lower six in the
// second: 0xE9 becomes 0xC3 0xA9.
void AppendLatin1AsUtf8(std::string &out, unsigned char c) {
  if (c < 0x80) {
    out += char(c);
  } else {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  }
}

// `text` in UTF-8 (`utf8`) goes out as it is, other text as its Latin-1
// characters.
void AppendEscaped(std::string &out, std::string_view text, bool utf8 = false) {
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (utf8)
          out += ch;
        else
          AppendLatin1AsUtf8(out, static_cast<unsigned char>(ch));
    }
  }
}

std::string Colour(int32_t rgb) {
  // "#", six digits and the closing NUL fill the eight bytes exactly; the mask below keeps the
  // number to six digits.
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", unsigned(rgb) & 0xFFFFFFu);
  return text;
}

std::string StyleRule(const TSchemeAttribute &a) {
  std::string rule;
  // A negative colour means none is set; the rule then leaves it out and the page's own colour
  // shows.
  if (a.Foreground >= 0) rule += " color: " + Colour(a.Foreground) + ";";
  if (a.Background >= 0) rule += " background-color: " + Colour(a.Background) + ";";
  if (a.Style & fsBold) rule += " font-weight: bold;";
  if (a.Style & fsItalic) rule += " font-style: italic;";
  // Both lines go into one declaration, because a second text-decoration in the same rule would
  // replace the first.
  if (a.Style & (fsUnderline | fsStrikeOut))
    rule += std::string(" text-decoration:") + (a.Style & fsUnderline ? " underline" : "") +
            (a.Style & fsStrikeOut ? " line-through" : "") + ";";
  return rule;
}

}  // namespace

std::string HtmlStyleClass(const std::string &attributeName) {
  // The leading letter keeps the class valid when a name starts with a digit or has no usable
  // character. "Reserved Word" becomes "kReservedWord".
  std::string c = "k";
  for (char ch : attributeName)
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) c += ch;
  return c;
}

std::string ExportToHtml(std::string_view text, const std::vector<uint8_t> &styles,
                         const std::vector<TSchemeAttribute> &attributes, int defaultStyle, std::string_view title,
                         bool utf8) {
  const int count = int(attributes.size());
  auto valid = [count](int s) { return s >= 0 && s < count; };
  // -1: no style at all (no attributes), the text goes out plain.
  const int fallback = valid(defaultStyle) ? defaultStyle : -1;
  // The result is either a valid index or -1, so the code below may index the attributes after
  // testing only for a negative value.
  auto styleAt = [&](size_t i) {
    const int s = i < styles.size() ? styles[i] : fallback;
    return valid(s) ? s : fallback;
  };
  std::string out = "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>";
  AppendEscaped(out, title);
  out += "</title>\r\n<style>\r\n";
  const int32_t page = fallback >= 0 ? attributes[size_t(fallback)].Background : -1;
  out += "body {" + std::string(page >= 0 ? " background-color: " + Colour(page) + ";" : "") + " }\r\n";
  out += "pre { font-family: 'Courier New', monospace; font-size: 10pt; }\r\n";
  for (const TSchemeAttribute &a : attributes) out += "." + HtmlStyleClass(a.Name) + " {" + StyleRule(a) + " }\r\n";
  out += "</style>\r\n</head>\r\n<body>\r\n<pre><code>";
  size_t i = 0;
  while (i < text.size()) {
    // Line ends are written outside the spans, so no span reaches over a line.
    if (text[i] == '\r' || text[i] == '\n') {
      i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      out += "\r\n";
      continue;
    }
    const int style = styleAt(i);
    // The byte at i is no line end and has this style, so the run takes at least one byte and the
    // outer loop always advances.
    size_t end = i;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n' && styleAt(end) == style) ++end;
    if (style >= 0) out += "<span class=\"" + HtmlStyleClass(attributes[size_t(style)].Name) + "\">";
    AppendEscaped(out, text.substr(i, end - i), utf8);
    if (style >= 0) out += "</span>";
    i = end;
  }
  out += "</code></pre>\r\n</body>\r\n</html>\r\n";
  return out;
}
