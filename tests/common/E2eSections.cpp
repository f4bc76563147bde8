/*
 * Joins sections into whole programs, builds and runs each one, and compares its variables with
 * the expected values. RunSections drives the rest: PackSections decides which sections share a
 * program, ComposeProgram writes its text, and one build and one run then serve every section in
 * it. A program that fails is recorded and skipped, so the programs after it still run.
 */
#include "E2eSections.h"

#include <gtest/gtest.h>

#include "platform/StrUtils.h"

// 52 bytes remain beside the scratch cells; sections may fill 44 of them, which leaves 8
// uncounted.
int SectionRamBudget(const std::string &device) {
  // The P16F84A has 68 bytes of RAM in one bank, 16 of which hold the
  // scratch cells STACK_0..15.
  return SameText(device, "P16F84A") ? 44 : 0;
}

std::vector<std::vector<const TSection *>> PackSections(const std::vector<const TSection *> &sections,
                                                        const std::string &device) {
  const int budget = SectionRamBudget(device);
  std::vector<std::vector<const TSection *>> programs;
  int used = 0;
  for (const TSection *s : sections) {
    // With a budget of 44, sections of 20, 20 and 10 bytes become two programs, since 40 + 10
    // exceeds 44. A section larger than the budget still gets a program of its own.
    if (programs.empty() || (budget > 0 && used + s->RamBytes > budget)) {
      programs.emplace_back();
      used = 0;
    }
    programs.back().push_back(s);
    used += s->RamBytes;
  }
  return programs;
}

std::string ComposeProgram(const std::vector<const TSection *> &sections) {
  std::string text = "program main;\n\n";
  for (const TSection *s : sections) text += std::string("// ") + s->Name + "\n" + s->Declarations + "\n";
  text += "procedure SetInputs;\nbegin\n";
  for (const TSection *s : sections) text += s->Inputs;
  text += "end;\n\n";
  for (const TSection *s : sections) text += s->Routines;
  text += "\nbegin\n  SetInputs;\n";
  for (const TSection *s : sections) text += s->Body;
  text += "end.\n";
  return text;
}

std::string RunSections(const std::vector<const TSection *> &sections, const std::string &device, long cycles) {
  std::string notAvailable;
  for (const auto &program : PackSections(sections, device)) {
    std::string names;
    for (const TSection *s : program) names += std::string(names.empty() ? "" : ", ") + s->Name;
    SCOPED_TRACE(device + ": " + names);
    TTempDir dir;
    const std::string source = ComposeProgram(program);
    TE2eBuild b = BuildProgram(dir, device, 8, source);
    if (const std::string why = NotAvailableYet(b); !why.empty()) {
      notAvailable += device + " (" + names + "): " + why;
      continue;
    }
    if (b.Status != 0) {
      ADD_FAILURE() << b.Output << "\n" << source;
      continue;
    }
    // Variables the compiler makes (the hidden counter of a for loop) are
    // never reported to the programmer.
    EXPECT_EQ(b.Output.find("Variable '?"), std::string::npos) << b.Output;
    TE2eRun run = RunHex(device, b.HexFile, cycles);
    if (!run.Ok) {
      ADD_FAILURE() << "gpsim did not run the program\n" << run.Log;
      continue;
    }
    for (const TSection *s : program)
      for (const TExpect &e : s->Expect) {
        // A shift by 64 would be undefined, so 8 bytes take all ones. An expected -1 of one byte
        // becomes 255, and below 8 bytes ReadVariable's -1 for a missing byte never matches.
        const long long mask = e.Size >= 8 ? -1LL : (1LL << (8 * e.Size)) - 1;
        EXPECT_EQ(ReadVariable(run, b.DbgFile, e.Name, e.Size), e.Value & mask)
            << s->Name << ": " << e.Name << " (expected " << e.Value << ")";
      }
  }
  return notAvailable;
}
