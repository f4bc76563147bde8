// TNewLinker behind the HEX writers' view of the linker: the build driver
// wraps the linker of the finished link and hands the wrapper to the writer
// (writer.Linker = &link). The wrapper owns nothing and must not outlive the
// linker.
#pragma once
#include "linker/unHexWriterLinker.h"

class TNewLinker;

class TNewLinkerHexLink : public THexWriterLinker {
public:
  explicit TNewLinkerHexLink(TNewLinker &Linker) : FLinker(Linker) {}

  int32_t ReportError(int32_t Code, int32_t Line, const std::string &FileName, const std::string &Arg1,
                      const std::string &Arg2) override;
  int32_t ReportWarning(int32_t Code, int32_t Position, const std::string &FileName, const std::string &Arg1,
                        const std::string &Arg2) override;
  int32_t ErrorCount() const override;
  int32_t SymbolAddress(const std::string &Text) override;
  int32_t LabelAddress(const std::string &Name, int32_t Line = 1, const std::string &FileName = {}) override;
  std::optional<THexConstant> FindConstant(const std::string &Name, const std::string &RoutineName) override;
  std::optional<int32_t> FindConstantByName(const std::string &AsmName) override;
  std::optional<int32_t> FindRoutineByAsmName(const std::string &AsmName) override;
  bool OnProgress(const std::string &Text, int Position, int Maximum) override;
  bool Cancel() const override;
  bool GenerateBin() const override;
  const TProjectInfo *Project() const override;
  int32_t EepromSize() const override;
  int32_t CalibrationWord() const override;

private:
  TNewLinker &FLinker;
};
