// Small debug images for the statistics tests, written record by record.
#pragma once
#include <string>

#include "compiler/unQobFile.h"

// Appends debug records to a TQOBFile owned by the caller, which has to outlive the writer. Each
// method adds one record and fills only the slots its kind uses, with the kind in Ints[0] and,
// where there is one, the address in Ints[6]. Records stand in call order.
struct TImageWriter {
  TQOBFile &File;
  void Routine(const std::string &name, const std::string &unit, int address) {
    TQOBStructure *r = File.AddNew();
    r->Ints[0] = 200;
    r->Ints[6] = address;
    r->Strs[0] = name;
    r->Strs[1] = unit;
  }
  // The operands go to Strs[0] to Strs[2], but the code text to Strs[5].
  void Code(int mnemonic, int address, const std::string &code, const std::string &a = "", const std::string &b = "",
            const std::string &c = "", int kind = 210) {
    TQOBStructure *r = File.AddNew();
    r->Ints[0] = kind;
    r->Ints[1] = mnemonic;
    r->Ints[6] = address;
    r->Strs[0] = a;
    r->Strs[1] = b;
    r->Strs[2] = c;
    r->Strs[5] = code;
  }
  void End() { File.AddNew()->Ints[0] = 299; }
  void Variable(const std::string &name, const std::string &unit, const std::string &second, int address, int size) {
    TQOBStructure *r = File.AddNew();
    r->Ints[0] = 10000;
    r->Ints[2] = size;
    r->Ints[6] = address;
    r->Strs[0] = name;
    r->Strs[1] = unit;
    r->Strs[2] = second;
  }
  void SourceFile(const std::string &name) {
    TQOBStructure *r = File.AddNew();
    r->Ints[0] = 9090;
    r->Strs[0] = name;
  }
};
