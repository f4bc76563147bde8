// Jumps: relative "$" operands, PIC18 jump relaxation and the reach check of
// every branch, call and jump after placement.
//
// Hardware facts (PIC18 datasheet, instruction set): BRA and RCALL take an
// 11-bit signed word offset (-1024 .. 1023), the conditional branches BC ..
// BZ an 8-bit one (-128 .. 127), both counted from the instruction behind
// the branch. A PIC16 CALL or GOTO reaches its own 2K-word page only; the
// page bits come from PCLATH<4:3>.
#include <algorithm>
#include <unordered_map>

#include "platform/NumberText.h"
#include "platform/StrUtils.h"
#include "unNewLinker.h"

namespace {

constexpr int32_t kPic16Call = 25, kPic16Goto = 27;
constexpr int32_t kPic18Bc = 37, kPic18Bra = 44, kPic18Bz = 45, kPic18Goto = 49, kPic18Rcall = 53;
constexpr int32_t kPic18Btfsc = 34, kPic18Btfss = 35;

// Parses a relative operand: "$" alone is 0; after "$" the first non-blank
// character is the sign ("+" forward, anything else backward), then blanks,
// then a decimal count. False when the count is missing.
bool ParseRelative(const std::string &Operand, int32_t &Offset) {
  size_t i = 1;
  while (i < Operand.size() && (Operand[i] == ' ' || Operand[i] == '\t')) ++i;
  if (i >= Operand.size()) {
    Offset = 0;
    return true;
  }
  const bool forward = Operand[i] == '+';
  ++i;
  const std::string digits = Trim(Operand.substr(i));
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const auto n = TryTextToInt(digits);
  if (!n) return false;
  Offset = forward ? *n : -*n;
  return true;
}

bool IsRelativeOperand(const std::string &Operand) { return !Operand.empty() && Operand[0] == '$'; }

}  // namespace

// Every GOTO "$±n" names the instruction n instructions away inside its own
// routine; it becomes a label in front of that instruction, so that the
// operand keeps its target when selects are inserted or records removed.
void TNewLinker::ResolveRelativeOperands() {
  const bool pic18 = IsPic18();
  const int32_t gotoInstruction = pic18 ? kPic18Goto : kPic16Goto;
  std::vector<TQOBStructure *> records = TakeRecords(*Output);
  // Instruction records of each routine, in order, and the routine of each.
  std::vector<int> instructionIndex(records.size(), -1);
  std::vector<std::vector<size_t>> routineInstructions;
  int routine = -1;
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i]->Ints[0] == lrkRoutineStart) {
      routineInstructions.emplace_back();
      ++routine;
    }
    if (routine >= 0 && IsInstructionRecord(*records[i])) {
      instructionIndex[i] = int(routineInstructions[size_t(routine)].size());
      routineInstructions[size_t(routine)].push_back(i);
    }
  }
  std::unordered_map<size_t, std::string> labelsBefore;  // record index -> new label
  routine = -1;
  for (size_t i = 0; i < records.size(); ++i) {
    TQOBStructure &r = *records[i];
    if (r.Ints[0] == lrkRoutineStart) ++routine;
    if (!IsInstructionRecord(r) || r.Ints[1] != gotoInstruction || !IsRelativeOperand(Trim(r.Strs[0]))) continue;
    int32_t offset = 0;
    const std::string operand = Trim(r.Strs[0]);
    if (!ParseRelative(operand, offset) || routine < 0) {
      ReportError(0, r.Ints[2], RecordFileName(r), "Invalid asm instruction ", operand);
      continue;
    }
    const auto &list = routineInstructions[size_t(routine)];
    const int64_t target = int64_t(instructionIndex[i]) + offset;
    if (target < 0 || target >= int64_t(list.size())) {
      ReportError(0, r.Ints[2], RecordFileName(r), "Invalid asm instruction ", operand);
      continue;
    }
    const size_t at = list[size_t(target)];
    auto it = labelsBefore.find(at);
    if (it == labelsBefore.end()) it = labelsBefore.emplace(at, "?R" + std::to_string(++FNextInternalLabel)).first;
    r.Strs[0] = it->second;
  }
  std::vector<TQOBStructure *> out;
  out.reserve(records.size() + labelsBefore.size());
  for (size_t i = 0; i < records.size(); ++i) {
    auto it = labelsBefore.find(i);
    if (it != labelsBefore.end())
      out.push_back(NewLabelRecord(records[i]->Ints[5], records[i]->Ints[2], it->second).release());
    out.push_back(records[i]);
  }
  PutRecords(*Output, out);
}

// PIC18: a GOTO whose target lies in its own routine becomes a short branch
// when the distance allows. Distances are measured on the records as they
// stand (every GOTO still two words), and nothing is inserted into a routine
// after this pass, so a relaxed branch only gets nearer to its target.
int32_t TNewLinker::RelaxGotos() {
  if (!IsPic18()) return 0;
  std::vector<TQOBStructure *> records = TakeRecords(*Output);
  const size_t n = records.size();
  std::vector<int> routineOf(n, -1);
  std::vector<int64_t> wordsBefore(n + 1, 0);  // instruction words in front of record i
  std::unordered_map<std::string, size_t> labels;
  int routine = -1;
  for (size_t i = 0; i < n; ++i) {
    const TQOBStructure &r = *records[i];
    if (r.Ints[0] == lrkRoutineStart) ++routine;
    routineOf[i] = routine;
    wordsBefore[i + 1] = wordsBefore[i] + InstructionSize(r) / 2;
    if (r.Ints[0] == lrkLabel) labels.emplace(LowerCase(Trim(r.Strs[0])), i);
  }
  int32_t result = 0;
  std::vector<bool> removed(n, false);
  for (size_t g = 0; g < n; ++g) {
    TQOBStructure &r = *records[g];
    if (r.Ints[0] != lrkInstruction || r.Ints[1] != kPic18Goto) continue;
    const std::string operand = Trim(r.Strs[0]);
    size_t target = 0;
    if (IsRelativeOperand(operand)) {
      // Relative operands were turned into labels; one left here is invalid.
      ReportError(0, r.Ints[2], RecordFileName(r), "Invalid asm instruction ", operand);
      result = 1;
      continue;
    }
    auto it = labels.find(LowerCase(operand));
    if (it == labels.end()) {
      if (FindRoutineByAsmName(operand)) continue;  // a routine: placed elsewhere
      LinkErrorAt(r, operand + ": label not found");
      break;
    }
    target = it->second;
    if (routineOf[target] != routineOf[g] || routineOf[g] < 0) continue;
    const size_t lo = std::min(g, target), hi = std::max(g, target);
    const int64_t distance = wordsBefore[hi + 1] - wordsBefore[lo];
    TQOBStructure *skip = g > 0 ? records[g - 1] : nullptr;
    const bool skipInFront = skip && skip->Ints[0] == lrkInstruction && !removed[g - 1] &&
                             (skip->Ints[1] == kPic18Btfsc || skip->Ints[1] == kPic18Btfss);
    // A skip in front of that skip would then skip something else.
    const bool chained = skipInFront && g > 1 && IsInstructionRecord(*records[g - 2]) &&
                         IsSkipInstruction(true, records[g - 2]->Ints[1]);
    if (target > g && distance == 3) {
      if (skipInFront && !chained) {
        skip->Ints[1] = skip->Ints[1] == kPic18Btfsc ? kPic18Btfss : kPic18Btfsc;
        removed[g] = true;
      }
      continue;
    }
    if (distance <= 127) {
      const std::string bit = UpperCase(Trim(skip ? skip->Strs[1].str() : std::string()));
      if (skipInFront && !chained && SameText(Trim(skip->Strs[0]), "status") &&
          (bit == "C" || bit == "N" || bit == "OV" || bit == "Z")) {
        const bool clear = skip->Ints[1] == kPic18Btfsc;  // branch when the bit is set
        int32_t branch = kPic18Bra;
        if (bit == "C") branch = clear ? kPic18Bc : 39;
        if (bit == "N") branch = clear ? 38 : 40;
        if (bit == "OV") branch = clear ? 43 : 41;
        if (bit == "Z") branch = clear ? kPic18Bz : 42;
        removed[g - 1] = true;
        r.Ints[1] = branch;
      } else {
        r.Ints[1] = kPic18Bra;
      }
    } else if (distance <= 1023) {
      r.Ints[1] = kPic18Bra;
    }
  }
  std::vector<TQOBStructure *> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (removed[i])
      delete records[i];
    else
      out.push_back(records[i]);
  }
  PutRecords(*Output, out);
  return result;
}

// ROM address a branch, call or jump operand names; -1 when it names no
// routine or label (the HEX writer reports those).
int32_t TNewLinker::BranchTarget(const TQOBStructure &Record, int32_t Instruction) {
  const std::string operand = Trim(Record.Strs[0]);
  if (operand.empty()) return -1;
  if (const TLinkerObject *routine = FindRoutineByAsmName(operand)) return routine->RomAddress;
  int i = Labels.IndexOf(operand);
  if (i < 0) {
    const size_t u = operand.find('_');
    if (u != std::string::npos) i = Labels.IndexOf(operand.substr(0, u) + "delays_" + operand.substr(u + 1));
  }
  if (i >= 0) return Labels.Value(i);
  if (auto n = TryTextToInt(operand)) return *n;
  return -1;
}

void TNewLinker::CheckBranchReach() {
  const bool pic18 = IsPic18();
  if (!pic18 && McuInfo->RomSize() <= 2048) return;  // one page: every address is reachable
  TLinkerObject *routine = nullptr;
  for (int i = 0; i < Output->Count(); ++i) {
    const TQOBStructure &r = *Output->Items(i);
    if (r.Ints[0] == lrkRoutineStart) routine = RoutineOfStart(r);
    if (!routine || !IsInstructionRecord(r)) continue;
    const int32_t k = r.Ints[1];
    if (pic18) {
      int32_t range = 0;
      if (k == kPic18Bra || k == kPic18Rcall) range = 1024;
      else if (k >= kPic18Bc && k <= kPic18Bz) range = 128;
      if (range == 0) continue;
      const int32_t target = BranchTarget(r, k);
      if (target < 0) continue;
      const int64_t offset = (int64_t(target) - (int64_t(r.Ints[6]) + 2)) / 2;
      if (offset < -range || offset > range - 1 || (target & 1))
        ReportError(0, r.Ints[2], RecordFileName(r), "Branch target out of reach:", Trim(r.Strs[0]));
    } else {
      if (k != kPic16Call && k != kPic16Goto) continue;
      const int32_t target = BranchTarget(r, k);
      if (target < 0) continue;
      // PCLATH holds the routine's own page, or for a call of a routine the
      // callee's page that the page selects around the call wrote.
      int32_t page = McuInfo->PageOf(routine->RomAddress);
      if (k == kPic16Call)
        if (const TLinkerObject *callee = FindRoutineByAsmName(Trim(r.Strs[0]))) page = McuInfo->PageOf(callee->RomAddress);
      if ((target >> 11) != page)
        ReportError(0, r.Ints[2], RecordFileName(r), "Branch target out of reach:", Trim(r.Strs[0]));
    }
  }
}
