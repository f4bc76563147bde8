// Base object of the two back ends (PIC16 and PIC18 code generators). The
// compiler creates the back end of the device family, sets Device, IcdBuild,
// SourceFiles, ContextSavingDisabled and OnRoutineCall, lets it generate the
// unit's code records into Records and saves them as the unit object.
//
// This is the part of the base object the compiler driver relies on; the
// back ends' operations come with the code generators.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "compiler/unQobFile.h"
#include "platform/TObject.h"
#include "platform/TStringList.h"

// Caller link name, callee link name.
using TRoutineCallEvent = std::function<void(const std::string &, const std::string &)>;

class TNewVirtualMachine : public TObject {
public:
  TNewVirtualMachine() = default;
  TNewVirtualMachine(const TNewVirtualMachine &) = delete;
  TNewVirtualMachine &operator=(const TNewVirtualMachine &) = delete;

  TRoutineCallEvent OnRoutineCall;
  uint8_t ContextSavingDisabled = 0;
  const TStringList *SourceFiles = nullptr;  // the MIR machine's, not owned
  TQOBFile Records;
  std::string Device = "P16F84A";
  uint8_t IcdBuild = 0;
};
