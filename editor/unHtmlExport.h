// Export of a highlighted text as an HTML page: the text inside one <pre>
// block, each run of bytes of one style in a <span> whose class carries that
// style's colours and font style, the page titled with the given text.
//
// The text is the bytes of an editor page, which shows them as Latin-1, or
// (`utf8`, a UTF-8 page) as the UTF-8 characters they are; the HTML page is
// UTF-8 and shows the same characters. "&", "<", ">" and '"' are escaped;
// line ends become CR LF.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "unColorScheme.h"

// `styles` holds the style (an index into `attributes`) of every byte of
// `text`; a byte without an entry or with an index out of range takes
// `defaultStyle`, whose background is also the page's.
std::string ExportToHtml(std::string_view text, const std::vector<uint8_t> &styles,
                         const std::vector<TSchemeAttribute> &attributes, int defaultStyle, std::string_view title,
                         bool utf8 = false);
// The CSS class of an attribute: its name's letters and digits after "k".
std::string HtmlStyleClass(const std::string &attributeName);
