// Test harness: turns code records into gpasm source and runs the program
// in gpsim headless, so that generated code is checked by what it does.
//
// Translation of operand texts: names of cells and labels get the prefix
// "K_" ("?" becomes "Q_"); other names (SFRs, status bits) pass through to
// the device include file. "#name" is a code address, "@", "@@", "@@@" select
// bytes 1, 2, 3 of an address; "$" and "$+n"/"$-n" (counted in instructions)
// become labels; numbers are decimal (radix dec). RAM stays in bank 0 (PIC16)
// or the access bank (PIC18): the records carry no bank selection.
//
// Batches: many cases run in one program. Each case writes its inputs, runs
// its code and calls a check routine that compares the 4-byte result cell
// with the expected bytes, records the first failure, counts the case and
// refills the result cell with a pattern for the next case.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compiler/unQobFile.h"

class TNewVirtualMachine;

struct TGpsimRun {
  bool Ok = false;         // assembled and simulated
  std::string Log;         // assembler and simulator output (for failures)
  std::vector<int> Ram;    // register file after the run; -1 where not implemented
  int W = -1;
  bool Stopped = false;    // reached the stop address before the cycle limit
  int At(int address) const { return address >= 0 && address < int(Ram.size()) ? Ram[size_t(address)] : -1; }
};

class TGpasmWriter {
public:
  explicit TGpasmWriter(bool Pic18) : Pic18(Pic18) {}
  bool Pic18;
  std::map<std::string, int> Cells;  // name -> RAM address
  std::set<std::string> Labels;      // labels defined by records or by the harness

  void Cell(const std::string &name, int address) { Cells[name] = address; }
  // A harness label (for example a library routine stub).
  std::string Label(const std::string &name);
  std::string Symbol(const std::string &name) const;
  std::string Operand(const std::string &text) const;
  // Registers the labels of records [from, to) (needed before translation).
  void CollectLabels(const TQOBFile &records, int from, int to);
  // gpasm lines of the records [from, to); counts program words in *words.
  std::vector<std::string> Translate(const TQOBFile &records, int from, int to, int *words = nullptr);
  // Header lines: processor, include, configuration, cell definitions.
  std::vector<std::string> Header() const;

private:
  int FRelativeCount = 0;
};

const char *GpsimDevice(bool Pic18);
// Programs end by jumping to a loop at this address, where the run stops.
int GpsimStopAddress(bool Pic18);
// The lines that end a program: a jump to the stop loop and the loop itself.
std::vector<std::string> StopLines(TGpasmWriter &w);
// Assembles source in a temporary folder and runs it for at most MaxCycles.
TGpsimRun RunGpsim(bool Pic18, const std::string &Source, long MaxCycles);

// RAM layout of the batches: test cells from CellBase, the pseudo-registers
// STACK_0..15 at StackBase (PIC16: the common RAM), harness cells above.
struct TGpsimLayout {
  int CellBase, StackBase, HarnessBase;
};
TGpsimLayout GpsimLayoutOf(bool Pic18);

struct TGpsimCase {
  std::string Name;
  std::vector<std::string> Setup;  // gpasm lines run before the code
  int From = 0, To = 0;            // the case's code records in the generator's Records
  std::array<uint8_t, 4> Expected{};
};

class TGpsimBatch {
public:
  // Result is the 4-byte cell the check routine reads; Pattern refills it.
  TGpsimBatch(bool Pic18, TNewVirtualMachine &Generator, const std::string &Result);
  static constexpr std::array<uint8_t, 4> Pattern = {0xA5, 0x5A, 0xC3, 0x3C};
  TGpasmWriter Writer;
  void Add(TGpsimCase c) { FCases.push_back(std::move(c)); }
  size_t Count() const { return FCases.size(); }
  // Runs every case (in as few gpsim runs as program memory allows); returns
  // one text per failing run, empty when all cases pass.
  std::vector<std::string> Run();

private:
  bool FPic18;
  TNewVirtualMachine &FGenerator;
  std::string FResult;
  std::vector<TGpsimCase> FCases;
  std::vector<std::string> RunChunk(size_t first, const std::vector<size_t> &segmentEnds);
};

// gpasm lines that load bytes into a cell (MOVLW/MOVWF pairs).
std::vector<std::string> SetBytes(const TGpasmWriter &w, const std::string &cell, const std::vector<uint8_t> &bytes);
