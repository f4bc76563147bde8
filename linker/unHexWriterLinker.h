// The linker as the HEX writers see it: message reporting, the symbol
// look-ups of the finished link, progress with cancel, and the project.
//
// The writers call nothing else of the linker. The build hands them the
// linker of the link that just succeeded through TNewLinkerHexLink
// (unNewLinkerHexLink.h); tests hand them a table of their own.
//
// Messages: ReportError counts towards ErrorCount (the first errors reach the
// messages window); ReportWarning is never counted. Code is the linker
// message number (0 "Linker error: %s %s", 7 "Duplicated label %s",
// 8 "File '%s' not found").
#pragma once
#include <cstdint>
#include <optional>
#include <string>

class TProjectInfo;

// A constant of the link: its value and its assembler (link) name.
struct THexConstant {
  int64_t Value = 0;
  std::string AsmName;
};

class THexWriterLinker {
public:
  virtual ~THexWriterLinker() = default;

  virtual int32_t ReportError(int32_t Code, int32_t Line, const std::string &FileName, const std::string &Arg1,
                              const std::string &Arg2) = 0;
  virtual int32_t ReportWarning(int32_t Code, int32_t Position, const std::string &FileName,
                                const std::string &Arg1, const std::string &Arg2) = 0;
  virtual int32_t ErrorCount() const = 0;

  // Address of a placed variable or register, "name" or "name+offset";
  // negative when the name has no address.
  virtual int32_t SymbolAddress(const std::string &Text) = 0;
  // Address of a label; when there is none the linker reports
  // "<name>: label not found" itself (a counted error, at Line of FileName:
  // the instruction that names it) and gives -1.
  virtual int32_t LabelAddress(const std::string &Name, int32_t Line = 1, const std::string &FileName = {}) = 0;
  // A constant of the routine RoutineName, else a global constant.
  virtual std::optional<THexConstant> FindConstant(const std::string &Name, const std::string &RoutineName) = 0;
  // ROM address of a ROM constant by its assembler name.
  virtual std::optional<int32_t> FindConstantByName(const std::string &AsmName) = 0;
  // ROM address of a routine by its assembler name (ROM tables are routines
  // named "table__" + the constant's name).
  virtual std::optional<int32_t> FindRoutineByAsmName(const std::string &AsmName) = 0;

  // Progress call; returns the cancel flag as the handler left it.
  virtual bool OnProgress(const std::string &Text, int Position, int Maximum) = 0;
  // The user's cancel flag.
  virtual bool Cancel() const = 0;
  // PIC18: also write the ".bin" file.
  virtual bool GenerateBin() const = 0;
  virtual const TProjectInfo *Project() const = 0;
  // Bytes of data EEPROM of the linked device; 0 when it has none.
  virtual int32_t EepromSize() const = 0;
  // Word address of the device's oscillator calibration word (a RETLW the
  // chip keeps, which the HEX file leaves alone); -1 when it has none.
  virtual int32_t CalibrationWord() const { return -1; }
};
