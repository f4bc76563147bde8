// The HTML export of a highlighted text: spans per style run with the
// style's colours, escaped text, Latin-1 shown as UTF-8, CR LF lines.
#include <gtest/gtest.h>

#include "editor/unHtmlExport.h"

namespace {
const std::vector<TSchemeAttribute> Attributes = {
    {"Space", 0xFFFFFF, 0x000000, 0},
    {"Reserved Word", -1, 0x000080, fsBold},
    {"Comment", -1, 0x008000, fsItalic | fsUnderline},
    {"Symbol", -1, -1, 0},
};
}  // namespace

TEST(HtmlExport, RunsOfOneStyleBecomeSpansWithTheirColours) {
  const std::string text = "if a<b&c then {x}\r\nend;";
  std::vector<uint8_t> styles(text.size(), 0);
  auto mark = [&](size_t from, size_t to, uint8_t style) {
    for (size_t i = from; i <= to; ++i) styles[i] = style;
  };
  mark(0, 1, 1);    // if
  mark(4, 4, 3);    // <
  mark(6, 6, 3);    // &
  mark(9, 12, 1);   // then
  mark(14, 16, 2);  // {x}
  mark(19, 21, 1);  // end
  mark(22, 22, 3);  // ;
  const std::string html = ExportToHtml(text, styles, Attributes, 0, "/home/u/a<b>.zeul");
  EXPECT_NE(html.find("<title>/home/u/a&lt;b&gt;.zeul</title>"), std::string::npos) << html;
  EXPECT_NE(html.find(".kReservedWord { color: #000080; font-weight: bold; }"), std::string::npos) << html;
  EXPECT_NE(html.find(".kComment { color: #008000; font-style: italic; text-decoration: underline; }"),
            std::string::npos);
  EXPECT_NE(html.find("body { background-color: #FFFFFF; }"), std::string::npos);
  EXPECT_NE(html.find("<pre><code><span class=\"kReservedWord\">if</span><span class=\"kSpace\"> a</span>"
                      "<span class=\"kSymbol\">&lt;</span><span class=\"kSpace\">b</span>"
                      "<span class=\"kSymbol\">&amp;</span><span class=\"kSpace\">c </span>"
                      "<span class=\"kReservedWord\">then</span><span class=\"kSpace\"> </span>"
                      "<span class=\"kComment\">{x}</span>\r\n<span class=\"kReservedWord\">end</span>"
                      "<span class=\"kSymbol\">;</span></code></pre>"),
            std::string::npos)
      << html;
  for (size_t at = html.find('\n'); at != std::string::npos; at = html.find('\n', at + 1))
    EXPECT_EQ(html[at - 1], '\r') << "a line end without CR at " << at;
}

TEST(HtmlExport, Latin1BytesAndMissingStylesAreSafe) {
  const std::string text = "\xFC\"x\"\r\r\n";
  // Fewer styles than bytes and one out of range: the default style.
  const std::vector<uint8_t> styles = {9};
  const std::string html = ExportToHtml(text, styles, Attributes, 0, "t");
  EXPECT_NE(html.find("<span class=\"kSpace\">\xC3\xBC&quot;x&quot;</span>\r\n\r\n</code>"), std::string::npos)
      << html;
  // A UTF-8 page's text: its characters, as they are.
  const std::string utf8 = ExportToHtml("\xC3\xA9<\xF0\x9F\x98\x80", {}, {}, 0, "t", true);
  EXPECT_NE(utf8.find("<pre><code>\xC3\xA9&lt;\xF0\x9F\x98\x80</code></pre>"), std::string::npos) << utf8;
  // No attributes at all: plain escaped text.
  const std::string bare = ExportToHtml("a&b", {}, {}, 0, "t");
  EXPECT_NE(bare.find("<pre><code>a&amp;b</code></pre>"), std::string::npos) << bare;
}
