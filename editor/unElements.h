// Elements of the code model: the routines of a source with their
// parameters, variables, constants and types, and the identifiers each
// routine uses. Built by the editor's background parser and by the
// compiler's symbol store; read by the code explorer, the routine list,
// completion, hints and Find Declaration.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/TObject.h"

// Values of TElement::Kind.
enum ElementKind : uint8_t {
  ekProcedure = 0,  // also the program's global element "main"
  ekFunction = 1,
  ekVariable = 2,   // variable or parameter; in References an identifier reference
  ekConstant = 3,
  ekUnit = 4,       // unit of the uses clause
  ekType = 5,
  ekPunctuation = 6,  // "^", "[", "]" or "." of a designator in References
  ekEndMarker = 7,    // end of a designator in References
  ekLabelRef = 8,     // label reference in References
  ekNone = 9,         // not classified
};

// Values of TElement::Scope.
enum ElementScope : uint8_t { esLocal = 0, esParameter = 1, esVarParameter = 2, esNone = 255 };

class TElement;

// A list of elements that owns them and frees them from the last to the first.
class TElementList : public TObject {
public:
  TElementList() = default;
  TElementList(const TElementList &) = delete;
  TElementList &operator=(const TElementList &) = delete;
  ~TElementList() override;

  int Count() const { return int(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  TElement *Items(int Index) const { return FItems.at(size_t(Index)).get(); }
  TElement *operator[](int Index) const { return Items(Index); }
  // Takes ownership; returns the element.
  TElement *Add(std::unique_ptr<TElement> Element);
  // A new empty element appended to the list.
  TElement *AddNew();
  void Delete(int Index);
  void Clear();

  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

private:
  std::vector<std::unique_ptr<TElement>> FItems;
};

// One begin/end, case/end or repeat/until pair of the code model: the
// positions (line and column from 1) and the keywords as written of its
// opening and closing end.
struct TCocoPair {
  int32_t Line1 = 0, Column1 = 0;
  int32_t Line2 = 0, Column2 = 0;
  std::string Text1, Text2;
};
// The pairs of a text in the order of their opening keywords.
using TPairs = std::vector<TCocoPair>;

class TElement : public TObject {
public:
  int32_t Line = 0;    // line of the name, from 1; 0 when not set
  int32_t Column = 0;  // column of the name's first character, from 1; 0 when not set
  int32_t EndLine = 0;    // routines: line of the body's last token
  int32_t EndColumn = 0;  // routines: column of that token
  std::string Name;
  // Variables and parameters: the type; constants: the value; functions:
  // ": " + result type. The symbol store calls this field its "Text".
  std::string TypeText;
  std::string ParamText;  // routines: the parameter list
  uint8_t Kind = ekNone;
  TElementList Children;    // declarations inside the element
  TElementList References;  // identifier references of a routine body
  uint8_t Scope = esNone;
  bool IsRegister = false;  // variable declared "register"

  std::string &Text() { return TypeText; }
  const std::string &Text() const { return TypeText; }
};
