/*
 * Renders instructions as readable text and implements the editing of the instruction list.
 * MirInstructionText picks a helper by Kind, and the helpers render operands through
 * MirOperandText. The list owns its instructions through unique pointers, so an instruction keeps
 * its address while others come and go, but its index shifts.
 */
#include "unMirInstruction.h"

#include <algorithm>
#include <charconv>

#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {

// Format strings by operator value: binary 0..15, unary 16..25.
constexpr const char *BinaryFormats[16] = {
    " %s + %s",  " %s - %s",  " %s * %s",   " %s / %s",   " %s mod %s", " %s = %s",
    " %s != %s", " %s > %s",  " %s < %s",   " %s >= %s",  " %s <= %s",  " %s shr %s",
    " %s shl %s", " %s & %s", " %s | %s",   " %s ^ %s",
};
// Texts are picked by position, so a new operator needs its entry at exactly its value, less 16 in
// this table.
constexpr const char *UnaryFormats[10] = {
    "!%s", "~%s", "addr(%s)", "*%s", "(type cast)%s", "CHECK(%s)", "Read(%s)", " %s<-%s", "-%s", "setbit(%s)",
};

// op indexes the table unchecked, so callers first test that it is a binary or comparison
// operator.
std::string Binary(int op, const TinstMIR &i) {
  return FormatS(BinaryFormats[op], {MirOperandText(i.Source1), MirOperandText(i.Source2)});
}

// A destination with an index operand is written through a pointer and shown as * and the
// pointer's name. An operator of no known class drops the destination name and arrow.
std::string OperationText(const TinstMIR &i) {
  std::string s = "\t";
  const TIntermObj *dest = i.Dest;
  if (dest && dest->Index) {
    s += "*";
    dest = dest->Index;
  }
  std::string head = s + MirOperandText(dest) + " <- ";
  if (i.Operator == opAssign) return head + MirOperandText(i.Source1);
  if (IsUnaryOperator(i.Operator))
    return head + FormatS(UnaryFormats[i.Operator - 16], {MirOperandText(i.Source1)});
  if (IsBinaryOperator(i.Operator)) return head + Binary(i.Operator, i);
  return s;
}

// Shows the test encoded in the operator: opNot on x of size 1 gives "if (!x [1]) then goto L".
// Other unary operators, opAssign aside, leave the parentheses empty.
std::string JumpText(const TinstMIR &i) {
  std::string s = "\tif (";
  if (i.Operator == opNot)
    s += std::string("!") + MirOperandText(i.Source1);
  else if (IsComparisonOperator(i.Operator))
    s += Binary(i.Operator, i);
  else if (i.Operator == opAssign)
    s += MirOperandText(i.Source1);
  return s + ") then goto " + i.Target;
}

std::string CallText(const TinstMIR &i) {
  if (i.Source1 && i.Source1->Index) return std::string("\tCALL (*") + i.Source1->Index->LinkName + ")";
  return std::string("\tCALL ") + (i.Source1 ? i.Source1->LinkName : std::string());
}

std::string RoutineName(const TinstMIR &i) { return i.Source1 ? i.Source1->LinkName : std::string(); }

}  // namespace

std::string MirOperandText(const TIntermObj *operand) {
  if (!operand) return "nil";
  if (!IsConstantOperand(operand)) return operand->LinkName + " [" + IntToText(operand->Size) + "]";
  if (operand->DataType == idtReal) {
    char buf[64];
    // Seven decimals in scientific form, so 1.5 prints as 1.5000000e+00 whatever the locale; the
    // buffer is ample for a double.
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, double(ConstantRealValue(operand)),
                                 std::chars_format::scientific, 7);
    return ec == std::errc() ? std::string(buf, p) : std::string("?");
  }
  return IntToText(operand->Value);
}

// A kind without a case, such as the mirMarker placeholder, prints only the midx suffix. A return
// does not show its value.
std::string MirInstructionText(const TinstMIR &i) {
  std::string s;
  switch (i.Kind) {
    case mirOperation: s = OperationText(i); break;
    case mirGoto: s = std::string("\tgoto\t") + i.Target; break;
    case mirCondJump: s = JumpText(i); break;
    case mirCall: s = CallText(i); break;
    case mirReturn: s = "\treturn"; break;
    case mirLabel: s = i.Target + ":"; break;
    case mirRoutineBegin: s = RoutineName(i) + ":\r\n  begin"; break;
    case mirRoutineEnd: s = "  end\r\n"; break;
    case mirAsmText: s = std::string("\tasm: ") + i.Target + " end"; break;
    case mirGosub: s = std::string("\tGOSUB\t") + i.Target; break;
    default: break;
  }
  return s + "   (midx: " + IntToText(i.OperationType) + ")";
}

TinstMIR *TMirList::Add(std::unique_ptr<TinstMIR> instruction) {
  FItems.push_back(std::move(instruction));
  return FItems.back().get();
}

// The index is clamped: a negative one inserts in front, one past the end appends.
TinstMIR *TMirList::Insert(int index, std::unique_ptr<TinstMIR> instruction) {
  index = std::clamp(index, 0, Count());
  return FItems.insert(FItems.begin() + index, std::move(instruction))->get();
}

void TMirList::Delete(int index) {
  if (index >= 0 && index < Count()) FItems.erase(FItems.begin() + index);
}

// The indexes refer to the list before any removal, so their order and duplicates do not matter:
// removing 3, 1 and 1 from A B C D E leaves A C E. One pass replaces repeated erasing.
void TMirList::DeleteIndexes(const std::vector<int> &indexes) {
  if (indexes.empty()) return;
  std::vector<char> dead(FItems.size(), 0);
  for (int i : indexes)
    if (i >= 0 && i < Count()) dead[size_t(i)] = 1;
  size_t out = 0;
  // Before the first dead entry out equals i and a pointer is moved onto itself, which unique_ptr
  // survives unchanged.
  for (size_t i = 0; i < FItems.size(); ++i)
    if (!dead[i]) FItems[out++] = std::move(FItems[i]);
  FItems.resize(out);
}

// Ownership passes to the caller. Unlike in Delete, the index must be valid.
std::unique_ptr<TinstMIR> TMirList::Extract(int index) {
  auto p = std::move(FItems[size_t(index)]);
  FItems.erase(FItems.begin() + index);
  return p;
}

std::string TMirList::Text() const {
  std::string s;
  for (const auto &i : FItems) s += MirInstructionText(*i) + "\n";
  return s;
}
