// Renders the tokens of a token source as "kind[text]" items, so table tests
// state kinds and texts side by side. The walk also checks that the tokens
// tile the text: each starts where the previous one ended and the last ends at
// the text's end, so the texts fix every token's end offset.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "editor/unTokenSource.h"

// Control characters shown escaped inside a rendered token text.
inline std::string EscapeTokenText(std::string_view t) {
  std::string r;
  for (char c : t) {
    switch (c) {
      case '\r': r += "\\r"; break;
      case '\n': r += "\\n"; break;
      case '\t': r += "\\t"; break;
      case '\0': r += "\\0"; break;
      default: r += c;
    }
  }
  return r;
}

// Reads tokens up to the end of line; `KindName` maps a token kind to its
// short name. Adds a test failure when the tokens do not tile the text.
template <class TSource, class TNamer>
std::string RenderTokens(TSource &Source, TNamer KindName, int Limit = 10000) {
  std::string out;
  int expectedStart = Source.TokenStart();
  for (int n = 0; !Source.IsLineEnd() && n < Limit; ++n) {
    EXPECT_EQ(Source.TokenStart(), expectedStart) << "gap before token " << n;
    EXPECT_GT(Source.TokenEnd(), Source.TokenStart()) << "empty token " << n;
    if (!out.empty()) out += ' ';
    out += KindName(Source.TokenKind());
    out += '[' + EscapeTokenText(Source.TokenView()) + ']';
    expectedStart = Source.TokenEnd();
    Source.NextToken();
  }
  EXPECT_EQ(Source.TokenEnd(), int(Source.Text().size())) << "tokens stop before the end of the text";
  EXPECT_TRUE(Source.TokenText().empty());
  return out;
}
