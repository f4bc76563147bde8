// The simulators on a program of two units built by kolva-build, for
// PIC16F877A and PIC18F452, as the watch window and the run commands meet
// it: the unit "shapes" declares a record and an array type and routines
// with var parameters of them; the program's variables are of those types.
// The values shown for records, arrays and var parameters are compared
// with gpsim's RAM, stopped at the same program address.
//
// - Step Over and Run from a line with a breakpoint whose statement calls a
//   routine (the library's real division, a function) end on another line,
//   not on the same line again once the call has returned.
// - A record whose type another unit declares expands to its members.
// - A var parameter of a record, an array or a string shows, expands and
//   writes the variable it refers to.
#include <gtest/gtest.h>

#include <map>

#include "DebuggerTestSupport.h"
#include "E2eSupport.h"
#include "ShapesProgram.h"
#include "debugger/UnPic16Simulator.h"
#include "debugger/unPic18Simulator.h"
#include "debugger/unEditWatch.h"
#include "debugger/unWatchValues.h"

namespace {

struct TBuiltProgram {
  TTempDir Dir;
  TE2eBuild Build;
};

// One build per device for the whole suite.
const TBuiltProgram &Built(const std::string &device) {
  static std::map<std::string, std::unique_ptr<TBuiltProgram>> built;
  std::unique_ptr<TBuiltProgram> &b = built[device];
  if (!b) {
    b = std::make_unique<TBuiltProgram>();
    b->Build = BuildFiles(b->Dir, device, 8, {{"shapes.zeul", ShapesUnit}, {"main.zeul", MainUnit}}, "main.zeul");
  }
  return *b;
}

class GpsimDebugBuiltProgram : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    const TE2eBuild &b = Built(GetParam()).Build;
    ASSERT_EQ(b.Status, 0) << b.Output;
    Mcu = LoadDevice(GetParam());
    if (Pic18())
      Sim = std::make_unique<TPic18Simulator>(Mcu.get());
    else
      Sim = std::make_unique<TPic16Simulator>(Mcu.get());
    Sim->LoadDebugInfo(b.DbgFile);
    Sim->EightBitAlu = true;
    Sim->SetBreakpointList(&Breakpoints);
    Sim->Start();
  }
  bool Pic18() const { return std::string(GetParam()) == "P18F452"; }

  // The main window's loop: the operation is called while it returns 1.
  template <class F>
  void Command(F Operation) {
    Sim->Running = true;
    for (int calls = 0; calls < 100000 && Operation() == 1; ++calls) {
    }
    Sim->Running = false;
  }
  void Run() { Command([&] { return Sim->Run(); }); }
  void StepOver() { Command([&] { return Sim->StepOver(); }); }
  std::string Position() { return Sim->CurrentFile() + ":" + std::to_string(Sim->CurrentLine()); }

  TWatchClass &Variable(const std::string &name) {
    for (int i = 0; i < Sim->Variables.Count(); ++i)
      if (Sim->Variables.Watch(i)->Name == name) return *Sim->Variables.Watch(i);
    ADD_FAILURE() << "no variable " << name;
    static TWatchClass none;
    return none;
  }
  uint32_t Bytes(int32_t address, int count) {
    uint32_t v = 0;
    for (int i = count - 1; i >= 0; --i) v = v << 8 | (uint32_t(Sim->ReadRegister(address + i)) & 0xFF);
    return v;
  }

  // gpsim's RAM when it reaches the program address the simulator stands at.
  TE2eRun GpsimHere() {
    const int32_t address = Sim->PC;
    return RunHexScript(GetParam(), Built(GetParam()).Build.HexFile, "break e " + std::to_string(address) + "\nrun\n");
  }
  // The children of a watch, the way the watch window makes them.
  TWatchNode Expand(TWatchClass &watch) {
    TWatchNode node;
    node.Watch = &watch;
    AddWatchChildren(node, watch, Sim->DerivedWatches);
    return node;
  }
  // Each child's data (its address and size) equals gpsim's bytes there,
  // and so does the value the watch shows.
  void ExpectChildrenAsGpsim(const TWatchNode &node, const TE2eRun &gpsim) {
    for (const auto &child : node.Children) {
      const TWatchClass &w = *child->Watch;
      SCOPED_TRACE(w.Name);
      const std::optional<TWatchData> data = WatchData(*Sim, w);
      ASSERT_TRUE(data);
      uint32_t expected = 0;
      for (int i = data->Size - 1; i >= 0; --i) {
        const auto it = gpsim.Ram.find(int(data->Address) + i);
        ASSERT_NE(it, gpsim.Ram.end()) << "gpsim has no byte at " << data->Address + i;
        expected = expected << 8 | uint32_t(it->second);
      }
      EXPECT_EQ(Bytes(int32_t(data->Address), data->Size), expected);
      TWatchClass shown = w;
      shown.ShowType = stHex;
      EXPECT_EQ(FormatWatchValue(Sim.get(), shown), FormatWatchValue(Sim.get(), [&] {
                  TWatchClass at;
                  at.Address = at.RecordAddress = int32_t(data->Address);
                  at.Size = data->Size;
                  at.ShowType = stHex;
                  return at;
                }()));
    }
  }
  std::vector<std::string> Names(const TWatchNode &node) {
    std::vector<std::string> names;
    for (const auto &c : node.Children) names.push_back(c->Watch->Name);
    return names;
  }

  std::unique_ptr<TMcuInfo> Mcu;
  std::unique_ptr<TAbstractDebuger> Sim;
  TBreakpointList Breakpoints;
};

INSTANTIATE_TEST_SUITE_P(Devices, GpsimDebugBuiltProgram, ::testing::Values("P16F877A", "P18F452"));

// "r := r / 2" calls the library's real division. Step Over from its
// breakpoint ends on the next line with r stored; Run from it goes on to
// the next call's stop, not back onto the line the call returned to.
TEST_P(GpsimDebugBuiltProgram, StepOverAndRunFromABreakpointLineThatCallsARoutine) {
  const int32_t fr = Variable("fr").Address;
  Breakpoints.AddLine("shapes.zeul", HalfLine);
  Run();
  ASSERT_EQ(Position(), "shapes.zeul:" + std::to_string(HalfLine));
  EXPECT_EQ(Bytes(fr, 4), Ten);
  StepOver();
  EXPECT_EQ(Position(), "shapes.zeul:" + std::to_string(HalfEnd));
  EXPECT_EQ(Bytes(fr, 4), Five) << "r is stored before the step ends";

  // Run from the breakpoint line: the second call stops there, with the
  // first call's result stored.
  Run();
  ASSERT_EQ(Position(), "shapes.zeul:" + std::to_string(HalfLine));
  EXPECT_EQ(Bytes(fr, 4), Five);
  Run();
  EXPECT_EQ(Bytes(fr, 4), TwoAndAHalf) << "Run stopped again on the line it started from: " << Position();
  EXPECT_NE(Position(), "shapes.zeul:" + std::to_string(HalfLine));
}

// A function's call leaves its result in the caller's line, which stores
// it after the call returns.
TEST_P(GpsimDebugBuiltProgram, StepOverALineThatStoresAFunctionsResult) {
  const int32_t cnt = Variable("cnt").Address;
  Breakpoints.AddLine("main.zeul", SevenLine);
  Run();
  ASSERT_EQ(Position(), "main.zeul:" + std::to_string(SevenLine));
  StepOver();
  EXPECT_EQ(Position(), "main.zeul:" + std::to_string(AfterSeven));
  EXPECT_EQ(Bytes(cnt, 1), 7u);
}

// pt's type is declared in shapes, loc's in the program: both expand to
// their members, whose values are gpsim's.
TEST_P(GpsimDebugBuiltProgram, RecordsExpandWhereverTheirTypeIsDeclared) {
  Breakpoints.AddLine("main.zeul", LastHalf);
  Run();
  ASSERT_EQ(Position(), "main.zeul:" + std::to_string(LastHalf));
  const TE2eRun gpsim = GpsimHere();
  ASSERT_TRUE(gpsim.Ok) << gpsim.Log;
  TWatchClass &pt = Variable("pt");
  ASSERT_NE(pt.Structure, nullptr);
  const TWatchNode members = Expand(pt);
  EXPECT_EQ(Names(members), (std::vector<std::string>{"px", "py", "pr"}));
  ExpectChildrenAsGpsim(members, gpsim);
  ASSERT_EQ(members.Children.size(), 3u);
  TWatchClass px = *members.Children[0]->Watch, py = *members.Children[1]->Watch, pr = *members.Children[2]->Watch;
  px.ShowType = py.ShowType = stDecimal;
  pr.ShowType = stFloat;
  EXPECT_EQ(FormatWatchValue(Sim.get(), px), "6");
  EXPECT_EQ(FormatWatchValue(Sim.get(), py), "900");
  EXPECT_EQ(FormatWatchValue(Sim.get(), pr), "4.5000000E+000");
  EXPECT_EQ(px.Address, pt.Address);
  EXPECT_EQ(py.Address, pt.Address + 1);
  EXPECT_EQ(pr.Address, pt.Address + 3);

  const TWatchNode local = Expand(Variable("loc"));
  EXPECT_EQ(Names(local), (std::vector<std::string>{"lx", "ly"}));
  ExpectChildrenAsGpsim(local, gpsim);
}

// Inside Scale, FillArr and Name the var parameters show what their
// variables hold, member by member and element by element, as gpsim has
// them; a member typed in goes to the variable.
TEST_P(GpsimDebugBuiltProgram, VarParametersExpandToTheVariableTheyReferTo) {
  struct TStop {
    int Line;
    const char *Parameter, *Variable;
    std::vector<std::string> Children;
  } stops[] = {
      {ScaleEnd, "p", "pt", {"px", "py", "pr"}},
      {FillArrEnd, "a", "arr", {"[0]", "[1]", "[2]", "[3]"}},
      {NameEnd, "s", "nm", {"[0]", "[1]", "[2]", "[3]", "[4]", "[5]", "[6]"}},
  };
  for (const TStop &stop : stops) {
    SCOPED_TRACE(stop.Parameter);
    Breakpoints.Clear();
    Breakpoints.AddLine("shapes.zeul", stop.Line);
    Run();
    ASSERT_EQ(Position(), "shapes.zeul:" + std::to_string(stop.Line));
    const TE2eRun gpsim = GpsimHere();
    ASSERT_TRUE(gpsim.Ok) << gpsim.Log;
    TWatchClass &parameter = Variable(stop.Parameter);
    const TWatchClass &variable = Variable(stop.Variable);
    ASSERT_TRUE(parameter.Indirect);
    ASSERT_NE(parameter.Structure, nullptr) << "the parameter shows one number";
    EXPECT_EQ(FormatWatchValue(Sim.get(), parameter), "{...}");
    const std::optional<TWatchData> data = WatchData(*Sim, parameter);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->Address, variable.Address);
    EXPECT_EQ(data->Size, variable.Size);
    const TWatchNode children = Expand(parameter);
    EXPECT_EQ(Names(children), stop.Children);
    ExpectChildrenAsGpsim(children, gpsim);
    // Each child stands where the variable's own child stands.
    const TWatchNode own = Expand(const_cast<TWatchClass &>(variable));
    ASSERT_EQ(own.Children.size(), children.Children.size());
    for (size_t i = 0; i < own.Children.size(); ++i)
      EXPECT_EQ(WatchData(*Sim, *children.Children[i]->Watch)->Address, own.Children[i]->Watch->Address);
  }

  // The values themselves, and a write through the parameter.
  Breakpoints.Clear();
  Sim->Start();
  Breakpoints.AddLine("shapes.zeul", FillArrEnd);
  Run();
  const TWatchNode elements = Expand(Variable("a"));
  ASSERT_EQ(elements.Children.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    TWatchClass e = *elements.Children[size_t(i)]->Watch;
    e.ShowType = stDecimal;
    EXPECT_EQ(FormatWatchValue(Sim.get(), e), std::to_string(1000 + i));
  }
  TScriptedPresenter presenter;
  Sim->ClearChangeMarks();
  ASSERT_TRUE(CommitValue(*Sim, *elements.Children[2]->Watch, "0x1234", presenter));
  EXPECT_EQ(Bytes(Variable("arr").Address + 4, 2), 0x1234u);
  EXPECT_TRUE(WatchChanged(Sim.get(), *elements.Children[2]->Watch));
  EXPECT_FALSE(WatchChanged(Sim.get(), *elements.Children[1]->Watch));
  EXPECT_TRUE(presenter.Shown.empty());
}

}  // namespace
