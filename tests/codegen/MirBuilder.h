// Test helper: builds MIR from a compact text, one instruction per line,
// over operands declared beforehand, and lists a MIR list in its text form.
//
//   begin R / end R           routine begin/end of routine object R
//   L1:                       label
//   goto L / gosub L          goto, gosub
//   if x goto L               jump when x is non-zero (operator 23)
//   ifnot x goto L            jump when x is zero (operator 16)
//   if a < b goto L           jump on a comparison (= != > < >= <=)
//   call f / x = call f       call of routine object f, result x
//   return / return x
//   asm TEXT / asm! TEXT      assembly line with flag 0 / 1
//   marker                    EmitPlaceholder
//   d = a + b                 binary: + - * / mod = != > < >= <= shr shl & | ^
//   d = !a  ~a  addr a  *a  cast a  check a  read a  setbit a  a
//   ... :N                    a final ":N" sets OperationType N
// Operands are declared names or decimal literals (typed like the front
// end's literals: short, byte, integer, word, longint by value).
#pragma once
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "codegen/unMIRmachine.h"
#include "codegen/unOptimizer.h"
#include "codegen/unOptimizerPasses.h"

class TMirBuilder {
public:
  TMIRmachine Mir;
  std::vector<std::unique_ptr<TIntermObj>> Objects;
  std::map<std::string, TIntermObj *> Names;

  TIntermObj *Declare(const std::string &name, int size, int32_t dataType, uint8_t storageClass) {
    auto o = std::make_unique<TIntermObj>();
    o->LinkName = o->SourceName = name;
    o->Size = size;
    o->DataType = dataType;
    o->TypeAttr = DataTypeAttrsOf(dataType);
    o->StorageClass = storageClass;
    Names[name] = o.get();
    Objects.push_back(std::move(o));
    return Objects.back().get();
  }
  static int32_t TypeOfSize(int size) { return size == 1 ? idtByte : size == 2 ? idtWord : idtDword; }
  TIntermObj *Var(const std::string &n, int size = 1, uint8_t sc = scGlobal) {
    return Declare(n, size, TypeOfSize(size), sc);
  }
  TIntermObj *Local(const std::string &n, int size = 1) { return Var(n, size, scLocal); }
  TIntermObj *Temp(const std::string &n, int size = 1) { return Declare(n, size, TypeOfSize(size), scTemporary); }
  TIntermObj *Typed(const std::string &n, int size, int32_t type, uint8_t sc) { return Declare(n, size, type, sc); }
  TIntermObj *Routine(const std::string &n) {
    TIntermObj *r = Declare(n, 0, idtRoutine, scNone);
    r->IsRoutine = 1;
    return r;
  }
  TIntermObj *Literal(int64_t v) {
    std::string key = std::string("#") + std::to_string(v);
    auto it = Names.find(key);
    if (it != Names.end()) return it->second;
    int32_t type = v >= -128 && v < 0 ? idtShort : v < -128 ? idtInteger : v <= 255 ? idtByte
                   : v <= 65535 ? idtWord : idtLongint;
    int size = type == idtByte || type == idtShort ? 1 : type == idtLongint ? 4 : 2;
    TIntermObj *o = Declare(key, size, type, scNone);
    o->OperandClass = ocLiteral;
    o->SetValue(int32_t(uint32_t(uint64_t(v))), int32_t(uint32_t(uint64_t(v) >> 32)));
    o->LinkName = o->SourceName = std::to_string(v);
    return o;
  }
  TIntermObj *RealLiteral(const std::string &name, long double x) {
    auto o = NewRealConstant(x);
    Names[name] = o.get();
    Objects.push_back(std::move(o));
    return Objects.back().get();
  }

  TIntermObj *Operand(const std::string &tok) {
    auto it = Names.find(tok);
    if (it != Names.end()) return it->second;
    if (!tok.empty() && (isdigit(static_cast<unsigned char>(tok[0])) || tok[0] == '-')) return Literal(std::stoll(tok));
    throw std::runtime_error(std::string("undeclared operand ") + tok);
  }

  // Appends the program; returns the machine's list.
  TMIRmachine &Build(const std::string &program) {
    std::istringstream in(program);
    std::string line;
    while (std::getline(in, line)) Line(line);
    return Mir;
  }

private:
  static std::vector<std::string> Split(const std::string &s) {
    std::istringstream in(s);
    std::vector<std::string> t;
    std::string w;
    while (in >> w) t.push_back(w);
    return t;
  }

  static int BinaryOp(const std::string &s) {
    static const std::map<std::string, int> ops = {
        {"+", opAdd},     {"-", opSub},        {"*", opMul},    {"/", opDiv},       {"mod", opMod},
        {"=", opEqual},   {"!=", opNotEqual},  {">", opGreater}, {"<", opLess},     {">=", opGreaterEqual},
        {"<=", opLessEqual}, {"shr", opShr},   {"shl", opShl},  {"&", opAnd},       {"|", opOr},
        {"^", opXor}};
    auto it = ops.find(s);
    return it == ops.end() ? -1 : it->second;
  }

  void Line(std::string line) {
    size_t hash = line.find("//");
    if (hash != std::string::npos) line.erase(hash);
    int ot = 0;
    size_t colon = line.rfind(" :");
    if (colon != std::string::npos && line.find("asm") == std::string::npos) {
      ot = std::stoi(line.substr(colon + 2));
      line.erase(colon);
    }
    auto t = Split(line);
    if (t.empty()) return;
    size_t before = size_t(Mir.Count());
    if (t[0] == "asm" || t[0] == "asm!") {
      size_t p = line.find(t[0]) + t[0].size() + 1;
      Mir.EmitAsmText(p < line.size() ? line.substr(p) : "", t[0] == "asm!" ? 1 : 0);
      return;
    }
    Statement(t);
    if (size_t(Mir.Count()) > before) Mir[Mir.Count() - 1]->OperationType = ot;
  }

  void Statement(const std::vector<std::string> &t) {
    if (t.size() == 1 && t[0].back() == ':') return Mir.EmitLabel(t[0].substr(0, t[0].size() - 1));
    if (t[0] == "begin") return void(Mir.EmitRoutineBegin(Operand(t[1])));
    if (t[0] == "end") return void(Mir.EmitRoutineEnd(Operand(t[1])));
    if (t[0] == "goto") return Mir.EmitGoto(t[1]);
    if (t[0] == "gosub") return Mir.EmitGosub(t[1]);
    if (t[0] == "marker") return void(Mir.EmitPlaceholder());
    if (t[0] == "return") return void(Mir.EmitReturn(t.size() > 1 ? Operand(t[1]) : nullptr));
    if (t[0] == "call") return Mir.EmitCall(nullptr, Operand(t[1]), "");
    if (t[0] == "ifnot") return Mir.EmitJumpIfFalse(Operand(t[1]), t[3]);
    if (t[0] == "if" && t.size() == 4) return Mir.EmitJumpIfTrue(Operand(t[1]), t[3]);
    if (t[0] == "if" && t.size() == 6) return Mir.EmitCompareJump(Operand(t[1]), Operand(t[3]), t[5], uint8_t(BinaryOp(t[2])));
    if (t.size() >= 3 && t[1] == "=") return Assignment(t);
    throw std::runtime_error(std::string("cannot read MIR line: ") + t[0]);
  }

  void Assignment(const std::vector<std::string> &t) {
    TIntermObj *d = Operand(t[0]);
    if (t[2] == "call") return Mir.EmitCall(d, Operand(t[3]), "");
    if (t.size() == 5 && BinaryOp(t[3]) >= 0) {
      TinstMIR *i = Mir.EmitOperation3(d, Operand(t[2]), Operand(t[4]));
      i->Operator = uint8_t(BinaryOp(t[3]));
      return;
    }
    static const std::map<std::string, int> unary = {{"addr", opAddressOf}, {"cast", opTypeCast}, {"check", opCheck},
                                                     {"read", opRead},      {"setbit", opSetBit}};
    if (t.size() == 4 && unary.count(t[2])) {
      TinstMIR *i = Mir.EmitOperation2(d, Operand(t[3]));
      i->Operator = uint8_t(unary.at(t[2]));
      return;
    }
    std::string s = t[2];
    if (s.size() > 1 && s[0] == '!') return void(Mir.EmitNot(d, Operand(s.substr(1))));
    if (s.size() > 1 && s[0] == '~') return void(Mir.EmitComplement(d, Operand(s.substr(1))));
    if (s.size() > 1 && s[0] == '*') {
      TinstMIR *i = Mir.EmitOperation2(d, Operand(s.substr(1)));
      i->Operator = opDereference;
      return;
    }
    Mir.EmitAssign(d, Operand(s));
  }
};

// Text form of a list, one instruction per line; tabs become one blank, CR
// LF inside a text becomes LF, and the suffix of OperationType 0 is left out
// (any other OperationType keeps it).
inline std::string Listing(const TMirList &mir) {
  std::string out;
  for (int k = 0; k < mir.Count(); ++k) {
    std::string s = MirInstructionText(*mir[k]);
    const std::string zero = "   (midx: 0)";
    if (s.size() >= zero.size() && s.compare(s.size() - zero.size(), zero.size(), zero) == 0)
      s.erase(s.size() - zero.size());
    std::string clean;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\t') clean += ' ';
      else if (s[i] == '\r') continue;
      else clean += s[i];
    }
    while (!clean.empty() && clean.back() == '\n') clean.pop_back();
    out += clean + "\n";
  }
  return out;
}
