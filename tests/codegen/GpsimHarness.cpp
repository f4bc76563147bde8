/*
 * Translates generated PIC16 and PIC18 code records into gpasm source, runs it in gpsim and judges
 * test cases by the register dump. A batch cuts its cases into runs by count and program size; in
 * a run, a case is its set-up, its translated code, its expected bytes and a call of a check
 * routine, whose findings are read back from simulated RAM. The writer's Cells and Labels are
 * shared across the batch, and a name must be registered there before its symbol is asked for.
 * Results come back as failure texts; an empty list means that the runs passed.
 */
#include "GpsimHarness.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "TestSupport.h"
#include "codegen/unNewVirtualMachine.h"
#include "compiler/unCompilerUtils.h"
#include "platform/StrUtils.h"

namespace {

// Takes an optional minus sign and at least one digit, so "" and a lone "-" are no numbers.
// Operand passes such text on unchanged, and the r=dec in Header makes gpasm read it as decimal.
bool IsDecimal(const std::string &s) {
  size_t i = s.size() > 1 && s[0] == '-' ? 1 : 0;
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// Replaces what gpasm does not accept in a symbol: "?a.b" becomes "Q_a_b". "a.b" and "a_b" give
// the same result, so names used in one program must differ in more than such characters.
std::string Sanitize(const std::string &name) {
  std::string out;
  for (char c : name) {
    if (c == '?') out += "Q_";
    else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') out += c;
    else out += '_';
  }
  return out;
}

bool IsInstruction(const TQOBStructure &r) { return r.Kind() == crkInstruction || r.Kind() == crkAsmInstruction; }

// Instructions whose second operand is not a destination select: PIC16
// has none, PIC18 has the access bit there (gpasm picks it by address).
bool DropsSecondOperand(bool pic18, const std::string &m) {
  if (!pic18) return m == "CLRF" || m == "MOVWF";
  for (const char *x : {"CLRF", "CPFSEQ", "CPFSGT", "CPFSLT", "MOVWF", "MULWF", "NEGF", "SETF", "TSTFSZ"})
    if (m == x) return true;
  return false;
}

// Program words of an instruction, added up by Translate; these four PIC18 instructions carry a
// second word for the rest of their operand.
int WordsOf(bool pic18, const std::string &m) {
  return pic18 && (m == "MOVFF" || m == "CALL" || m == "GOTO" || m == "LFSR") ? 2 : 1;
}

}  // namespace

// ---------------------------------------------------------------- writer

std::string TGpasmWriter::Label(const std::string &name) {
  Labels.insert(name);
  return Symbol(name);
}

// Registered names get the prefix K_, which keeps them apart from mnemonics and from the names in
// the device include file. Other names, such as special function registers, pass unchanged and are
// resolved by that include file.
std::string TGpasmWriter::Symbol(const std::string &name) const {
  if (Cells.count(name) || Labels.count(name)) return "K_" + Sanitize(name);
  return name;
}

// The number of leading "@" selects a byte of the value: none the plain expression, one HIGH, two
// UPPER, three or more bits 24 to 31. A "#" after them is dropped, and an offset stays inside the
// selection: "@#x+1" becomes "HIGH(K_x+1)" for a registered x.
std::string TGpasmWriter::Operand(const std::string &text) const {
  if (text.empty() || IsDecimal(text) || text == "$") return text;
  size_t at = 0;
  while (at < text.size() && text[at] == '@') ++at;
  std::string rest = text.substr(at);
  if (!rest.empty() && rest[0] == '#') rest = rest.substr(1);
  std::string name = rest, offset;
  size_t plus = rest.find('+');
  if (plus != std::string::npos) {
    name = rest.substr(0, plus);
    offset = rest.substr(plus + 1);
  }
  std::string expr = IsDecimal(name) ? name : Symbol(name);
  if (!offset.empty()) expr += "+" + offset;
  switch (at) {
    case 0: return expr;
    case 1: return "HIGH(" + expr + ")";
    case 2: return "UPPER(" + expr + ")";
    default: return "(((" + expr + ")>>24)&255)";
  }
}

void TGpasmWriter::CollectLabels(const TQOBFile &records, int from, int to) {
  for (int i = from; i < to; ++i)
    if (records[i]->Kind() == crkLabel) Labels.insert(records[i]->Strs[0]);
}

std::vector<std::string> TGpasmWriter::Translate(const TQOBFile &records, int from, int to, int *words) {
  // Labels of the whole range are registered before the first line is written; otherwise a jump to
  // a label further down would lack the K_ prefix that its definition has.
  CollectLabels(records, from, to);
  // Relative targets count instructions from the jump itself.
  std::vector<int> instructions;
  for (int i = from; i < to; ++i)
    if (IsInstruction(*records[i])) instructions.push_back(i);
  std::map<int, std::string> targetLabel;  // record index -> label
  std::map<int, std::string> jumpTarget;   // record index -> label operand
  for (size_t p = 0; p < instructions.size(); ++p) {
    const std::string &op = records[instructions[p]]->Strs[0];
    if (op.empty() || op[0] != '$') continue;
    long delta = 0;
    if (op.size() > 1) delta = std::stol(op.substr(op[1] == '+' ? 2 : 1)) * (op[1] == '-' ? -1 : 1);
    // Counted in instructions, not addresses: "$+2" in the instruction with p = 2 means the one
    // with p = 4. A label is put there because PIC18 addresses count bytes and some of its
    // instructions take two words, so gpasm's own "$+2" would land elsewhere.
    long q = long(p) + delta;
    if (q < 0 || q >= long(instructions.size())) {
      // An undefined symbol, so gpasm rejects the program and the run reports it instead of
      // jumping out of the case's code.
      jumpTarget[instructions[p]] = "relative_target_out_of_range";
      continue;
    }
    int target = instructions[size_t(q)];
    // Jumps to the same instruction share one label. The counter belongs to the writer and goes on
    // over later calls, which keeps these labels unique among the cases of one program.
    if (!targetLabel.count(target)) targetLabel[target] = "K___rel" + std::to_string(FRelativeCount++);
    jumpTarget[instructions[p]] = targetLabel[target];
  }
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) {
    const TQOBStructure &r = *records[i];
    if (r.Kind() == crkLabel) {
      out.push_back(Symbol(r.Strs[0]) + ":");
      continue;
    }
    if (!IsInstruction(r)) continue;
    if (targetLabel.count(i)) out.push_back(targetLabel[i] + ":");
    std::string m(Pic18 ? Pic18OpcodeMnemonic(r.Ints[1]) : Pic16OpcodeMnemonic(r.Ints[1]));
    if (m.empty()) {
      out.push_back(" unknown_instruction_" + std::to_string(r.Ints[1]));
      continue;
    }
    std::string op1 = jumpTarget.count(i) ? jumpTarget[i] : Operand(r.Strs[0]);
    std::string op2 = DropsSecondOperand(Pic18, m) ? std::string() : Operand(r.Strs[1]);
    // The record's operand is the fast-return flag; anything but "0", an empty text included, is
    // written as 1.
    if (Pic18 && m == "RETFIE") op1 = r.Strs[0] == "0" ? "0" : "1";
    std::string line = " " + m;
    if (!op1.empty()) line += " " + op1;
    if (!op2.empty()) line += ", " + op2;
    out.push_back(line);
    // Adds to the caller's count without clearing it; a null pointer skips the counting.
    if (words) *words += WordsOf(Pic18, m);
  }
  return out;
}

// Goes before the code, since it selects the device and defines the cells as symbols. The watchdog
// is switched off so that it cannot reset a program that does not clear it.
std::vector<std::string> TGpasmWriter::Header() const {
  std::vector<std::string> h;
  if (Pic18) {
    h = {" list p=18f452, r=dec", " include \"p18f452.inc\"", " errorlevel -202, -302, -1301, -1302",
         " config WDT = OFF, LVP = OFF"};
  } else {
    h = {" list p=16f877a, r=dec", " include \"p16f877a.inc\"", " errorlevel -202, -302, -305",
         " __config _WDT_OFF & _LVP_OFF & _HS_OSC"};
  }
  for (const auto &[name, address] : Cells) h.push_back(Symbol(name) + " equ " + std::to_string(address));
  return h;
}

// Lowest byte first, overwriting W. No bank is selected, so the cell must be reachable with the
// bank set at that point, and it must be registered for its name to be found.
std::vector<std::string> SetBytes(const TGpasmWriter &w, const std::string &cell, const std::vector<uint8_t> &bytes) {
  std::vector<std::string> out;
  for (size_t k = 0; k < bytes.size(); ++k) {
    out.push_back(" movlw " + std::to_string(bytes[k]));
    out.push_back(" movwf " + w.Symbol(cell) + "+" + std::to_string(k));
  }
  return out;
}

// ---------------------------------------------------------------- running

const char *GpsimDevice(bool Pic18) { return Pic18 ? "p18f452" : "p16f877a"; }

// Address of the end loop, 16 below the end of program memory in the device's own unit: bytes on
// PIC18, words on PIC16. The breakpoint and the org lines both take it from here, so they stay in
// step.
int GpsimStopAddress(bool Pic18) { return Pic18 ? 0x7FF0 : 0x1FF0; }

std::vector<std::string> StopLines(TGpasmWriter &w) {
  // On PIC16 a goto carries only 11 address bits, so pagesel must first set PCLATH for the page of
  // the end loop.
  const std::string end = w.Label("__end");
  return {w.Pic18 ? "" : " pagesel " + end, " goto " + end, " org " + std::to_string(GpsimStopAddress(w.Pic18)),
          end + ":", " goto " + end};
}

namespace {

// Gives -1 for a character that is no hex digit and 0 for an empty text. There is no overflow
// check; the callers pass four digits at most.
int HexValue(const std::string &s) {
  int v = 0;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return -1;
    v = v * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
  }
  return v;
}

// A register-dump row: "0020:  c8 2c -- ..." (16 cells).
bool ParseDumpRow(const std::string &line, TGpsimRun &run) {
  // Cell k stands at column 7 + 3k. A line that fails a test here or below leaves the run
  // untouched, so any other output can be passed in.
  if (line.size() < 7 + 16 * 3 || line[4] != ':' || line[5] != ' ' || line[6] != ' ') return false;
  int base = HexValue(line.substr(0, 4));
  if (base < 0) return false;
  std::vector<int> cells;
  for (int k = 0; k < 16; ++k) {
    std::string cell = line.substr(size_t(7 + 3 * k), 2);
    int v = cell == "--" ? -1 : HexValue(cell);
    if (v < 0 && cell != "--") return false;
    cells.push_back(v);
  }
  // Addresses that no row has filled stay -1, the value also used for a "--" cell. The row "0020:"
  // fills Ram[32] to Ram[47].
  if (run.Ram.size() < size_t(base + 16)) run.Ram.resize(size_t(base + 16), -1);
  for (int k = 0; k < 16; ++k) run.Ram[size_t(base + k)] = cells[size_t(k)];
  return true;
}

}  // namespace

TGpsimRun RunGpsim(bool Pic18, const std::string &Source, long MaxCycles) {
  TGpsimRun run;
  // For a look at a failing program: KOLVA_GPSIM_KEEP=<folder> keeps every
  // program assembled.
  if (const char *keep = std::getenv("KOLVA_GPSIM_KEEP")) {
    static int serial = 0;
    std::ofstream(std::string(keep) + "/prog" + std::to_string(serial++) + ".asm") << Source;
  }
  TTempDir dir;
  std::string asmPath = dir.Write("prog.asm", Source);
  std::string hexPath = dir.File("prog.hex");
  std::string out;
  if (RunProgram({"gpasm", "-o", hexPath, asmPath}, &out) != 0) {
    run.Log = "gpasm failed:\n" + out;
    return run;
  }
  // Stops at the program's end loop, or after MaxCycles at the latest.
  std::string script = dir.Write("run.stc", "break e " + std::to_string(GpsimStopAddress(Pic18)) + "\nbreak c " +
                                                std::to_string(MaxCycles) + "\nrun\ndump r\nquit\n");
  if (RunProgram({"gpsim", "-i", "-p", GpsimDevice(Pic18), "-c", script, hexPath}, &out, {.TimeoutSeconds = 30}) != 0) {
    run.Log = "gpsim failed:\n" + out;
    return run;
  }
  run.Log = out;
  std::istringstream lines(out);
  std::string line;
  // Other output is skipped. W is taken from text that starts a line or follows a space, so a
  // longer name ending in W does not match; the last match counts.
  while (std::getline(lines, line)) {
    if (ParseDumpRow(line, run)) continue;
    size_t w = line.find("W = ");
    if (w != std::string::npos && (w == 0 || line[w - 1] == ' ')) run.W = HexValue(Trim(line.substr(w + 4, 2)));
  }
  // Ok says only that registers were dumped. Whether the program reached its end loop is told by
  // Stopped, which is false once gpsim reports the cycle limit, so callers need both.
  run.Ok = !run.Ram.empty();
  if (!run.Ok) run.Log = "no register dump:\n" + out;
  run.Stopped = out.find("cycle break") == std::string::npos;
  return run;
}

// ---------------------------------------------------------------- batches

TGpsimLayout GpsimLayoutOf(bool Pic18) {
  // PIC16: bank 0 GPR 0x20-0x6F, common RAM 0x70-0x7F; PIC18: access RAM.
  return Pic18 ? TGpsimLayout{0x00, 0x60, 0x70} : TGpsimLayout{0x20, 0x70, 0x50};
}

TGpsimBatch::TGpsimBatch(bool Pic18, TNewVirtualMachine &Generator, const std::string &Result)
    : Writer(Pic18), FPic18(Pic18), FGenerator(Generator), FResult(Result) {
  const TGpsimLayout l = GpsimLayoutOf(Pic18);
  for (int k = 0; k < 16; ++k) Writer.Cell("STACK_" + std::to_string(k), l.StackBase + k);
  // The harness takes 12 bytes from its base: four single-byte cells, then four bytes each for the
  // expected and the actual result.
  int h = l.HarnessBase;
  for (const char *name : {"__vec", "__fails", "__failvec", "__done"}) Writer.Cell(name, h++);
  Writer.Cell("__exp", h);
  Writer.Cell("__act", h + 4);
}

// A run holds up to 250 cases (the case number is one byte). On PIC16 the
// cases fill up to four program pages, each page with its own copy of the
// check routine so that no call crosses a page; the next page is entered
// with PCLATH set for it. PIC18 programs are one segment.
std::vector<std::string> TGpsimBatch::Run() {
  std::vector<std::string> failures;
  const int pages = FPic18 ? 1 : 4;
  // In program words. A PIC16 page has 2048, and the rest is left for the start code, the check
  // routine and the jump onward; 15000 words are 30000 bytes on PIC18, below the end loop at
  // 0x7FF0.
  const int budget = FPic18 ? 15000 : 1880;
  size_t first = 0;
  while (first < FCases.size()) {
    std::vector<size_t> segmentEnds;
    size_t last = first;
    for (int page = 0; page < pages && last < FCases.size() && last - first < 250; ++page) {
      int words = 0;
      size_t start = last;
      while (last < FCases.size() && last - first < 250) {
        // The 10 covers the eight instructions that load the expected bytes and the call, two
        // words on PIC18. Set-up lines count as one word each, PIC18 instructions as two, the
        // longest they can be.
        int w = 10 + int(FCases[last].Setup.size());
        for (int i = FCases[last].From; i < FCases[last].To; ++i)
          if (IsInstruction(*FGenerator.Records[i])) w += FPic18 ? 2 : 1;
        // A case larger than the budget still gets a segment of its own, because the first case is
        // taken unconditionally; without that the outer loop would not advance.
        if (words + w > budget && last > start) break;
        words += w;
        ++last;
      }
      segmentEnds.push_back(last);
    }
    auto f = RunChunk(first, segmentEnds);
    failures.insert(failures.end(), f.begin(), f.end());
    first = last;
  }
  return failures;
}

// Builds, runs and judges one program. Cases are indexes into the generator's records, so those
// must stay in place from the adding of a case until here.
std::vector<std::string> TGpsimBatch::RunChunk(size_t first, const std::vector<size_t> &segmentEnds) {
  TGpasmWriter &w = Writer;
  const std::string res = w.Symbol(FResult);
  const size_t last = segmentEnds.back();
  std::vector<std::string> body;
  auto add = [&](const std::string &line) { body.push_back(line); };
  const std::string start = w.Label("__start");
  add(" org 0");
  add(" goto " + start);
  if (FPic18) {
    add(" org 8");
    add(" retfie 1");
    add(" org 24");
    add(" retfie 1");
  } else {
    add(" org 4");
    add(" retfie");
  }
  add(start + ":");
  add(" clrf " + w.Symbol("__fails"));
  add(" clrf " + w.Symbol("__done"));
  add(" clrf " + w.Symbol("__vec"));
  // Borrows the fill part of the first check routine to put the pattern into the result cell
  // before the first case. That part also increments __vec, hence the second clear.
  add(" call " + w.Label("__fill0"));
  add(" clrf " + w.Symbol("__vec"));
  size_t caseIndex = first;
  for (size_t segment = 0; segment < segmentEnds.size(); ++segment) {
    const std::string n = std::to_string(segment);
    const std::string check = w.Label("__check" + n), bad = w.Label("__bad" + n), count = w.Label("__count" + n),
                      fill = w.Label("__fill" + n);
    if (segment > 0) {
      // Reached on PIC16 only, as PIC18 has one segment; pages start at multiples of 0x800 words.
      add(" org " + std::to_string(segment * 0x800));
      add(w.Label("__segment" + n) + ":");
    }
    for (; caseIndex < segmentEnds[segment]; ++caseIndex) {
      const TGpsimCase &c = FCases[caseIndex];
      add("; case " + std::to_string(caseIndex) + ": " + c.Name);
      for (const auto &line : c.Setup) add(line);
      for (const auto &line : w.Translate(FGenerator.Records, c.From, c.To)) add(line);
      // Loaded after the case's code, so that code cannot disturb the expected bytes through W or
      // the harness cells.
      for (int k = 0; k < 4; ++k) {
        add(" movlw " + std::to_string(c.Expected[size_t(k)]));
        add(" movwf " + w.Symbol("__exp") + "+" + std::to_string(k));
      }
      // On PIC16 the page of the call comes from PCLATH, so the case's code must leave it set for
      // this page.
      add(" call " + check);
    }
    if (segment + 1 < segmentEnds.size()) {
      const std::string next = w.Label("__segment" + std::to_string(segment + 1));
      add(" pagesel " + next);
      add(" goto " + next);
    } else {
      // Marks that the last case was passed; reaching the end loop by a stray jump leaves the cell
      // without this value.
      add(" movlw 90");
      add(" movwf " + w.Symbol("__done"));
      if (!FPic18) add(" pagesel " + w.Label("__end"));
      add(" goto " + w.Label("__end"));
    }
    // This segment's check routine: compares the result cell with the
    // expected bytes, keeps the first failure, refills the result cell.
    add(check + ":");
    // The xor leaves zero in W for equal bytes, which sets Z and skips the goto. Both instructions
    // write to W, so the result cell is still intact when it is copied as the actual value.
    for (int k = 0; k < 4; ++k) {
      add(" movf " + res + "+" + std::to_string(k) + ", 0");
      add(" xorwf " + w.Symbol("__exp") + "+" + std::to_string(k) + ", 0");
      add(" btfss STATUS, Z");
      add(" goto " + bad);
    }
    add(" goto " + fill);
    add(bad + ":");
    // Moving the cell onto itself only sets Z. With a count of zero the goto is skipped and the
    // case number and result are saved; later failures go straight to the counter.
    add(" movf " + w.Symbol("__fails") + ", 1");
    add(" btfss STATUS, Z");
    add(" goto " + count);
    add(" movf " + w.Symbol("__vec") + ", 0");
    add(" movwf " + w.Symbol("__failvec"));
    for (int k = 0; k < 4; ++k) {
      add(" movf " + res + "+" + std::to_string(k) + ", 0");
      add(" movwf " + w.Symbol("__act") + "+" + std::to_string(k));
    }
    add(count + ":");
    // 255 + 1 wraps to 0, and the decf brings it back to 255, so a full counter cannot read as no
    // failures.
    add(" incf " + w.Symbol("__fails") + ", 1");
    add(" btfsc STATUS, Z");
    add(" decf " + w.Symbol("__fails") + ", 1");
    // Passing and failing cases both come here, which keeps __vec in step with the case order. The
    // pattern gives the next case known bytes, so one it should leave alone shows up if changed.
    add(fill + ":");
    add(" incf " + w.Symbol("__vec") + ", 1");
    for (int k = 0; k < 4; ++k) {
      add(" movlw " + std::to_string(Pattern[size_t(k)]));
      add(" movwf " + res + "+" + std::to_string(k));
    }
    add(" return");
  }
  add(" org " + std::to_string(GpsimStopAddress(FPic18)));
  add(w.Symbol("__end") + ":");
  add(" goto " + w.Symbol("__end"));
  add(" end");
  std::string source;
  for (const auto &line : w.Header()) source += line + "\n";
  for (const auto &line : body) source += line + "\n";

  TGpsimRun run = RunGpsim(FPic18, source, 5000000);
  const auto addr = [&](const std::string &name) { return w.Cells.at(name); };
  const std::string range = "cases " + std::to_string(first) + ".." + std::to_string(last - 1);
  if (!run.Ok) return {range + ": " + run.Log};
  // Checked before the failure count, which means nothing if the program stopped early.
  if (run.At(addr("__done")) != 90 || !run.Stopped) return {range + " did not run to the end"};
  int fails = run.At(addr("__fails"));
  if (fails == 0) return {};
  // __vec starts at 0 in each program: with first = 250 and __failvec = 3, the failing case is
  // 253.
  size_t index = first + size_t(run.At(addr("__failvec")));
  const TGpsimCase &c = FCases[index];
  std::ostringstream msg;
  msg << fails << " byte(s) wrong in " << range << "; first: case " << index << " (" << c.Name << ") expected";
  for (uint8_t b : c.Expected) msg << " " << int(b);
  msg << ", got";
  for (int k = 0; k < 4; ++k) msg << " " << run.At(addr("__act") + k);
  msg << "\ncode:";
  // Translated again for the message, so relative labels carry other numbers here than in the
  // program that ran.
  for (const auto &line : w.Translate(FGenerator.Records, c.From, c.To)) msg << "\n" << line;
  return {msg.str()};
}
