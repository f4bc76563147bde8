/*
 * The code turns a stored tool entry into a program path and an argument list. ExpandToolMacros
 * drives it: the parameters are split first, then each piece goes through ReplaceToolMacros, which
 * looks up names in MacroRows and calls the matching row's function. Nothing is kept between
 * calls; what a macro yields depends only on the TToolMacroValues passed in.
 */
#include "unUserTools.h"

#include <cstring>

#include "compiler/IdeClasses.h"
#include "platform/NumberText.h"
#include "platform/PathUtils.h"

const char *const ToolMacroNames[] = {"%HEX_FILE_NAME", "%UNIT_FILE_NAME", "%PROJECT_FILE_NAME", "%ASM_FILE_NAME",
                                      "%LIST_FILE_NAME", "%CHIP_NAME", "%CLOCK", "%ROW", "%COLUMN",
                                      "%WORD_AT_CURSOR"};
const int ToolMacroCount = int(sizeof ToolMacroNames / sizeof ToolMacroNames[0]);

namespace {
// The replacement order: the project's macros, then the page's. The page's
// macros stay in the text without a page.
enum class TMacroNeeds { Project, Page };
// Value is a plain function pointer, so the lambdas in the table cannot capture anything; a new
// macro must get its data from TToolMacroValues.
struct TMacroRow {
  const char *Name;
  TMacroNeeds Needs;
  std::string (*Value)(const TToolMacroValues &);
};
std::string ProjectWithExt(const TToolMacroValues &v, const char *ext) { return ChangeFileExt(v.ProjectFile, ext); }
// clang-format off
const TMacroRow MacroRows[] = {
  {"%HEX_FILE_NAME",     TMacroNeeds::Project, [](const TToolMacroValues &v) { return ProjectWithExt(v, ".hex"); }},
  {"%ASM_FILE_NAME",     TMacroNeeds::Project, [](const TToolMacroValues &v) { return ProjectWithExt(v, ".asm"); }},
  {"%LIST_FILE_NAME",    TMacroNeeds::Project, [](const TToolMacroValues &v) { return ProjectWithExt(v, ".lst"); }},
  {"%PROJECT_FILE_NAME", TMacroNeeds::Project, [](const TToolMacroValues &v) { return v.ProjectFile; }},
  {"%CHIP_NAME",         TMacroNeeds::Project, [](const TToolMacroValues &v) { return ChipName(v.Device); }},
  {"%CLOCK",             TMacroNeeds::Project, [](const TToolMacroValues &v) { return FloatToText(v.Clock); }},
  {"%UNIT_FILE_NAME",    TMacroNeeds::Page,    [](const TToolMacroValues &v) { return v.UnitFileName; }},
  // The caret's character position in its line, then its line.
  {"%ROW",               TMacroNeeds::Page,    [](const TToolMacroValues &v) { return std::to_string(v.CaretColumn); }},
  {"%COLUMN",            TMacroNeeds::Page,    [](const TToolMacroValues &v) { return std::to_string(v.CaretLine); }},
  {"%WORD_AT_CURSOR",    TMacroNeeds::Page,    [](const TToolMacroValues &v) { return v.WordAtCursor; }},
};
// clang-format on
}  // namespace

std::string ChipName(const std::string &device) {
  // The search is case-sensitive: "P16F877A" gives "PIC16F877A", while a name without a capital P
  // comes back unchanged.
  const size_t p = device.find('P');
  if (p == std::string::npos) return device;
  return device.substr(0, p) + "PIC" + device.substr(p + 1);
}

std::vector<std::string> SplitToolParameters(const std::string &parameters) {
  std::vector<std::string> args;
  std::string cur;
  bool inArg = false, quoted = false;
  for (const char c : parameters) {
    if (c == '"') {
      // A quote marks an argument as begun even when nothing follows, so "" yields an empty one.
      // Quotes may also sit inside a word: a"b c"d becomes the single argument ab cd.
      quoted = !quoted;
      inArg = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      // inArg, not the length of cur, decides here, so a run of blanks adds nothing but a quoted
      // empty argument is kept.
      if (inArg) args.push_back(cur);
      cur.clear();
      inArg = false;
    } else {
      cur += c;
      inArg = true;
    }
  }
  // The last argument has no blank after it to end it. An unclosed quote simply runs to the end of
  // the text.
  if (inArg) args.push_back(cur);
  return args;
}

std::string ReplaceToolMacros(const std::string &text, const TToolMacroValues &values) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const TMacroRow *hit = nullptr;
    // No macro name is the beginning of another, so the order of the rows cannot change which one
    // matches. A page macro without a page finds no hit, and its "%" is copied like any other
    // character.
    if (text[i] == '%')
      for (const TMacroRow &row : MacroRows)
        if (text.compare(i, std::strlen(row.Name), row.Name) == 0 &&
            (row.Needs == TMacroNeeds::Project || values.HasPage)) {
          hit = &row;
          break;
        }
    if (!hit) {
      out += text[i++];
      continue;
    }
    out += hit->Value(values);
    i += std::strlen(hit->Name);
  }
  return out;
}

TToolCommand ExpandToolMacros(const TTool &tool, const TToolMacroValues &values) {
  TToolCommand command;
  command.Program = ReplaceToolMacros(tool.FileName, values);
  // Splitting before replacing keeps a path with blanks whole: %HEX_FILE_NAME for "/my work/a.zuv"
  // stays one argument, "/my work/a.hex".
  for (const std::string &arg : SplitToolParameters(tool.Parameters))
    command.Arguments.push_back(ReplaceToolMacros(arg, values));
  return command;
}
