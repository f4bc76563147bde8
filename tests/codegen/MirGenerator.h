// Test and benchmark helper: generates one routine of front-end-like MIR
// (expressions through fresh temporaries, library multiplications and
// divisions, calls, conditional jumps, loops, pointers, long-lived
// temporaries) of about the requested number of instructions, from a seed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "MirBuilder.h"

// Random picks choose code patterns that are appended as text lines, and the finished text goes to
// the TMirBuilder in one Build call. Temporaries are declared in the builder as soon as they are
// named, so their operands resolve when the text is parsed later. Text, line count and queued
// temporaries are not reset, so use one instance for one Generate call.
class TMirGenerator {
public:
  TMirGenerator(TMirBuilder &b, uint32_t seed) : FB(b), FState(seed * 2654435761u + 1) {
    FB.Routine("_gen");
    FB.Routine("_callee");
    for (const char *n : {"ga", "gb", "gc", "gd", "ge", "gf"}) FB.Var(n, 1);
    FB.Var("gw", 2);
    FB.Var("gw2", 2);
    FB.Var("gq", 4);
    FB.Local("gl");
  }

  // Appends "begin _gen ... end _gen" of about `count` instructions.
  std::vector<TIntermObj *> Generate(int count) {
    Emit("begin _gen");
    while (FLines < count) Pattern();
    // Patterns are not cut short and label lines count too: with count 10 and nine lines written,
    // a four-line pattern gives 13 and this line makes 14.
    Emit("end _gen");
    FB.Build(FText);
    // In order of creation; the builder owns the objects, so the pointers live no longer than it
    // does.
    return FTemps;
  }

private:
  TMirBuilder &FB;
  uint32_t FState;
  std::string FText;
  int FLines = 0, FNextTemp = 0, FNextLabel = 0;
  std::vector<TIntermObj *> FTemps;
  std::vector<std::string> FLongLived;

  uint32_t Next() {
    FState = FState * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, and Pick's modulo would expose
    // them, so the lowest eight are dropped.
    return FState >> 8;
  }
  int Pick(int n) { return int(Next() % uint32_t(n)); }
  std::string Global() {
    static const char *g[] = {"ga", "gb", "gc", "gd", "ge", "gf"};
    return g[Pick(6)];
  }
  std::string Temp(int size = 1) {
    std::string n = std::string("?T") + std::to_string(FNextTemp++);
    FTemps.push_back(FB.Temp(n, size));
    return n;
  }
  std::string Label() { return std::string("L_gen_") + std::to_string(FNextLabel++); }
  void Emit(const std::string &line) {
    FText += line + "\n";
    ++FLines;
  }
  std::string Op() {
    static const char *ops[] = {"+", "-", "&", "|", "^"};
    return ops[Pick(5)];
  }

  void Pattern() {
    switch (Pick(11)) {
      case 0: {
        std::string t1 = Temp(), t2 = Temp();
        Emit(t1 + " = " + Global() + " " + Op() + " " + Global());
        Emit(t2 + " = " + t1 + " " + Op() + " " + Global());
        Emit(Global() + " = " + t2);
        break;
      }
      case 1: {
        std::string t = Temp();
        Emit(t + " = " + Global() + " * " + Global());
        Emit(Global() + " = " + t);
        break;
      }
      // The product is read only after the call, so its temporary is live across it.
      case 2: {
        std::string t = Temp();
        Emit(t + " = " + Global() + " * " + Global());
        Emit("call _callee");
        Emit(Global() + " = " + t);
        break;
      }
      case 3: {
        std::string c = Temp(), l = Label(), g = Global();
        Emit(c + " = " + Global() + " < " + Global());
        Emit(std::string("ifnot ") + c + " goto " + l);
        Emit(g + " = " + g + " + 1");
        Emit(l + ":");
        break;
      }
      case 4: {
        std::string t = Temp(), g = Global();
        Emit(g + " = " + std::to_string(Pick(200)));
        // The operands are at most 199 and 49, so the sum of 248 still fits the byte temporary.
        Emit(t + " = " + g + " + " + std::to_string(Pick(50)));
        Emit(Global() + " = " + t);
        break;
      }
      case 5: {
        std::string t1 = Temp(), t2 = Temp(), t3 = Temp();
        Emit(t1 + " = " + Global() + " + 1");
        Emit(t2 + " = " + Global() + " + 1");
        Emit(t3 + " = " + t1 + " / " + t2);
        Emit(Global() + " = " + t3);
        break;
      }
      case 6: {
        std::string l = Label(), c = Temp(), g = Global();
        Emit(l + ":");
        Emit(g + " = " + g + " + 1");
        // The test follows the increment, so the body runs at least once: g = 7 becomes 8, 9, 10
        // and leaves after three passes.
        Emit(c + " = " + g + " < 10");
        Emit(std::string("if ") + c + " goto " + l);
        break;
      }
      case 7: {
        std::string u = Temp(2);
        // At least 256, so the builder types the literal as a word; the blank before the colon is
        // needed for the suffix to be recognised.
        Emit(u + " = gw + " + std::to_string(256 + Pick(1000)) + " :1");
        Emit(std::string("gw2 = ") + u + " :1");
        break;
      }
      case 8: {
        // Until three temporaries wait, another is added; after that it is an even choice between
        // adding one and reading the oldest. Those still queued at the end are never read.
        if (FLongLived.size() < 3 || Pick(2) == 0) {
          std::string t = Temp();
          Emit(t + " = " + Global() + " ^ " + Global());
          FLongLived.push_back(t);
        } else {
          std::string t = FLongLived.front();
          FLongLived.erase(FLongLived.begin());
          Emit(Global() + " = " + t + " + " + Global());
        }
        break;
      }
      case 9: {
        std::string q1 = Temp(4), q2 = Temp(4);
        // Above 65535, so the literal becomes a four-byte longint like the other operands.
        Emit(q1 + " = gq + " + std::to_string(70000 + Pick(1000)) + " :2");
        Emit(q2 + " = " + q1 + " | gq :2");
        Emit(std::string("gq = ") + q2 + " :2");
        break;
      }
      default: {
        std::string t1 = Temp(), t2 = Temp();
        Emit(t1 + " = " + Global() + " + " + Global());
        Emit(t2 + " = " + Global() + " + " + Global());
        Emit(Global() + " = " + t1 + " " + Op() + " " + t2);
        break;
      }
    }
  }
};
