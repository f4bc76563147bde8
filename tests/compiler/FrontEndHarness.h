// Test harness of the compiler's front end: compiles a source snippet for one
// device up to the end of parsing and hands back the MIR text and the
// messages.
//
// The compiler is a TPascalCompilerPic whose GenerateUnit returns 0, so a
// compilation stops before optimisation and code generation and writes no
// file. Its symbol store holds a small fixture of device registers (absolute
// byte variables at their data-sheet addresses), the constants W and F, the
// pointer cells that stores through an address use, the type boolean and the
// library routine strcat2, so snippets need no device definition unit.
//
// Usage:
//   auto r = frontend::CompileSnippet(frontend::ProgramText("var b: byte;", "b := 1;"), frontend::Pic16);
//   r.Mir       MIR text, one instruction per line (routine begins on two lines)
//   r.Messages  errors, warnings and hints in the order reported
//   r.Text()    both, as the golden files hold them
// Golden tables: GoldenTableText(cases) runs every case on both families and
// lays the results out one case after the other, PIC16 before PIC18.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compiler/unCompilerClasses.h"
#include "compiler/unErrorStructure.h"
#include "compiler/unKolvaProcessorPIC.h"
#include "compiler/unPascalCompiler.h"
#include "codegen/unMIRmachine.h"

namespace frontend {

inline constexpr const char *Pic16 = "P16F877A";
inline constexpr const char *Pic18 = "P18F452";

struct TFrontEndMessage {
  char Kind = 'E';  // E error, W warning, H hint
  int32_t Number = 0;
  std::string Text;
  int Line = 0;
  int Column = 0;

  // "E 3 @2:5 Identifier 'x' was not declared"
  std::string Format() const {
    return std::string(1, Kind) + " " + std::to_string(Number) + " @" + std::to_string(Line) + ":" +
           std::to_string(Column) + " " + Text;
  }
};

struct TFrontEndResult {
  int32_t Result = 0;      // Compile's result
  int32_t ErrorCount = 0;  // the compiler's count after Compile
  std::string Mir;         // LF line ends, no CR
  std::vector<TFrontEndMessage> Messages;

  std::string MessagesText() const {
    std::string s;
    for (const auto &m : Messages) s += m.Format() + "\n";
    return s;
  }
  std::string Text() const { return Mir + MessagesText(); }
  // True when a message of that kind and number was reported.
  bool Has(int32_t Number, char Kind = 'E') const {
    for (const auto &m : Messages)
      if (m.Number == Number && m.Kind == Kind) return true;
    return false;
  }
  const TFrontEndMessage *First(char Kind = 'E') const {
    for (const auto &m : Messages)
      if (m.Kind == Kind) return &m;
    return nullptr;
  }
};

// Stops every compilation after parsing: nothing is optimised, generated or
// written.
class THarnessCompiler : public TPascalCompilerPic {
public:
  int32_t GenerateUnit() override { return 0; }
};

namespace detail {

inline TStructuredType *FixtureSimpleType(TKolvaProcessor &Store, const char *Name, int32_t Size) {
  if (TStructuredType *t = Store.Types.FindType(Name)) return t;
  auto *t = new TStructuredType;
  t->SetName(Name);
  t->Kind = stkSimple;
  t->Size = Size;
  Store.Types.AddObject(Name, t);
  return t;
}

inline TStructuredType *FixturePointerType(TKolvaProcessor &Store) {
  if (TStructuredType *t = Store.Types.FindType("?ptr")) return t;
  auto *t = new TStructuredType;
  t->SetName("?ptr");
  t->Kind = stkPointer;
  t->Size = 1;
  Store.Types.AddObject("?ptr", t);
  return t;
}

inline TVariable *FixtureSymbol(TKolvaProcessor &Store, const std::string &Name, TStructuredType *Type,
                                int32_t Address, const std::string &File) {
  auto *v = new TVariable;
  v->SetFile(File);
  v->Scope = vsAbsolute;
  v->Name = Name;
  v->LinkName = Name;
  v->FixedAddress = Address;
  v->SetType(Type);
  v->Used = 1;
  Store.Variables.Add(v);
  Store.GlobalNames.AddObject(Name, v);
  return v;
}

}  // namespace detail

// Device registers and cells of the fixture. Addresses: PIC16F877A and
// PIC18F452 data sheets, special function register maps.
inline void AddDeviceFixture(TKolvaProcessor &Store, bool Pic18) {
  using namespace detail;
  const std::string file = Pic18 ? "P18F452.zeul" : "P16F877A.zeul";
  TStructuredType *byteType = FixtureSimpleType(Store, "byte", 1);
  FixtureSimpleType(Store, "boolean", 1);
  TStructuredType *charType = FixtureSimpleType(Store, "char", 1);
  TStructuredType *ptrType = FixturePointerType(Store);
  struct Row {
    const char *Name;
    int32_t Address;
  };
  static constexpr Row pic16[] = {
      {"INDF", 0x00},   {"TMR0", 0x01}, {"PCL", 0x02},    {"STATUS", 0x03}, {"FSR", 0x04},
      {"PORTA", 0x05},  {"PORTB", 0x06}, {"PORTC", 0x07}, {"PCLATH", 0x0A}, {"INTCON", 0x0B},
      {"TRISA", 0x85},  {"TRISB", 0x86}, {"TRISC", 0x87},
  };
  static constexpr Row pic18[] = {
      {"PORTA", 0xF80},  {"PORTB", 0xF81},    {"PORTC", 0xF82},    {"LATB", 0xF8A},     {"TRISA", 0xF92},
      {"TRISB", 0xF93},  {"TRISC", 0xF94},    {"TABLAT", 0xFF5},   {"INTCON", 0xFF2},   {"INDF0", 0xFEF},
      {"POSTINC0", 0xFEE}, {"FSR0L", 0xFE9},  {"WREG", 0xFE8},     {"INDF1", 0xFE7},    {"POSTINC1", 0xFE6},
      {"FSR1L", 0xFE1},  {"BSR", 0xFE0},      {"INDF2", 0xFDF},    {"POSTINC2", 0xFDE}, {"FSR2L", 0xFD9},
      {"STATUS", 0xFD8},
  };
  if (Pic18)
    for (const Row &r : pic18) FixtureSymbol(Store, r.Name, byteType, r.Address, file);
  else
    for (const Row &r : pic16) FixtureSymbol(Store, r.Name, byteType, r.Address, file);
  // The pointer cell through which stores to by-reference parameters go.
  FixtureSymbol(Store, Pic18 ? "FSR1Ptr" : "FSRPtr", ptrType, Pic18 ? 0xFE1 : 0x04, file);
  for (const char *name : {"W", "F"}) {
    TVariable *c = FixtureSymbol(Store, name, byteType, -1, file);
    c->Kind = vkLiteral;
    c->Value = name[0] == 'W' ? "0" : "1";
  }
  // strcat2(var Dest, var Source: string): the library routine that string
  // concatenation calls.
  auto *text = new TStructuredType;
  text->SetFile("strings.zeul");
  text->Kind = stkArray;
  text->Named = 0;
  text->BaseType = charType;
  text->SetLow(0);
  text->SetHigh(20);
  text->SetName("?strcat2_text");
  Store.Types.AddObject("?strcat2_text", text);
  auto *strcat2 = new TFunction;
  strcat2->SetFile("strings.zeul");
  strcat2->SetName("strcat2");
  int32_t ordinal = 0;
  for (const char *param : {"Dest", "Source"}) {
    auto *p = new TVariable;
    p->Scope = vsParameter;
    p->Indirect = 1;
    p->ParamIndex = ordinal++;
    p->SetOwner(strcat2);
    p->SetType(text);
    p->SetName(param);
    SetParamLinkName(p, Pic18);
    strcat2->Variables.push_back(p);
    Store.Variables.Add(p);
  }
  Store.Procedures.Add(strcat2);
}

// One compiler with its own fixture store. The compiler is freed before the
// store whose symbols it refers to.
class TFrontEnd {
public:
  explicit TFrontEnd(const std::string &Device) : Store(std::make_unique<TKolvaProcessorPic>()) {
    Store->Device = Device;
    AddDeviceFixture(*Store, Device.find("18") != std::string::npos);
    C = std::make_unique<THarnessCompiler>();
    C->SymbolStore = Store.get();
    C->OnError = [this](std::unique_ptr<TErrorStructure> e) { Note(*e); };
    C->OnWarning = [this](std::unique_ptr<TErrorStructure> e) { Note(*e); };
    C->SetDevice(Device);
    C->SetFileName("/snippets/test.zeul");
  }
  ~TFrontEnd() { C.reset(); }
  TFrontEnd(const TFrontEnd &) = delete;
  TFrontEnd &operator=(const TFrontEnd &) = delete;

  TFrontEndResult Compile(const std::string &Source, bool AsUnit = false) {
    FResult = TFrontEndResult();
    C->ErrorCount = 0;
    C->SetSource(Source, 1);
    FResult.Result = C->Compile(AsUnit);
    FResult.ErrorCount = C->ErrorCount;
    std::string mir = C->Mir->Text();
    for (char ch : mir)
      if (ch != '\r') FResult.Mir += ch;
    return FResult;
  }

  std::unique_ptr<TKolvaProcessorPic> Store;
  std::unique_ptr<THarnessCompiler> C;

private:
  void Note(const TErrorStructure &e) {
    TFrontEndMessage m;
    m.Kind = e.Kind == mkError ? 'E' : e.Kind == mkWarning ? 'W' : 'H';
    m.Number = e.Number;
    m.Text = e.Text;
    m.Line = e.Line();
    m.Column = e.Column();
    FResult.Messages.push_back(m);
  }
  TFrontEndResult FResult;
};

inline TFrontEndResult CompileSnippet(const std::string &Source, const std::string &Device, bool AsUnit = false) {
  TFrontEnd f(Device);
  return f.Compile(Source, AsUnit);
}

// "program test;" + declarations + a main body holding Body. The body starts
// on line 3, so messages of a one-line body report line 3.
inline std::string ProgramText(const std::string &Declarations, const std::string &Body) {
  return "program test;\n" + Declarations + "\nbegin\n" + Body + "\nend.\n";
}

struct TSnippetCase {
  std::string Name;
  std::string Source;
  bool AsUnit = false;
};

// Every case compiled for PIC16 and PIC18, laid out as
//   === <name>
//   --- P16F877A
//   <MIR and messages>
//   --- P18F452
//   <MIR and messages>
inline std::string GoldenTableText(const std::vector<TSnippetCase> &Cases) {
  std::string s;
  for (const TSnippetCase &c : Cases) {
    s += "=== " + c.Name + "\n";
    for (const char *device : {Pic16, Pic18}) {
      s += std::string("--- ") + device + "\n";
      s += CompileSnippet(c.Source, device, c.AsUnit).Text();
    }
  }
  return s;
}

}  // namespace frontend
