#include "PppParser.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/Crc32.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

void AppendBlanked(std::string &Out, std::string_view Text) {
  const size_t start = Out.size();
  Out.append(Text);
  for (size_t i = start; i < Out.size(); ++i) {
    const char c = Out[i];
    if (c != '\t' && c != '\n' && c != '\r') Out[i] = ' ';
  }
}

std::string CanonicalFileKey(const std::string &Path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(Path), ec);
  if (ec) p = fs::absolute(fs::path(Path), ec);
  return p.lexically_normal().string();
}

namespace {
// A NUL byte stands in no source text: a text that holds one is a binary
// file or a UTF-16 text. It is refused before a pass over the rest, whose
// every byte would be a token of its own after the first error.
void RefuseNulBytes(std::string_view Text, const std::string &FileName) {
  const size_t nul = Text.find('\0');
  if (nul == std::string_view::npos) return;
  // Line and column as the lexer counts them: CR LF, LF and a lone CR end
  // a line.
  int line = 1;
  size_t lineStart = 0;
  for (size_t i = 0; i < nul; ++i) {
    const char c = Text[i];
    if (c == '\n' || (c == '\r' && Text[i + 1] != '\n')) {
      ++line;
      lineStart = i + 1;
    }
  }
  std::string message = "The text holds the control byte $00: it is no source text";
  if (!FileName.empty()) message += " in \"" + ExtractFileName(FileName) + "\"";
  throw EPppLexerError(line, message, int(std::min<size_t>(nul - lineStart + 1, 0xFFFF)), FileName);
}
}  // namespace

TPppParser::TPppParser(std::string_view Text, TPppState &State, TPppIncludeContext &Includes, std::string FileName,
                       bool IsInclude)
    : FState(State), FIncludes(Includes), FFileName(std::move(FileName)) {
  RefuseNulBytes(Text, IsInclude ? FFileName : std::string());
  FLexer = std::make_unique<TPppLexer>(Text, IsInclude ? FFileName : std::string());
}

std::string TPppParser::Parse() {
  FLexer->Reset();
  std::string out;
  out.reserve(FLexer->Buffer().size());
  std::vector<TCondition> conditions;
  while (FLexer->Token != ptEof) ParseToken(out, conditions);
  if (!conditions.empty()) FLexer->Error("$ENDIF expected");
  return out;
}

// Handles the current token and moves on to the next one.
void TPppParser::ParseToken(std::string &Out, std::vector<TCondition> &Conditions) {
  const TCondition *inner = Conditions.empty() ? nullptr : &Conditions.back();
  const bool live = !inner || (inner->InElse ? inner->ParentLive && !inner->Taken : inner->Taken);
  const PppOptions options = FState.GetOptions();
  const bool defines = options & poProcessDefines;
  const std::string_view text = FLexer->TokenText;
  const std::string &value = FLexer->TokenValue;
  auto emit = [&](bool raw) {
    if (raw)
      Out.append(text);
    else
      AppendBlanked(Out, text);
  };

  switch (FLexer->Token) {
    case ptEof: return;
    case ptComment: emit(live && !(options & poStripComments)); break;
    case ptText: emit(live); break;
    case ptDefine:
    case ptUndef:
      if (defines && live) {
        if (FLexer->Token == ptDefine)
          FState.Define(value);
        else
          FState.Undef(value);
      }
      emit(live && !defines);
      break;
    case ptIfdef:
    case ptIfndef:
      if (defines) {
        const bool taken = live && FState.IsDefined(value) == (FLexer->Token == ptIfdef);
        Conditions.push_back({live, taken, false});
      }
      emit(live && !defines);
      break;
    case ptElse:
      if (defines) {
        if (!inner) FLexer->Error("$ELSE without $IFDEF");
        if (inner->InElse) FLexer->Error("$ENDIF expected");
        Conditions.back().InElse = true;
      }
      emit(live && !defines);
      break;
    case ptEndif:
      if (defines) {
        if (!inner) FLexer->Error("$ENDIF without $IFDEF");
        Conditions.pop_back();
      }
      emit(live && !defines);
      break;
    case ptInclude:
      if (live && (options & poProcessIncludes)) return ParseInclude(Out);
      emit(live);
      break;
  }
  FLexer->Next();
}

void TPppParser::ParseInclude(std::string &Out) {
  const std::string name = FLexer->TokenValue;
  if (!name.empty() && (name[0] == '+' || name[0] == '-')) {
    Out.append(FLexer->TokenText);  // the compiler switch {$I+} / {$I-}
    FLexer->Next();
    return;
  }
  if (name.empty()) FLexer->Error("$INCLUDE without a file name");
  const std::string path = ResolveInclude(name);
  if (path.empty()) FLexer->Error("Cannot open file \"" + name + "\"");
  const std::string key = CanonicalFileKey(path);
  if (std::find(FIncludes.OpenFiles.begin(), FIncludes.OpenFiles.end(), key) != FIncludes.OpenFiles.end())
    FLexer->Error("Recursive include of \"" + name + "\"");
  if (FIncludes.Depth >= MaxIncludeDepth) FLexer->Error("Include files nested too deeply");

  std::string included;
  {
    const std::string content = ReadInclude(name, path);
    FIncludes.OpenFiles.push_back(key);
    ++FIncludes.Depth;
    struct TPop {
      TPppIncludeContext &C;
      int32_t Expanding;
      ~TPop() {
        C.OpenFiles.pop_back();
        --C.Depth;
        C.Expanding = Expanding;
      }
    } pop{FIncludes, FIncludes.Expanding};
    FIncludes.Expanding = int32_t(FIncludes.Included.size()) - 1;
    TPppParser nested(content, FState, FIncludes, path, true);
    included = nested.Parse();
  }

  AppendBlanked(Out, FLexer->TokenText);
  // The included text lands on the directive's line: every line end becomes
  // one blank.
  Out.reserve(Out.size() + included.size() + 1);
  for (size_t i = 0; i < included.size(); ++i) {
    const char c = included[i];
    if (c == '\r' && i + 1 < included.size() && included[i + 1] == '\n') ++i;
    Out += (c == '\r' || c == '\n') ? ' ' : c;
  }
  // Keeps the last token of the file apart from the rest of the line.
  if (!included.empty() && (unsigned char)Out.back() > ' ') Out += ' ';
  if (Out.size() > MaxOutputSize) FLexer->Error("Preprocessed text too large");
  FLexer->Next();
}

std::string FindIncludeFile(const std::string &Name, const std::string &IncluderPath, const TStringList *SearchPaths) {
  if (Name.empty()) return {};
  // A name written on the other system separates its folders with "\"; on
  // this one a "\" may be part of a file's name, which is tried first.
  std::vector<std::string> names{Name};
  if (Name.find('\\') != std::string::npos) {
    names.push_back(Name);
    std::replace(names.back().begin(), names.back().end(), '\\', '/');
  }
  std::vector<std::string> candidates;
  for (const std::string &name : names) {
    if (name[0] == '/') {
      candidates.push_back(name);
      continue;
    }
    if (!IncluderPath.empty()) candidates.push_back(ExtractFilePath(IncluderPath) + name);
    if (SearchPaths)
      for (int i = 0; i < SearchPaths->Count(); ++i) {
        const std::string &folder = (*SearchPaths)[i];
        if (!folder.empty()) candidates.push_back(IncludeTrailingPathDelimiter(folder) + name);
      }
  }
  for (const std::string &candidate : candidates) {
    const std::string found = ResolveCaseInsensitive(candidate);
    std::error_code ec;
    if (!found.empty() && fs::is_regular_file(found, ec)) return found;
  }
  return {};
}

std::string TPppParser::ResolveInclude(const std::string &Name) const {
  return FindIncludeFile(Name, FFileName, FIncludes.SearchPaths);
}

std::string TPppParser::ReadInclude(const std::string &Name, const std::string &Path) const {
  std::string content;
  if (FIncludes.Reader) {
    if (!FIncludes.Reader(Path, content)) FLexer->Error("Cannot open file \"" + Name + "\"");
  } else {
    std::error_code ec;
    const auto size = fs::file_size(Path, ec);
    if (ec) FLexer->Error("Cannot open file \"" + Name + "\"");
    if (size > MaxIncludeSize) FLexer->Error("Include file \"" + Name + "\" is too large");
    std::ifstream in(Path, std::ios::binary);
    if (!in) FLexer->Error("Cannot open file \"" + Name + "\"");
    // Bounded even where the reported size is not the real one.
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
      content.append(chunk, size_t(in.gcount()));
      if (content.size() > MaxIncludeSize) break;
    }
    if (in.bad()) FLexer->Error("Cannot read file \"" + Name + "\"");
  }
  if (content.size() > MaxIncludeSize) FLexer->Error("Include file \"" + Name + "\" is too large");
  FIncludes.Included.push_back({Path, Crc32(content), int64_t(content.size()), Name, FIncludes.Expanding});
  // An included file may begin with a byte order mark as a unit may.
  if (WithoutByteOrderMark(content).size() != content.size()) content.erase(0, 3);
  return content;
}
