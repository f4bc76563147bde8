// The fault matrices of the programming engines: the five device
// operations, the strikes (a fault of the simulated programmer, or Esc) and
// one call that runs an operation on a rig's form.
#pragma once
#include <string>

#include "programmer/sim/unSimulatedProgrammer.h"
#include "programmer/unPicForm.h"

enum class TOp { Read, Write, Verify, Blank, Erase };

inline const char *OpName(TOp op) {
  switch (op) {
    case TOp::Read: return "Read";
    case TOp::Write: return "Write";
    case TOp::Verify: return "Verify";
    case TOp::Blank: return "Blank";
    case TOp::Erase: return "Erase";
  }
  return "";
}

// A fault kind of the simulated programmer, or Esc (the user's abort).
struct TStrike {
  bool Esc = false;
  TSimFaultKind Kind = TSimFaultKind::NoReply;
  std::string Name() const { return Esc ? "Esc" : SimFaultName(Kind); }
};

// The dropped link, a reply that never comes (time-out), a short or garbage
// reply, and Esc.
inline const TStrike Strikes[] = {
    {false, TSimFaultKind::Unplugged},    {false, TSimFaultKind::NoReply}, {false, TSimFaultKind::ShortReply},
    {false, TSimFaultKind::GarbageReply}, {true},
};

template <typename Rig>
TOpResult RunOp(Rig &r, TOp op) {
  switch (op) {
    case TOp::Read: return r.Form->ReadDevice();
    case TOp::Write: return r.Form->WriteDevice();
    case TOp::Verify: return r.Form->VerifyDevice(false);
    case TOp::Blank: return r.Form->BlankCheckDevice();
    case TOp::Erase: return r.Form->EraseDevice();
  }
  return TOpResult::NotStarted;
}
