/*
 * Answers the HEX writers' queries by passing them on to the TNewLinker held in FLinker. Nothing
 * is cached, so an answer reflects the linker's state at the moment of the call. Errors and
 * warnings go to the linker as well, and ErrorCount reads its counter. Lookups turn the linker's
 * object pointers into plain values or an empty optional, which keeps TLinkerObject out of the
 * writers' interface.
 */
#include "unNewLinkerHexLink.h"

#include "linker/unNewLinker.h"

int32_t TNewLinkerHexLink::ReportError(int32_t Code, int32_t Line, const std::string &FileName,
                                       const std::string &Arg1, const std::string &Arg2) {
  return FLinker.ReportError(Code, Line, FileName, Arg1, Arg2);
}

int32_t TNewLinkerHexLink::ReportWarning(int32_t Code, int32_t Position, const std::string &FileName,
                                         const std::string &Arg1, const std::string &Arg2) {
  return FLinker.ReportWarning(Code, Position, FileName, Arg1, Arg2);
}

int32_t TNewLinkerHexLink::ErrorCount() const { return FLinker.ErrorCount; }

int32_t TNewLinkerHexLink::SymbolAddress(const std::string &Text) { return FLinker.SymbolAddress(Text); }

int32_t TNewLinkerHexLink::LabelAddress(const std::string &Name, int32_t Line, const std::string &FileName) {
  return FLinker.LabelAddress(Name, Line, FileName);
}

std::optional<THexConstant> TNewLinkerHexLink::FindConstant(const std::string &Name,
                                                            const std::string &RoutineName) {
  const TLinkerObject *c = FLinker.FindConstant(Name, RoutineName);
  if (!c) return std::nullopt;
  return THexConstant{c->Value, c->LinkName};
}

std::optional<int32_t> TNewLinkerHexLink::FindConstantByName(const std::string &AsmName) {
  const TLinkerObject *c = FLinker.FindConstantByName(AsmName);
  if (!c) return std::nullopt;
  // Falls back to the requested address while the constant is unplaced. With neither set the
  // result is a negative number, not an empty optional, so callers must check the sign too.
  return c->RomAddress >= 0 ? c->RomAddress : c->FixedAddress;
}

std::optional<int32_t> TNewLinkerHexLink::FindRoutineByAsmName(const std::string &AsmName) {
  const TLinkerObject *r = FLinker.FindRoutineByAsmName(AsmName);
  // A routine that nothing calls is not placed: it has no address to give.
  if (!r || r->RomAddress < 0) return std::nullopt;
  return r->RomAddress;
}

bool TNewLinkerHexLink::OnProgress(const std::string &Text, int Position, int Maximum) {
  return FLinker.Progress(Text, Position, Maximum);
}

bool TNewLinkerHexLink::Cancel() const { return FLinker.Cancel; }

bool TNewLinkerHexLink::GenerateBin() const { return FLinker.GenerateBin; }

const TProjectInfo *TNewLinkerHexLink::Project() const { return FLinker.Project; }

// Without McuInfo the size is 0, the same answer as for a chip with no EEPROM.
int32_t TNewLinkerHexLink::EepromSize() const { return FLinker.McuInfo ? FLinker.McuInfo->EepromSize : 0; }
// Here the answer without McuInfo is -1, because 0 could be a real word value.
int32_t TNewLinkerHexLink::CalibrationWord() const {
  return FLinker.McuInfo ? FLinker.McuInfo->CalibrationWord : -1;
}
