/*
 * Turns watch variables into what the watch window shows and writes edited values back.
 * WatchDataAddress finds where a variable lies, WatchData follows a pointer from there, and
 * formatting, change marks and edits build on these two. AddWatchChildren unfolds records and
 * arrays into child watches, which either have fixed addresses or are offsets into a variable
 * reached through Via. Via watches are resolved again at each use, so they follow the pointer as
 * the program changes it.
 */
#include "unWatchValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "debugger/unEditWatch.h"
#include "debugger/unPic18Simulator.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {
constexpr int32_t LastRegister = TAbstractDebuger::RegisterCount - 1;
constexpr int MaxStructureDepth = 32;

// A byte of the register file; addresses outside it read as 0 and are never
// passed to the debugger.
uint32_t ReadByte(TAbstractDebuger &D, int64_t Address) {
  if (Address < 0 || Address > LastRegister) return 0;
  return uint32_t(D.ReadRegister(int32_t(Address))) & 0xFF;
}

std::string Hex2(uint32_t B) { return IntToHex(B & 0xFF, 2); }

// A type without members of its own borrows those of its Target. The result refers into the type
// object, so it must not outlive it.
const std::vector<TIntermObj *> &MembersOf(const TIntermObj &T) {
  if (!T.Members.empty() || !T.Target) return T.Members;
  return T.Target->Members;
}
bool IsStructKind(const TIntermObj *T) {
  return T && (T->DataType == idtArray || T->DataType == idtRecord || T->DataType == idtBitField);
}

// Base: the first byte's address, or with Via (the var parameter whose
// variable the children belong to) its offset in that variable.
void AddChildren(TWatchNode &Node, const TWatchClass &Watch, const TIntermObj &Type, int32_t Base,
                 TVarStringList &Owner, int Depth, const TWatchClass *Via) {
  // The depth limit ends the descent into types that contain themselves, which would otherwise
  // recurse without end.
  if (Base < 0 || Depth > MaxStructureDepth) return;
  // Adds one child and, for a structured type, its own children. False tells the caller's loop to
  // stop: the type is missing or the position is past the last register.
  auto add = [&](const std::string &Name, const TIntermObj *T, int32_t At, int32_t ShowType, bool Signed) {
    if (!T || At > LastRegister) return false;
    auto *w = new TWatchClass;
    // With Via there is no fixed address: -1 makes AddressText ask WatchDataAddress, which adds
    // ViaOffset to the place the pointer gives.
    w->Address = w->RecordAddress = Via ? -1 : At;
    w->Via = Via;
    w->ViaOffset = Via ? At : 0;
    w->Size = std::max(0, T->Size);
    w->WordCount = w->Size / 2;
    w->TypeCode = T->DataType;
    w->Name = Name;
    w->Key = Watch.Key;
    w->ShowType = ShowType;
    w->Signed = Signed;
    w->Structure = IsStructKind(T) ? const_cast<TIntermObj *>(T) : nullptr;
    Owner.AddObject(Name, w);
    TWatchNode *child = Node.AddChild(w);
    if (w->Structure) AddChildren(*child, *w, *T, At, Owner, Depth + 1, Via);
    return true;
  };
  int32_t base = Base;
  if (Type.DataType == idtArray) {
    // Only the first dimension is unfolded here; an element that is itself an array is unfolded by
    // the recursion in add.
    const int32_t count = Type.ArrayDims.empty() ? 0 : Type.ArrayDims[0];
    const TIntermObj *element = Type.Target;
    if (!element) return;
    for (int32_t i = 0; i < count && base <= LastRegister; ++i) {
      if (!add("[" + std::to_string(i) + "]", element, base, Watch.ShowType, Watch.Signed)) break;
      // A step of at least 1 keeps elements of size 0 from sharing one address. With 2-byte
      // elements from 32, [0] lies at 32 and [1] at 34.
      base += std::max(1, element->Size);
    }
  } else if (Type.DataType == idtRecord || Type.DataType == idtBitField) {
    for (const TIntermObj *m : MembersOf(Type)) {
      if (!m) continue;
      // Members start as unsigned hexadecimal, whereas array elements inherit the format and
      // signedness of their watch.
      if (!add(m->SourceName.empty() ? m->LinkName : m->SourceName, m, base, stHex, false)) break;
      // Record members follow one another, while bit field members all stay at the same base.
      // Sizes 1, 2 and 1 from address 32 give members at 32, 33 and 35.
      if (Type.DataType == idtRecord) base += std::max(0, m->Size);
    }
  }
}
}  // namespace

// The ranges are 0xFDC to 0xFDE, 0xFE4 to 0xFE6 and 0xFEC to 0xFEE. The processor family is not
// tested here; FormatWatchValue does that itself.
bool IsRestrictedRegister(int32_t A) {
  return (A >= 4060 && A <= 4062) || (A >= 4068 && A <= 4070) || (A >= 4076 && A <= 4078);
}

bool IsPic18Simulator(const TAbstractDebuger *Debugger) {
  return dynamic_cast<const TPic18Simulator *>(Debugger) != nullptr;
}

// Tries three sources in order: the variable behind Via, the fixed address, and last an offset
// from the byte in register 14. The result is empty when the variable has no place at the current
// PC.
std::optional<int32_t> WatchDataAddress(TAbstractDebuger &D, const TWatchClass &W) {
  if (W.Via) {
    const std::optional<TWatchData> variable = WatchData(D, *W.Via);
    if (!variable) return std::nullopt;
    // A pointer may hold any value, so the sum is clamped to the register file; the sum is made in
    // 64 bits, before narrowing.
    return int32_t(std::clamp<int64_t>(variable->Address + W.ViaOffset, 0, LastRegister));
  }
  if (W.Address != -1) return W.Address;
  // Such a variable exists only while PC is within ValidFrom to ValidTo, both included; a negative
  // ValidTo means it has no such range.
  if (W.ValidTo < 0 || D.PC < W.ValidFrom || D.PC > W.ValidTo) return std::nullopt;
  // With 0x40 in register 14 and an offset of 3, the variable lies at 0x43.
  return int32_t(ReadByte(D, 14)) + W.AddressOffset;
}

std::optional<TWatchData> WatchData(TAbstractDebuger &D, const TWatchClass &W) {
  const std::optional<int32_t> at = WatchDataAddress(D, W);
  if (!at) return std::nullopt;
  if (!W.Indirect) return TWatchData{*at, W.Size, W.TypeCode};
  // The cell holds the data's address, least significant byte first (one
  // byte on PIC16, two on PIC18).
  int64_t pointer = 0;
  // Bytes 0x34 and 0x02 give the address 0x0234. The cell's size is limited to 1 or 2, whatever
  // W.Size says.
  for (int32_t i = 0; i < std::clamp(W.Size, 1, 2); ++i) pointer |= int64_t(ReadByte(D, int64_t(*at) + i)) << (8 * i);
  return TWatchData{pointer, W.ReferredSize > 0 ? W.ReferredSize : 1, W.ReferredTypeCode};
}

// Locates the data, refuses restricted registers, then gathers up to four bytes into one number
// that the numeric formats share. Strings, lists and floats read their bytes again from the
// address.
std::string FormatWatchValue(TAbstractDebuger *Debugger, const TWatchClass &W) {
  if (W.Structure) return "{...}";
  if (!Debugger) return "";
  TAbstractDebuger &D = *Debugger;
  const std::optional<int32_t> at = WatchDataAddress(D, W);
  if (!at) return "Inaccessible";
  if (IsPic18Simulator(&D) && IsRestrictedRegister(*at)) return "restricted memory";
  // The dereference cannot fail: WatchData is empty only when WatchDataAddress is, and that was
  // tested above.
  const TWatchData data = *WatchData(D, W);
  const int64_t a = data.Address;
  // The pointer's own cell passed the test above; this one is for the register it points to,
  // before its value is read.
  if (W.Indirect && IsPic18Simulator(&D) && IsRestrictedRegister(int32_t(a))) return "restricted memory";
  const int32_t size = data.Size;
  // A referred string of no known size reads up to 20 characters.
  const bool open = W.Indirect && W.ReferredSize <= 0;
  uint32_t value = ReadByte(D, a);
  if (size >= 2) value |= ReadByte(D, a + 1) << 8;
  if (size == 4) value |= (ReadByte(D, a + 2) << 16) | (ReadByte(D, a + 3) << 24);
  if (size == 1) value &= 0xFF;
  else if (size == 2) value &= 0xFFFF;
  else if (size == 3) value &= 0xFFFFFF;
  // Lists bytes in address order, least significant first, unlike the fixed-size hexadecimal
  // forms, which begin with the most significant byte.
  auto byteList = [&](auto text) {
    std::string s = "(";
    for (int32_t i = 0; i < size; ++i) s += (i ? ", " : "") + text(ReadByte(D, a + i));
    return s + ")";
  };
  switch (W.ShowType) {
    case stDecimal:
      if (!W.Signed) return std::to_string(value);
      if (size == 1) return std::to_string(int32_t(int8_t(value)));
      // Two's complement by hand: 0xFFFE is 65534, and 65536 - 65534 gives "-2".
      if (size == 2) return value & 0x8000 ? "-" + std::to_string(65536 - value) : std::to_string(value);
      if (size == 4) return std::to_string(int64_t(int32_t(value)));
      return "";
    case stHex:
      if (size == 1) return "0x" + Hex2(value);
      // One prefix serves both bytes here: 0x1234 reads "0x12 34", while the 4-byte form repeats
      // the prefix for each byte.
      if (size == 2) return "0x" + Hex2(value >> 8) + " " + Hex2(value);
      if (size == 4) return "0x" + Hex2(value >> 24) + " 0x" + Hex2(value >> 16) + " 0x" + Hex2(value >> 8) + " 0x" + Hex2(value);
      return byteList([](uint32_t b) { return "0x" + Hex2(b); });
    case stBinary:
      if (size == 1 || size == 2 || size == 4) return "0b" + IntToBinStr(value, size * 8);
      return byteList([](uint32_t b) { return IntToBinStr(b, 8); });
    case stFloat: {
      auto floatAt = [&](int64_t p) {
        const uint32_t v = ReadByte(D, p) | (ReadByte(D, p + 1) << 8) | (ReadByte(D, p + 2) << 16) | (ReadByte(D, p + 3) << 24);
        return FloatText7e(PicFloatToFloat(int32_t(v)));
      };
      // Sizes below 6 show a single float, always from four bytes. Larger data is a list in steps
      // of 4 bytes: size 12 gives three values.
      if (size / 2 < 3) return floatAt(a);
      std::string s = "(";
      for (int32_t i = 0; i < size / 4; ++i) s += (i ? ", " : "") + floatAt(a + 4 * i);
      return s + ")";
    }
    case stChar: {
      // A string ends at its first zero byte or at this limit, so a referred string of unknown
      // size cannot run on through memory.
      const int32_t limit = open ? 20 : std::max(0, size);
      std::string s;
      int32_t n = 0;
      for (; n < limit; ++n) {
        const uint32_t b = ReadByte(D, a + n);
        if (b == 0) break;
        s += char(b);
      }
      // The dots appear only if the string really goes on, that is, the 21st byte is not zero
      // either.
      if (open && n == limit && ReadByte(D, a + n) != 0) s += "...";
      return "'" + s + "'";
    }
    default:
      return std::to_string(int32_t(value));
  }
}

std::string AddressText(TAbstractDebuger *Debugger, const TWatchClass &W) {
  if (W.Address != -1) return "0x" + IntToHex(uint32_t(W.RecordAddress), 4);
  if (!Debugger) return "Inaccessible";
  const std::optional<int32_t> at = WatchDataAddress(*Debugger, W);
  return at ? "0x" + IntToHex(uint32_t(*at), 4) : "Inaccessible";
}

bool WatchChanged(const TAbstractDebuger *D, const TWatchClass &W) {
  // A variable placed by register 14 has Address -1 and no Via, so it never shows as changed.
  if (!D || (W.Address < 0 && !W.Via)) return false;
  auto marked = [D](int64_t from, int32_t count) {
    for (int32_t i = 0; i < std::max(1, count); ++i) {
      const int64_t a = from + i;
      if (a < 0 || a > LastRegister) break;
      if (D->ChangedMap[size_t(a)]) return true;
    }
    return false;
  };
  if (W.Address >= 0 && marked(W.Address, W.Size)) return true;
  // A var parameter (and what belongs to its variable) also shows what
  // changed in the variable it refers to.
  if (!W.Indirect && !W.Via) return false;
  // The cast is needed because WatchData takes a debugger that is not const; nothing is written
  // through it here.
  const std::optional<TWatchData> data = WatchData(const_cast<TAbstractDebuger &>(*D), W);
  return data && marked(data->Address, data->Size);
}

void AddWatchChildren(TWatchNode &Node, const TWatchClass &Watch, TVarStringList &Owner) {
  if (!Watch.Structure) return;
  // A var parameter's record or array lies where the parameter points.
  if (Watch.Indirect) return AddChildren(Node, Watch, *Watch.Structure, 0, Owner, 0, &Watch);
  if (Watch.Structure->FixedAddress < 0) return;
  AddChildren(Node, Watch, *Watch.Structure, Watch.Structure->FixedAddress, Owner, 0, nullptr);
}

// Follows the element types down to the first that is no array: an array of arrays of bytes is
// plain, an array of records is not. A missing element type or a nesting beyond the limit counts
// as plain.
bool IsPlainArray(const TIntermObj *T) {
  if (!T || T->DataType != idtArray) return false;
  for (int depth = 0; T && depth < MaxStructureDepth; ++depth) {
    if (T->DataType == idtRecord || T->DataType == idtBitField) return false;
    if (T->DataType != idtArray) return true;
    T = T->Target;
  }
  return true;
}

// Joins the children's texts recursively in braces; a node without children gives its own value.
std::string StructureText(TAbstractDebuger *D, const TWatchNode &Node) {
  if (Node.Children.empty()) return Node.Watch ? FormatWatchValue(D, *Node.Watch) : "";
  std::string s = "{ ";
  for (size_t i = 0; i < Node.Children.size(); ++i) s += (i ? ", " : "") + StructureText(D, *Node.Children[i]);
  s += " }";
  const TWatchClass *first = Node.Children.front()->Watch;
  // An array whose first child is a one-byte character is joined into a single quoted text: { 'A',
  // 'B' } becomes {' A B '}, the separating blanks staying.
  if (Node.Watch && Node.Watch->Structure && Node.Watch->Structure->DataType == idtArray && first && !first->Structure &&
      first->Size == 1 && first->ShowType == stChar) {
    std::string c;
    for (char ch : s) {
      if (ch == '\'' || ch == ',') continue;
      if (ch == '{') c += "{'";
      else if (ch == '}') c += "'}";
      else c += ch;
    }
    const size_t zero = c.find('\0');
    if (zero != std::string::npos) c = c.substr(0, zero) + "}";
    s = c;
  }
  return s;
}

// Breaks after the first comma or closing brace at or beyond Width, so lines may be longer than
// Width. If either character is missing from the remainder, it cuts at exactly Width. With Width
// 6, "{ 10, 20, 30 }" splits after "20,". Width must be above 0 for the remainder to shrink.
std::string WrapHintText(const std::string &Text, size_t Width) {
  std::string out, rest = Text;
  while (rest.size() > Width) {
    size_t take = Width;
    const size_t comma = rest.find(',', Width), brace = rest.find('}', Width);
    if (comma != std::string::npos && brace != std::string::npos) take = std::min(comma, brace) + 1;
    out += rest.substr(0, take) + "\r\n";
    rest.erase(0, take);
  }
  return out + rest;
}

namespace {
// Stores the least significant byte first: 0x1234 in two bytes writes 0x34, then 0x12. Bytes
// beyond the register file are dropped.
void WriteBytes(TAbstractDebuger &D, int32_t Address, int32_t Count, uint64_t Value) {
  for (int32_t i = 0; i < Count; ++i) {
    const int64_t a = int64_t(Address) + i;
    if (a < 0 || a > LastRegister) return;
    D.WriteRegister(int32_t(a), int32_t((Value >> (8 * i)) & 0xFF));
  }
}
}  // namespace

// The prefix of the text picks the parser before the variable's type does, so "0x" and "0b" enter
// raw bits even into a float. True is returned only after a write.
bool CommitValue(TAbstractDebuger &D, const TWatchClass &W, const std::string &Text, TPresenter &Presenter) {
  // An edit left as it was displayed is no change, which also keeps texts such as "Inaccessible"
  // from being reported as bad numbers.
  if (Text == FormatWatchValue(&D, W)) return false;
  std::optional<int64_t> number;
  if (StartsText("0b", Text)) {
    try {
      number = BinStrToInt(RemoveBlanks(Text).substr(2));
    } catch (const EInvalidBinaryNumber &e) {
      Presenter.MessageDlg(e.what(), TMsgKind::Error, mbOK);
      return false;
    }
  } else if (StartsText("0x", Text) || StartsText("$", Text)) {
    number = TryTextToInt64(RemoveBlanks(Text));
  } else if (const int32_t type = W.Indirect ? W.ReferredTypeCode : W.TypeCode; type != 6 && type != 7) {
    number = TryTextToInt64(Text);
    // Hexadecimal is accepted only with its prefix in front, in the branch above; "-0x10" arrives
    // here and is refused.
    if (number && (Text.find('$') != std::string::npos || ContainsText(Text, "0x"))) number.reset();
  } else {
    // Types 6 and 7 take a floating-point text, rounded to single precision and turned into the
    // PIC's bit pattern so that it can be stored like an integer. A value beyond the single range
    // ends in the error message.
    const auto x = TryTextToFloat(Trim(Text));
    if (x && std::isfinite(double(*x)) && std::fabs(*x) <= 3.4028234663852886e38L)
      number = int64_t(uint32_t(FloatToPicFloat(double(float(*x)))));
  }
  if (!number) {
    Presenter.MessageDlg("Not a valid input number: " + Text, TMsgKind::Error, mbOK);
    return false;
  }
  // Only fixed addresses and Via variables can be edited; a variable placed by register 14 is left
  // alone.
  const std::optional<TWatchData> at = W.Address >= 0 || W.Via ? WatchData(D, W) : std::nullopt;
  if (!at) return false;
  const TWatchData data = *at;
  if (data.Size != 1 && data.Size != 2 && data.Size != 4) return false;
  // Only the low bytes are kept: 300 entered into a one-byte variable stores 44.
  WriteBytes(D, int32_t(data.Address), data.Size, uint64_t(*number));
  return true;
}

// Four bytes come back signed, shorter data unsigned: all bits set give -1 for size 4 but 65535
// for size 2. An inaccessible variable gives 0.
int64_t WatchEditValue(TAbstractDebuger &D, const TWatchClass &W) {
  const std::optional<TWatchData> data = WatchData(D, W);
  if (!data) return 0;
  const int64_t a = data->Address;
  uint32_t v = ReadByte(D, a);
  if (data->Size >= 2) v |= ReadByte(D, a + 1) << 8;
  if (data->Size == 4) return int64_t(int32_t(v | (ReadByte(D, a + 2) << 16) | (ReadByte(D, a + 3) << 24)));
  return v;
}

void WriteWatchValue(TAbstractDebuger &D, const TWatchClass &W, int64_t Value, int32_t ChosenType) {
  const std::optional<TWatchData> at = W.Address >= 0 || W.Via ? WatchData(D, W) : std::nullopt;
  if (!at) return;
  const TWatchData data = *at;
  int32_t count = data.Size == 4 ? 4 : data.Size >= 2 ? 2 : 1;
  // A character is one byte, so the rest of a larger variable stays as it is.
  if (ChosenType == stChar) count = 1;
  WriteBytes(D, int32_t(data.Address), count, uint64_t(Value));
}

int64_t CompareWatchNames(const TWatchClass &A, const TWatchClass &B) { return CompareText(A.Name, B.Name); }

int64_t CompareAddressTexts(const std::string &A, const std::string &B) {
  // Texts that are no number, such as "Inaccessible", count as 2147483647 and so sort behind the
  // register addresses.
  auto number = [](const std::string &s) -> int64_t { return TryTextToInt64(s).value_or(2147483647); };
  return number(A) - number(B);
}

std::string CycleTimeText(uint64_t Cycles, double ClockMHz) {
  // One instruction cycle takes four clock periods, and dividing by MHz gives microseconds. At 8
  // MHz, 3000 cycles are 1500 us, shown as "1.50 ms"; exactly 1000 still reads "1000.00 us". The
  // clock must not be 0.
  const double t = 4.0 * double(Cycles) / ClockMHz;
  char buf[64];
  auto fixed2 = [&](double v) {
    // std::to_chars ignores the locale, so the decimal separator is always a point.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
  };
  return t > 1000 ? fixed2(t / 1000) + " ms" : fixed2(t) + " us";
}

std::string GroupedCount(uint64_t Count) {
  const std::string digits = std::to_string(Count);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits remains: 1234567 gets one with 6 and one
    // with 3 left, giving "1,234,567".
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

TWatchStatus WatchStatusTexts(TAbstractDebuger &D, double ClockMHz) {
  TWatchStatus s;
  s.Pc = "PC= 0x" + IntToHex(uint32_t(D.PC), 6);
  s.Time = "Time= " + CycleTimeText(D.CycleCount, ClockMHz);
  auto bit = [](uint32_t v, int n) { return (v >> n) & 1 ? "1" : "0"; };
  // The family decides both the status register and the flags shown: OV and N appear only in this
  // branch. A debugger other than the simulator needs a device as well as byte-addressed code to
  // get here.
  if (IsPic18Simulator(&D) || (D.Mcu && D.ByteAddressedCode)) {
    const uint32_t v = uint32_t(D.ReadRegister(4056));
    s.Flags = std::string("Z=") + bit(v, 2) + " C=" + bit(v, 0) + " DC=" + bit(v, 1) + " OV=" + bit(v, 3) + " N=" + bit(v, 4);
  } else {
    // Bits 2, 0 and 1 are Z, C and DC: a value of 5 shows Z=1 C=1 DC=0.
    const uint32_t v = uint32_t(D.ReadRegister(3));
    s.Flags = std::string("Z=") + bit(v, 2) + " C=" + bit(v, 0) + " DC=" + bit(v, 1);
  }
  return s;
}

// PC is shown only while idle; otherwise its place takes the state text and Time and Flags are
// left unset.
TWatchStatus IcdWatchStatusTexts(int32_t PC, bool Idle, bool CommandPending) {
  TWatchStatus s;
  if (Idle) {
    s.Pc = "PC= 0x" + IntToHex(uint32_t(PC), 6);
    s.Time = "Idle";
  } else {
    s.Pc = CommandPending ? "Initializating Icd..." : "Running...";
  }
  return s;
}
