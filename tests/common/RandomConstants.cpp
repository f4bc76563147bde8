// The generator, the printer and the expected values of the random programs
// of program-memory constants (see RandomConstants.h).
//
// Every statement writes a result of its own, and nothing writes what the
// statements read (the index bytes and the string inputs are set once at
// the start), so each result's value follows from its statement alone.
// Indexes are drawn inside their arrays; every string part fits a result
// whole, so that a copy of one part is never refused.
#include "RandomConstants.h"

#include <algorithm>
#include <map>
#include <random>

namespace randomprog::pmconst {

// Answers from the declarations themselves, so Print's "uses" line and PrintUnit's output cannot
// disagree about whether a unit exists.
bool TProgram::HasUnit() const {
  return std::any_of(Constants.begin(), Constants.end(), [](const TConstDecl &c) { return c.InUnit; });
}

namespace {

constexpr const char *UnitName = "cunit";
constexpr int InputCapacity = 4;

// Returns a pointer into p.Constants, good only while that vector is unchanged, or null when no
// constant has the name. Names are unique because Constant numbers them from one counter, so the
// first match is the only one.
const TConstDecl *FindConstant(const TProgram &p, const std::string &name) {
  for (const TConstDecl &c : p.Constants)
    if (c.Name == name) return &c;
  return nullptr;
}

// Builds one program by drawing from a single random stream. A draw that is added, removed or
// moved shifts the ones after it, so the same seed then gives a different program. Declarations
// must run before any part or statement is drawn, since those pick from the constants, indexes and
// inputs it sets up.
class TGenerator {
public:
  // The multiplication wraps modulo 2^64, which is well defined for uint64_t. The standard fixes
  // the output sequence of mt19937_64, so a seed stands for the same raw draws on every platform.
  explicit TGenerator(uint64_t seed) : FRandom(seed * 0xD1B54A32D192ED03ULL + 7919) { P.Seed = seed; }
  TProgram Build();

private:
  std::mt19937_64 FRandom;
  TProgram P;
  // Counters that make names unique: one is shared by the constants of the main program and the
  // unit, the other by results of all kinds.
  int FNames = 0, FResults = 0;

  // Draws with the modulo of the raw generator: the same program whichever
  // standard library built the tool.
  int Below(int n) { return n <= 1 ? 0 : int(FRandom() % uint64_t(n)); }
  // Both ends are included: Between(2, 4) gives 2, 3 or 4. With equal ends Below returns 0 without
  // consuming a draw.
  int Between(int low, int high) { return low + Below(high - low + 1); }
  bool Chance(int percent) { return Below(100) < percent; }

  std::string Text(int length);
  void Constant(TConstKind kind, bool inUnit);
  void Declarations();
  std::vector<const TConstDecl *> Of(std::initializer_list<TConstKind> kinds) const;
  void DrawIndex(TPart &part, int count, bool inJoined);
  TPart Part(bool inJoined);
  std::vector<TPart> Chain(bool inJoined, int most, bool stored = true);
  int FoldedLength(const std::vector<TPart> &parts) const;
  std::string NewResult(TResultKind kind);
  bool Statement(TStmt &out);
};

// The "- 1" keeps the array's terminating zero out of the draw; a zero inside a text would end the
// string early on the device. The set has no apostrophe, so a generated text has the same length
// in the source as in memory, quotes aside.
std::string TGenerator::Text(int length) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 !#$%&*+-./:;<=>?";
  std::string s;
  for (int i = 0; i < length; ++i) s += letters[Below(int(sizeof letters) - 1)];
  return s;
}

// Draws one declaration and appends it to P.Constants. The append may move the vector's storage,
// so pointers obtained from Of must not be held across a call.
void TGenerator::Constant(TConstKind kind, bool inUnit) {
  TConstDecl c;
  c.Kind = kind;
  c.InUnit = inUnit;
  c.Name = std::string(inUnit ? "ku" : "kc") + std::to_string(FNames++);
  switch (kind) {
    case TConstKind::Text:
      c.Capacity = Between(2, 6);
      // Often shorter than declared: its bytes up to the capacity are zeros.
      c.Texts.push_back(Text(Chance(40) ? Between(1, c.Capacity) : c.Capacity));
      break;
    case TConstKind::Untyped:
      c.Texts.push_back(Text(Between(2, 5)));
      // An untyped constant has no declared size, so its capacity is its own length. This gives
      // the RAM twin's string type and leaves room for just the terminator after the characters.
      c.Capacity = int(c.Texts[0].size());
      break;
    case TConstKind::TextArray:
      c.Count = Between(2, 4);
      c.Capacity = Between(1, 4);
      // The lower bound is redrawn for each element, and 15 times in 100 it is 0, so some elements
      // may be empty strings.
      for (int i = 0; i < c.Count; ++i) c.Texts.push_back(Text(Between(Chance(15) ? 0 : 1, c.Capacity)));
      break;
    case TConstKind::Rows:
      // Needs RowB or RowW to be set already. With both set, the row type is an even draw; with
      // one set, it is that one.
      c.Words = P.RowW > 0 && (P.RowB == 0 || Chance(50));
      c.Count = Between(2, 4);
      // Rows lie one after another in a flat list: element [i][j] is Numbers[i * row + j]. With 3
      // rows of 2 words there are 6 numbers, and [2][1] is the last, at 2 * 2 + 1 = 5.
      for (int i = 0; i < c.Count * (c.Words ? P.RowW : P.RowB); ++i)
        c.Numbers.push_back(Chance(15) ? 0 : c.Words ? Between(0, 65535) : Between(0, 255));
      break;
    case TConstKind::Table:
      c.Count = Between(3, 8);
      for (int i = 0; i < c.Count; ++i) c.Numbers.push_back(Chance(10) ? 0 : Between(0, 255));
      break;
  }
  P.Constants.push_back(std::move(c));
}

void TGenerator::Declarations() {
  // The row sizes come first because Constant reads them when it draws a Rows constant.
  if (Chance(60)) P.RowB = Between(2, 4);
  if (Chance(40)) P.RowW = Between(2, 3);
  // This string and the string array below are declared unconditionally. Part relies on it: it
  // picks from both lists without checking for an empty one, where Below(0) would give index 0 of
  // nothing.
  Constant(TConstKind::Text, false);
  if (Chance(60)) Constant(TConstKind::Untyped, false);
  if (Chance(40)) Constant(TConstKind::Text, false);
  Constant(TConstKind::TextArray, false);
  if (Chance(30)) Constant(TConstKind::TextArray, false);
  if (P.RowB || P.RowW) Constant(TConstKind::Rows, false);
  if (P.RowB && P.RowW && Chance(50)) Constant(TConstKind::Rows, false);
  if (Chance(70)) Constant(TConstKind::Table, false);
  if (Chance(50)) {
    // The unit gets only strings and string arrays. The row types are declared in the main
    // program, so a Rows constant placed here would name a type the unit does not have.
    Constant(TConstKind::Text, true);
    Constant(TConstKind::TextArray, true);
  }
  // Rows of a row type that no constant has are not declared.
  bool b = false, w = false;
  // Two Rows constants may both have drawn the same row type, so the declared types are taken from
  // what was actually drawn. This has to follow the last Constant call, which still needs the
  // sizes.
  for (const TConstDecl &c : P.Constants)
    if (c.Kind == TConstKind::Rows) (c.Words ? w : b) = true;
  if (!b) P.RowB = 0;
  if (!w) P.RowW = 0;
  // The values are 0 or 1, and the smallest array has two elements, so an index variable without
  // an offset is inside any array. The braces also fix the order of the draws from left to right,
  // which function arguments would not.
  P.Indexes = {{"ix0", Below(2)}, {"ix1", Below(2)}};
  P.Inputs = {{"vs0", Text(Between(1, InputCapacity))}, {"vs1", Text(Between(0, InputCapacity))}};
}

// The result keeps declaration order, so a draw from it is repeatable. The pointers lead into
// P.Constants, which no longer grows once Declarations has returned.
std::vector<const TConstDecl *> TGenerator::Of(std::initializer_list<TConstKind> kinds) const {
  std::vector<const TConstDecl *> out;
  for (const TConstDecl &c : P.Constants)
    if (std::find(kinds.begin(), kinds.end(), c.Kind) != kinds.end()) out.push_back(&c);
  return out;
}

// A literal index, or a run-time one (an index byte, inside Joined its
// parameter k, plus an offset) whose value lies inside the array.
void TGenerator::DrawIndex(TPart &part, int count, bool inJoined) {
  if (Chance(40)) {
    part.Index = Below(count);
    return;
  }
  if (inJoined) {
    // k is 0 or 1, and every array has two elements at least.
    part.IndexVariable = "k";
    return;
  }
  // The offset is drawn only where there is room for it. With the variable at 1, an array of 2
  // gives 1 + 1 < 2, false, so the offset stays 0; an array of 3 allows offset 1, which reads
  // element 2.
  const auto &[name, value] = P.Indexes[size_t(Below(int(P.Indexes.size())))];
  part.IndexVariable = name;
  part.IndexOffset = value + 1 < count && Chance(40) ? 1 : 0;
}

// Out of 100 draws about 12 give an input, 12 a literal, 26 a whole constant, 40 an array element
// and 10 a call of Joined. A part stores names, not pointers, so it stays valid when the program
// is copied.
TPart TGenerator::Part(bool inJoined) {
  const std::vector<const TConstDecl *> whole = Of({TConstKind::Text, TConstKind::Untyped});
  const std::vector<const TConstDecl *> arrays = Of({TConstKind::TextArray});
  for (;;) {
    TPart part;
    const int choice = Below(100);
    if (choice < 12) {
      part.Kind = TPartKind::Variable;
      part.Name = P.Inputs[size_t(Below(int(P.Inputs.size())))].first;
    } else if (choice < 24) {
      part.Kind = TPartKind::Literal;
      part.Text = Text(Between(1, 3));
    } else if (choice < 50) {
      part.Kind = TPartKind::Whole;
      part.Name = whole[size_t(Below(int(whole.size())))]->Name;
    } else if (choice < 90) {
      const TConstDecl *c = arrays[size_t(Below(int(arrays.size())))];
      part.Kind = TPartKind::Element;
      part.Name = c->Name;
      DrawIndex(part, c->Count, inJoined);
    } else {
      // Joined must not call itself, and without a Joined chain there is nothing to call; in both
      // cases the part is drawn afresh. The call's argument is a plain index variable, 0 or 1,
      // which is what the parts indexed by k count on.
      if (inJoined || P.Joined.empty()) continue;
      part.Kind = TPartKind::Call;
      part.IndexVariable = P.Indexes[size_t(Below(int(P.Indexes.size())))].first;
    }
    return part;
  }
}

// The characters of a chain the compiler joins whole at compile time (of
// literals, untyped constants and string elements picked by a literal
// index), or -1 when a part is read at run time.
int TGenerator::FoldedLength(const std::vector<TPart> &parts) const {
  int length = 0;
  for (const TPart &part : parts) {
    const TConstDecl *c = nullptr;
    for (const TConstDecl &d : P.Constants)
      if (d.Name == part.Name) c = &d;
    if (part.Kind == TPartKind::Literal)
      length += int(part.Text.size());
    else if (part.Kind == TPartKind::Whole && c && c->Kind == TConstKind::Untyped)
      length += int(c->Texts[0].size());
    else if (part.Kind == TPartKind::Element && part.IndexVariable.empty() && c)
      length += int(c->Texts[size_t(part.Index)].size());
    else
      return -1;
  }
  return length;
}

// A chain stored into a string (not passed by reference): one the compiler
// joins whole must fit its destination, as a literal must (a longer one is
// refused with "Too many characters"); its last parts are dropped until it
// does.
std::vector<TPart> TGenerator::Chain(bool inJoined, int most, bool stored) {
  // Example: a literal of 3, an untyped constant of 5 and a literal of 3 fold to 11, over
  // TextCapacity; dropping the last leaves 8, which fits. A chain with a run-time part gives -1
  // and is left as it is, since it is cut when the program runs.
  std::vector<TPart> parts;
  const int n = Between(1, most);
  for (int i = 0; i < n; ++i) parts.push_back(Part(inJoined));
  while (stored && parts.size() > 1 && FoldedLength(parts) > TextCapacity) parts.pop_back();
  return parts;
}

std::string TGenerator::NewResult(TResultKind kind) {
  // Indexed by the enumerator's value, so the order must follow TResultKind: Text, RowB, RowW,
  // Byte, Word.
  static const char *const prefix[] = {"outs", "outb", "outw", "outn", "outv"};
  TResult r;
  r.Kind = kind;
  r.Name = prefix[int(kind)] + std::to_string(FResults++);
  P.Results.push_back(r);
  return r.Name;
}

// Fills in one statement and registers its result. It returns false when the drawn kind needs a
// Rows constant and there is none; that happens before NewResult, so no result is left without a
// statement writing it.
bool TGenerator::Statement(TStmt &s) {
  const int choice = Below(100);
  s.InRoutine = Chance(30);
  if (choice < 35) {
    s.Kind = TStmtKind::Join;
    s.Parts = Chain(false, 4);
    s.Dest = NewResult(TResultKind::Text);
    return true;
  }
  if (choice < 50) {
    s.Kind = TStmtKind::Pass;
    s.Parts = Chain(false, 3, false);
    s.Dest = NewResult(TResultKind::Text);
    return true;
  }
  if (choice < 60) {
    s.Kind = TStmtKind::Local;
    // Overrides the draw above, because the variable lw is declared only inside procedure Work.
    s.InRoutine = true;
    s.Parts = Chain(false, 3);
    s.Dest = NewResult(TResultKind::Text);
    return true;
  }
  const std::vector<const TConstDecl *> rows = Of({TConstKind::Rows});
  if (choice < 72) {
    if (rows.empty()) return false;
    const TConstDecl *c = rows[size_t(Below(int(rows.size())))];
    s.Kind = TStmtKind::Row;
    TPart part;
    part.Kind = TPartKind::Element;
    part.Name = c->Name;
    DrawIndex(part, c->Count, false);
    s.Parts.push_back(part);
    // The result takes the row type of the constant, as the row is copied whole by one assignment.
    s.Dest = NewResult(c->Words ? TResultKind::RowW : TResultKind::RowB);
    return true;
  }
  // An element read, or its address passed to a constant pointer.
  const std::vector<const TConstDecl *> any = Of({TConstKind::Text, TConstKind::Untyped, TConstKind::TextArray,
                                                  TConstKind::Rows, TConstKind::Table});
  const TConstDecl *c = any[size_t(Below(int(any.size())))];
  s.Kind = choice < 84 ? TStmtKind::Element : TStmtKind::Address;
  TPart part;
  part.Name = c->Name;
  const bool array = c->Kind == TConstKind::TextArray || c->Kind == TConstKind::Rows || c->Kind == TConstKind::Table;
  // These arrays need a second index to reach a single character or number; a Table element is
  // already a byte and keeps Column at -1.
  const bool rowsOf = c->Kind == TConstKind::TextArray || c->Kind == TConstKind::Rows;
  if (s.Kind == TStmtKind::Address && Chance(20)) {
    part.Kind = TPartKind::Whole;  // the address of the whole constant
  } else if (array) {
    part.Kind = TPartKind::Element;
    DrawIndex(part, c->Count, false);
    // For strings the column may equal the capacity, which is the position of the last terminator:
    // string[4] gives columns 0 to 4. Reads of the zeros behind a short text are thus covered too.
    if (rowsOf) s.Column = Below(c->Kind == TConstKind::TextArray ? c->Capacity + 1 : c->Words ? P.RowW : P.RowB);
  } else {
    part.Kind = TPartKind::Whole;
    s.Column = Below(c->Capacity + 1);
  }
  s.Parts.push_back(part);
  // Here -1 means nothing is added: an address with -1 is read by ReadFirst, one with 0 to 9 by
  // ReadAt. Element reads have no use for it.
  s.Add = s.Kind == TStmtKind::Address && Chance(50) ? Between(0, 9) : -1;
  // Only a direct read of a word row's element gives a word. Through an address the pointer is to
  // a byte, so even a word constant gives a byte result.
  s.Dest = NewResult(s.Kind == TStmtKind::Element && c->Kind == TConstKind::Rows && c->Words ? TResultKind::Word
                                                                                              : TResultKind::Byte);
  return true;
}

TProgram TGenerator::Build() {
  Declarations();
  // Joined is drawn before the body, because Part offers calls only once P.Joined is filled. While
  // this chain is being drawn P.Joined is still empty.
  if (Chance(60)) P.Joined = Chain(true, 3);
  const int count = Between(3, 7);
  // A refused statement is simply drawn again, so the body reaches its count. The loop ends
  // because most kinds of statement cannot be refused.
  while (int(P.Body.size()) < count) {
    TStmt s;
    if (Statement(s)) P.Body.push_back(std::move(s));
  }
  return P;
}

// ---------------------------------------------------------------- values

std::string Quoted(const std::string &text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

// Gives the index the running program will compute: the literal, or the variable's value plus the
// offset. The argument k matters only for parts of the Joined chain; an unknown variable counts as
// 0.
int IndexValue(const TProgram &p, const TPart &part, int k) {
  if (part.IndexVariable.empty()) return part.Index;
  if (part.IndexVariable == "k") return k + part.IndexOffset;
  for (const auto &[name, value] : p.Indexes)
    if (name == part.IndexVariable) return value + part.IndexOffset;
  return part.IndexOffset;
}

// Declared ahead because PartText and Join call each other. The recursion is one level deep, since
// Part puts no call into the Joined chain.
std::string Join(const TProgram &p, const std::vector<TPart> &parts, int k);

// Computes the characters a part has at run time; the overload with one argument further down
// prints its source text instead. A missing constant or an index outside the array gives an empty
// string.
std::string PartText(const TProgram &p, const TPart &part, int k) {
  switch (part.Kind) {
    case TPartKind::Variable:
      for (const auto &[name, text] : p.Inputs)
        if (name == part.Name) return text;
      return {};
    case TPartKind::Literal:
      return part.Text;
    case TPartKind::Whole: {
      const TConstDecl *c = FindConstant(p, part.Name);
      return c ? c->Texts[0] : std::string();
    }
    case TPartKind::Element: {
      const TConstDecl *c = FindConstant(p, part.Name);
      const int i = IndexValue(p, part, k);
      return c && i >= 0 && i < int(c->Texts.size()) ? c->Texts[size_t(i)] : std::string();
    }
    case TPartKind::Call:
      return Join(p, p.Joined, IndexValue(p, part, k));
  }
  return {};
}

// A chain keeps what its destination holds: each join is cut to it.
std::string Join(const TProgram &p, const std::vector<TPart> &parts, int k) {
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i) {
    s += PartText(p, parts[i], k);
    // Cutting after each join mirrors the device: 6 characters plus 4 make 10, cut to 8, and a
    // third part then adds nothing that stays. A first part alone needs no cut, as no single part
    // is longer than TextCapacity.
    if (i > 0 && int(s.size()) > TextCapacity) s.resize(TextCapacity);
  }
  return s;
}

// The bytes of a constant as program memory holds them.
std::vector<uint8_t> ConstantBytes(const TProgram &p, const TConstDecl &c) {
  std::vector<uint8_t> bytes;
  // Writes capacity + 1 bytes whatever the text's length: 'ab' in a string[4] becomes a, b, 0, 0,
  // 0. The fixed stride is what lets Expected find an element by multiplication.
  auto text = [&](const std::string &t, int capacity) {
    for (int i = 0; i <= capacity; ++i) bytes.push_back(i < int(t.size()) ? uint8_t(t[size_t(i)]) : 0);
  };
  switch (c.Kind) {
    case TConstKind::Text:
    case TConstKind::Untyped:
      text(c.Texts[0], c.Capacity);
      break;
    case TConstKind::TextArray:
      for (const std::string &t : c.Texts) text(t, c.Capacity);
      break;
    case TConstKind::Rows:
    case TConstKind::Table:
      for (int64_t n : c.Numbers) {
        bytes.push_back(uint8_t(n));
        // Words go low byte first: 258 is stored as 2, 1.
        if (c.Words) bytes.push_back(uint8_t(n >> 8));
      }
      break;
  }
  (void)p;
  return bytes;
}

// Bytes of one element (of a string array: its characters and terminator;
// of rows: its row) and its size.
int ElementSize(const TProgram &p, const TConstDecl &c) {
  switch (c.Kind) {
    case TConstKind::TextArray:
      return c.Capacity + 1;
    case TConstKind::Rows:
      return (c.Words ? 2 : 1) * (c.Words ? p.RowW : p.RowB);
    case TConstKind::Table:
      return 1;
    default:
      return c.Capacity + 1;
  }
}

// Works out the result from the model alone, not from the printed source. Chains go through Join;
// the other kinds index into the image from ConstantBytes. Sets text so that the caller knows the
// bytes are a string with its terminator.
std::vector<uint8_t> Expected(const TProgram &p, const TStmt &s, bool &text) {
  text = false;
  if (s.Kind == TStmtKind::Join || s.Kind == TStmtKind::Pass || s.Kind == TStmtKind::Local) {
    text = true;
    const std::string v = Join(p, s.Parts, 0);
    std::vector<uint8_t> bytes(v.begin(), v.end());
    bytes.push_back(0);
    return bytes;
  }
  const TPart &part = s.Parts[0];
  const TConstDecl *c = FindConstant(p, part.Name);
  if (!c) return {};
  const std::vector<uint8_t> all = ConstantBytes(p, *c);
  const int size = ElementSize(p, *c);
  // Example with rows of 3 words, index 1, column 2: the row size is 6, so start is 6, and at is 6
  // + 2 * 2 = 10. An element read then returns bytes 10 and 11, an address read only byte 10, the
  // low one.
  const int start = part.Kind == TPartKind::Whole ? 0 : IndexValue(p, part, 0) * size;
  if (s.Kind == TStmtKind::Row) return {all.begin() + start, all.begin() + start + size};
  const int unit = c->Kind == TConstKind::Rows && c->Words ? 2 : 1;
  const int at = start + (s.Column >= 0 ? s.Column * unit : 0);
  if (s.Kind == TStmtKind::Element && unit == 2) return {all[size_t(at)], all[size_t(at) + 1]};
  const uint8_t v = all[size_t(at)];
  // The sum is cut to a byte, as ReadAt's result is: 250 + 9 = 259 gives 3.
  return {uint8_t(s.Kind == TStmtKind::Address && s.Add >= 0 ? v + s.Add : v)};
}

// ---------------------------------------------------------------- printing

std::string IndexText(const TPart &part) {
  if (part.IndexVariable.empty()) return std::to_string(part.Index);
  return part.IndexVariable + (part.IndexOffset ? " + " + std::to_string(part.IndexOffset) : "");
}

std::string PartText(const TPart &part) {
  switch (part.Kind) {
    case TPartKind::Variable:
    case TPartKind::Whole:
      return part.Name;
    case TPartKind::Literal:
      return Quoted(part.Text);
    case TPartKind::Element:
      return part.Name + "[" + IndexText(part) + "]";
    case TPartKind::Call:
      return "Joined(" + IndexText(part) + ")";
  }
  return {};
}

std::string ChainText(const std::vector<TPart> &parts) {
  std::string s;
  // An empty s marks the first part. This works because the text of a part is not empty, even for
  // an empty literal, which prints as two quotes.
  for (const TPart &part : parts) s += (s.empty() ? "" : " + ") + PartText(part);
  return s;
}

// Both twins get the same statement except for the by-reference case below, since a twin has its
// constant's name and so the same text serves for both.
std::string StatementText(const TStmt &s, bool ramTwins) {
  std::string chain = ChainText(s.Parts);
  // A var parameter takes a string variable of its own type only: a string
  // variable alone (an input, the RAM twin of a constant) is passed as a
  // chain, which is cut to the parameter.
  if (s.Kind == TStmtKind::Pass && s.Parts.size() == 1) {
    const TPartKind kind = s.Parts[0].Kind;
    if (kind == TPartKind::Variable || (ramTwins && kind != TPartKind::Literal && kind != TPartKind::Call))
      chain = "'' + " + chain;
  }
  const std::string column = s.Column >= 0 ? "[" + std::to_string(s.Column) + "]" : "";
  switch (s.Kind) {
    case TStmtKind::Join:
    case TStmtKind::Row:
      return "  " + s.Dest + " := " + chain + ";\n";
    case TStmtKind::Pass:
      return "  PassText(" + chain + ", " + s.Dest + ");\n";
    case TStmtKind::Local:
      // Two assignments, so the chain is first stored in the local string and then copied from it
      // to the result.
      return "  lw := " + chain + ";\n  " + s.Dest + " := lw;\n";
    case TStmtKind::Element:
      return "  " + s.Dest + " := " + chain + column + ";\n";
    case TStmtKind::Address:
      if (s.Add < 0) return "  " + s.Dest + " := ReadFirst(@" + chain + column + ");\n";
      return "  " + s.Dest + " := ReadAt(" + std::to_string(s.Add) + ", @" + chain + column + ");\n";
  }
  return {};
}

std::string TypeText(const TProgram &p, const TConstDecl &c, bool ramTwin) {
  switch (c.Kind) {
    case TConstKind::Text:
      return "string[" + std::to_string(c.Capacity) + "]";
    case TConstKind::Untyped:
      // An untyped constant is declared without a type, which the empty string tells
      // ConstantSection; a variable cannot do without one, so the twin gets a string of exactly
      // the text's length.
      return ramTwin ? "string[" + std::to_string(c.Capacity) + "]" : std::string();
    case TConstKind::TextArray:
      return "array[" + std::to_string(c.Count) + "] of string[" + std::to_string(c.Capacity) + "]";
    case TConstKind::Rows:
      return "array[" + std::to_string(c.Count) + "] of " + (c.Words ? "TRowW" : "TRowB");
    case TConstKind::Table:
      return "array[" + std::to_string(c.Count) + "] of byte";
  }
  (void)p;
  return {};
}

// Arrays become parenthesised lists, and rows a list of lists: two rows of two print as ((1, 2),
// (3, 4)). The flat Numbers are split again by the same row size that Constant filled them with.
std::string ValueText(const TProgram &p, const TConstDecl &c) {
  auto list = [](const std::vector<std::string> &items) {
    std::string s;
    for (const std::string &i : items) s += (s.empty() ? "" : ", ") + i;
    return "(" + s + ")";
  };
  std::vector<std::string> items;
  switch (c.Kind) {
    case TConstKind::Text:
    case TConstKind::Untyped:
      return Quoted(c.Texts[0]);
    case TConstKind::TextArray:
      for (const std::string &t : c.Texts) items.push_back(Quoted(t));
      return list(items);
    case TConstKind::Rows: {
      const int row = c.Words ? p.RowW : p.RowB;
      for (int i = 0; i < c.Count; ++i) {
        std::vector<std::string> numbers;
        for (int j = 0; j < row; ++j) numbers.push_back(std::to_string(c.Numbers[size_t(i * row + j)]));
        items.push_back(list(numbers));
      }
      return list(items);
    }
    case TConstKind::Table:
      for (int64_t n : c.Numbers) items.push_back(std::to_string(n));
      return list(items);
  }
  return {};
}

// The declarations of the constants of the main program or of the unit.
std::string ConstantSection(const TProgram &p, bool ramTwins, bool inUnit) {
  std::string s;
  for (const TConstDecl &c : p.Constants) {
    if (c.InUnit != inUnit) continue;
    const std::string type = TypeText(p, c, ramTwins);
    if (ramTwins)
      s += "  " + c.Name + ": " + type + ";\n";
    else
      s += "  " + c.Name + (type.empty() ? "" : ": " + type) + " = " + ValueText(p, c) + ";\n";
  }
  if (s.empty()) return s;
  return (ramTwins ? "var\n" : "const\n") + s;
}

// The RAM twins take the constants' values at the start.
std::string TwinValues(const TProgram &p) {
  std::string s;
  for (const TConstDecl &c : p.Constants) {
    switch (c.Kind) {
      case TConstKind::Text:
      case TConstKind::Untyped:
        s += "  " + c.Name + " := " + Quoted(c.Texts[0]) + ";\n";
        break;
      case TConstKind::TextArray:
        for (size_t i = 0; i < c.Texts.size(); ++i)
          s += "  " + c.Name + "[" + std::to_string(i) + "] := " + Quoted(c.Texts[i]) + ";\n";
        break;
      case TConstKind::Rows: {
        const int row = c.Words ? p.RowW : p.RowB;
        for (int i = 0; i < c.Count; ++i)
          for (int j = 0; j < row; ++j)
            s += "  " + c.Name + "[" + std::to_string(i) + "][" + std::to_string(j) +
                 "] := " + std::to_string(c.Numbers[size_t(i * row + j)]) + ";\n";
        break;
      }
      case TConstKind::Table:
        for (size_t i = 0; i < c.Numbers.size(); ++i)
          s += "  " + c.Name + "[" + std::to_string(i) + "] := " + std::to_string(c.Numbers[i]) + ";\n";
        break;
    }
  }
  return s;
}

const char *ResultType(TResultKind kind) {
  switch (kind) {
    case TResultKind::Text:
      // The 8 is TextCapacity written out, as it is in PassText, Joined and lw in the printed
      // program. Join cuts expected values to TextCapacity, so these must change together.
      return "string[8]";
    case TResultKind::RowB:
      return "TRowB";
    case TResultKind::RowW:
      return "TRowW";
    case TResultKind::Byte:
      return "byte";
    case TResultKind::Word:
      return "word";
  }
  return "byte";
}

// With the default -2 any statement of the kind counts. Otherwise only the sign of add is
// compared: 0 asks for statements with a number to add (ReadAt), -1 for those without (ReadFirst).
bool Uses(const TProgram &p, TStmtKind kind, int add = -2) {
  return std::any_of(p.Body.begin(), p.Body.end(), [&](const TStmt &s) {
    return s.Kind == kind && (add == -2 || (add < 0) == (s.Add < 0));
  });
}

}  // namespace

TProgram Generate(uint64_t seed) { return TGenerator(seed).Build(); }

std::string PrintUnit(const TProgram &p, bool ramTwins) {
  if (!p.HasUnit()) return {};
  return std::string("unit ") + UnitName + ";\n\n" + ConstantSection(p, ramTwins, true) + "\nimplementation\n\nend.\n";
}

// Follows Pascal's rule that names are declared before use: types, constants or twins, variables,
// helper functions, Work, then the main block. Helpers that no statement needs are left out, but
// Joined is printed whenever it has a chain, called or not.
std::string Print(const TProgram &p, bool ramTwins) {
  std::string s = "program main;\n";
  if (p.HasUnit()) s += std::string("uses ") + UnitName + ";\n";
  // One type per section: the row types.
  if (p.RowB) s += "type\n  TRowB = array[" + std::to_string(p.RowB) + "] of byte;\n";
  if (p.RowW) s += "type\n  TRowW = array[" + std::to_string(p.RowW) + "] of word;\n";
  s += ConstantSection(p, ramTwins, false);
  s += "var\n";
  std::string indexes, inputs;
  for (const auto &[name, value] : p.Indexes) indexes += (indexes.empty() ? "" : ", ") + name;
  for (const auto &[name, text] : p.Inputs) inputs += (inputs.empty() ? "" : ", ") + name;
  s += "  " + indexes + ": byte;\n  " + inputs + ": string[" + std::to_string(InputCapacity) + "];\n";
  for (const TResult &r : p.Results) s += "  " + r.Name + ": " + ResultType(r.Kind) + ";\n";
  s += "  vdone: byte;\n\n";
  // A "const" pointer addresses program memory. The twins live in RAM, so there the same functions
  // take an ordinary pointer.
  const std::string pointer = ramTwins ? "p: ^byte" : "const p: ^byte";
  if (Uses(p, TStmtKind::Address, 0))
    s += "function ReadAt(x: byte; " + pointer + "): byte;\nbegin\n  result := p^ + x;\nend;\n\n";
  if (Uses(p, TStmtKind::Address, -1)) s += "function ReadFirst(" + pointer + "): byte;\nbegin\n  result := p^;\nend;\n\n";
  if (Uses(p, TStmtKind::Pass))
    s += "procedure PassText(var a: string[8]; var d: string[8]);\nbegin\n  d := a;\nend;\n\n";
  if (!p.Joined.empty())
    s += "function Joined(k: byte): string[8];\nbegin\n  result := " + ChainText(p.Joined) + ";\nend;\n\n";
  // Collected first, because the procedure and its call are printed only when some statement is in
  // it. A Local statement is put in Work by the generator, so lw is declared wherever it is used.
  std::string work;
  for (const TStmt &st : p.Body)
    if (st.InRoutine) work += StatementText(st, ramTwins);
  if (!work.empty()) {
    s += "procedure Work;\n";
    if (Uses(p, TStmtKind::Local)) s += "var\n  lw: string[8];\n";
    s += "begin\n" + work + "end;\n\n";
  }
  s += "begin\n";
  // Indexes, inputs and twins must be set before the first statement reads them, and also before
  // the call of Work.
  for (const auto &[name, value] : p.Indexes) s += "  " + name + " := " + std::to_string(value) + ";\n";
  for (const auto &[name, text] : p.Inputs) s += "  " + name + " := " + Quoted(text) + ";\n";
  if (ramTwins) s += TwinValues(p);
  // Statements of the main block run before those in Work, whatever their order in Body. Each
  // writes its own result and reads only what was set above, so the expected values do not depend
  // on this order.
  for (const TStmt &st : p.Body)
    if (!st.InRoutine) s += StatementText(st, ramTwins);
  if (!work.empty()) s += "  Work;\n";
  // Written last, after Work has returned, so this value is stored only when the program has got
  // through all its statements.
  s += "  vdone := 165;\nend.\n";
  return s;
}

// Entries follow the order of Body, not the order of execution, and name their result, so they can
// be matched by name.
std::vector<TExpected> Expectations(const TProgram &p) {
  std::vector<TExpected> out;
  for (const TStmt &s : p.Body) {
    TExpected e;
    e.Result = s.Dest;
    e.Bytes = Expected(p, s, e.Text);
    out.push_back(std::move(e));
  }
  return out;
}

// Counts a statement as 1 plus its parts, and adds the parts of Joined. A two-part Joined, a
// three-part join and a row copy give 2 + 4 + 2 = 8; dropping any part or statement lowers the
// number.
int ProgramSize(const TProgram &p) {
  int n = int(p.Joined.size());
  for (const TStmt &s : p.Body) n += 1 + int(s.Parts.size());
  return n;
}

}  // namespace randomprog::pmconst
