// Stateless helpers shared by the compiler, the code generators, the symbol
// store, the build driver and the linker: unit names, freshness of unit
// objects, instruction numbers of the PIC16 and PIC18 mnemonics, the
// assembly-line splitter, operator classes of the expression parser and a
// few type helpers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

class TStructuredType;
class TVariable;

// ---- Names and files ----

// File name without folder and without everything from its first point:
// "C:\P\Lcd.Const.zeul" gives "Lcd".
std::string BareUnitName(std::string_view Path);
// File name without folder and without its last extension:
// "C:\P\Lcd.Const.zeul" gives "Lcd.Const".
std::string NameWithoutExtension(std::string_view Path);
// The unit object of a source: the file name's extension is replaced by
// ".qob" (".zeul" in any letter case, or whatever extension it has; added
// when it has none); folder names are never touched. The object lies beside
// the source, or in the per-user object cache when the source's folder
// cannot be written (an installed or read-only data root; see
// platform/ObjectCache.h). Every reader and writer of unit objects goes
// through this function or FindUnitObjectFile.
std::string UnitObjectPath(std::string_view SourcePath);
// The existing unit object ObjectName (a ".qob" file name) of Folder, where
// UnitObjectPath puts it or else beside the sources (an object without its
// source); "" when there is none. Letter case is ignored.
std::string FindUnitObjectFile(std::string_view Folder, std::string_view ObjectName);

// The files of a unit on a build's search path, as every part of a build
// (compiler, freshness judge, linker, build driver) resolves them. The
// unit's source is the first ".zeul" of its name on the path; its object is
// the one built from that source (UnitObjectPath), whatever objects of the
// name lie elsewhere on the path. Only a unit without a source on the path
// takes an object found on it (the first folder's, FindUnitObjectFile),
// and never one that a build left from a source that is no longer in its
// folder (ObjectSourceGone): such an object is named in GoneObject instead.
//
// Names of the language are the same in any letter case, so "Geom.zeul" and
// "geom.zeul" in one folder would be two files of one unit: which one a
// look-up took would depend on how the name was written. Such a unit is
// refused wherever a build meets it: Twins then holds every file of the
// unit's name in that folder (the sources, or, without a source, the
// objects whose source is not gone), and Source and Object stay empty.
struct TUnitFiles {
  std::string Source;      // "" when the path holds none
  std::string Object;      // the existing object the build uses; "" when none
  std::string GoneObject;  // an object skipped because its source is gone
  std::vector<std::string> Twins;  // two or more files of the unit's name, in letter case apart
};
class TStringList;
TUnitFiles ResolveUnitFiles(const TStringList &SearchPaths, std::string_view Unit);
// The regular files of Found's folder whose names equal Found's file name
// ignoring letter case, Found among them, in name order; empty when Found
// is the only one.
std::vector<std::string> UnitFileTwins(const std::string &Found);
// What a build says of a unit whose files are Twins (UnitFileTwins), Unit
// as its user wrote it: "Unit 'geom': Geom.zeul and geom.zeul in /p/
// differ only in letter case, ...".
std::string UnitTwinsText(std::string_view Unit, const std::vector<std::string> &Twins);
// The sources of the unit at Source (found along SearchPaths) that a later
// folder of SearchPaths holds and the build does not use, as found on the
// disk; empty when there is none.
std::vector<std::string> HiddenUnitSources(const TStringList &SearchPaths, const std::string &Source);
// True when the unit object at ObjectPath was built by a build from a
// source (its source date is a file's date, not "not judged by its
// source") and that source is no longer in the folder the object belongs
// to (for an object in the cache, the folder it mirrors).
bool ObjectSourceGone(const std::string &ObjectPath);

// The device family a unit object is built for, stored with the device
// name in its device record: 18 for the PIC18 devices ("P18" in the name),
// 24 for the 16-bit families (P24, P30, P33), 16 for the others.
int32_t DeviceFamilyCode(std::string_view Device);

// ---- Freshness of unit objects ----
// Path is a source path; its object is UnitObjectPath(Path). Files are found
// ignoring letter case. Source dates are FileAge (packed FAT date-time), the
// value the compiler stores in the object's SourceDate record.
//
// A packed date counts two seconds: an edit saved within the two seconds of
// the compiled text's date keeps the date. The SourceDate record therefore
// also describes the text that was compiled: Ints[2] its CRC-32, Ints[3] its
// length (clamped to 2^31-1) and Ints[4] kSourceContentStamp. Objects
// written before the record held them have 0 there and are judged by their
// date alone.
inline constexpr int32_t kSourceContentStamp = 1;
class TQOBStructure;
// Stores the compiled text's checksum and length in a SourceDate record.
void StampSourceContent(TQOBStructure &DateRecord, uint32_t Checksum, int64_t Length);
// Whether the existing source at SourcePath is not what the SourceDate
// record describes: its date differs, or the record describes the text and
// the file's length or checksum differs (a file that cannot be read
// differs).
bool SourceDiffers(const TQOBStructure &DateRecord, const std::string &SourcePath);

// True when the object is missing; when it is not whole (cut short,
// emptied, damaged at its end: ReadCheckTail) and its source is there to
// compile it again; or when it holds a real source date (above 9) and an
// existing source differs from it (SourceDiffers). An object without a
// date answers False.
bool UnitNeedsRecompile(const std::string &Path);
// True when the object is missing, cannot be loaded completely, holds no
// record, or starts with a SourceDate record that an existing source
// differs from (SourceDiffers).
bool UnitObjectStale(const std::string &Path);
// True when the object's header loads and holds a Uses record naming
// UnitName (ignoring case).
bool UnitUsesUnit(const std::string &Path, std::string_view UnitName);
// The clock text of the object's first ClockStamp record; "0" when there is
// none or the object is missing or damaged.
std::string ReadClockStamp(const std::string &ObjectPath);

// ---- Instruction numbers ----
// Instruction records of unit objects carry these numbers; 0 is unknown. The
// code generators, the HEX writers, the listing and the disassembler all
// read these tables.
//   Number    instruction number (row index + 1)
//   Mnemonic  upper-case mnemonic as written in assembly text

struct TOpcodeRow {
  int32_t Number;
  std::string_view Mnemonic;
};

// Mid-range core (14-bit instruction words), 35 instructions.
inline constexpr TOpcodeRow Pic16Opcodes[] = {
    {1, "ADDWF"},   {2, "ANDWF"},  {3, "CLRF"},   {4, "CLRW"},   {5, "COMF"},   {6, "DECF"},   {7, "DECFSZ"},
    {8, "INCF"},    {9, "INCFSZ"}, {10, "IORWF"}, {11, "MOVF"},  {12, "MOVWF"}, {13, "NOP"},   {14, "RLF"},
    {15, "RRF"},    {16, "SUBWF"}, {17, "SWAPF"}, {18, "XORWF"}, {19, "BCF"},   {20, "BSF"},   {21, "BTFSC"},
    {22, "BTFSS"},  {23, "ADDLW"}, {24, "ANDLW"}, {25, "CALL"},  {26, "CLRWDT"}, {27, "GOTO"}, {28, "IORLW"},
    {29, "MOVLW"},  {30, "RETFIE"}, {31, "RETLW"}, {32, "RETURN"}, {33, "SLEEP"}, {34, "SUBLW"}, {35, "XORLW"},
};

// PIC18 core, 76 numbers: byte-oriented file operations (1-31), bit
// operations (32-36), control operations (37-58), literal operations (59-68)
// and table reads and writes (69-76). RETLW is listed twice, 56 among the
// control operations and 66 among the literal ones; look-up by text gives 56.
inline constexpr TOpcodeRow Pic18Opcodes[] = {
    {1, "ADDWF"},    {2, "ADDWFC"},   {3, "ANDWF"},    {4, "CLRF"},     {5, "COMF"},     {6, "CPFSEQ"},
    {7, "CPFSGT"},   {8, "CPFSLT"},   {9, "DECF"},     {10, "DECFSZ"},  {11, "DCFSNZ"},  {12, "INCF"},
    {13, "INCFSZ"},  {14, "INFSNZ"},  {15, "IORWF"},   {16, "MOVF"},    {17, "MOVFF"},   {18, "MOVWF"},
    {19, "MULWF"},   {20, "NEGF"},    {21, "RLCF"},    {22, "RLNCF"},   {23, "RRCF"},    {24, "RRNCF"},
    {25, "SETF"},    {26, "SUBFWB"},  {27, "SUBWF"},   {28, "SUBWFB"},  {29, "SWAPF"},   {30, "TSTFSZ"},
    {31, "XORWF"},   {32, "BCF"},     {33, "BSF"},     {34, "BTFSC"},   {35, "BTFSS"},   {36, "BTG"},
    {37, "BC"},      {38, "BN"},      {39, "BNC"},     {40, "BNN"},     {41, "BNOV"},    {42, "BNZ"},
    {43, "BOV"},     {44, "BRA"},     {45, "BZ"},      {46, "CALL"},    {47, "CLRWDT"},  {48, "DAW"},
    {49, "GOTO"},    {50, "NOP"},     {51, "POP"},     {52, "PUSH"},    {53, "RCALL"},   {54, "RESET"},
    {55, "RETFIE"},  {56, "RETLW"},   {57, "RETURN"},  {58, "SLEEP"},   {59, "ADDLW"},   {60, "ANDLW"},
    {61, "IORLW"},   {62, "LFSR"},    {63, "MOVLB"},   {64, "MOVLW"},   {65, "MULLW"},   {66, "RETLW"},
    {67, "SUBLW"},   {68, "XORLW"},   {69, "TBLRD*"},  {70, "TBLRD*+"}, {71, "TBLRD*-"}, {72, "TBLRD+*"},
    {73, "TBLWT*"},  {74, "TBLWT*+"}, {75, "TBLWT*-"}, {76, "TBLWT+*"},
};

inline constexpr size_t Pic16OpcodeCount = std::size(Pic16Opcodes);
inline constexpr size_t Pic18OpcodeCount = std::size(Pic18Opcodes);

// The number of a mnemonic (ASCII letter case ignored); 0 when unknown.
int32_t Pic16OpcodeNumber(std::string_view Mnemonic);
int32_t Pic18OpcodeNumber(std::string_view Mnemonic);
// The mnemonic of a number; "" for 0 or a number beyond the table.
std::string_view Pic16OpcodeMnemonic(int32_t Number);
std::string_view Pic18OpcodeMnemonic(int32_t Number);

// ---- Assembly text ----

// Splits "mnemonic op1, op2, op3": the mnemonic runs to the first blank or
// tab, operands are separated by commas. An empty Line leaves every output
// as it was; otherwise all are emptied first. When the line ends within the
// operands they are trimmed; a line with a third comma stops there and its
// operands keep their blanks. Op4 is never filled.
void SplitAsmOperands(std::string_view Line, std::string &Mnemonic, std::string &Op1, std::string &Op2,
                      std::string &Op3, std::string &Op4);
// SplitAsmOperands without the fourth operand.
void SplitAsmLine(std::string_view Line, std::string &Mnemonic, std::string &Op1, std::string &Op2,
                  std::string &Op3);

// ---- Expression parsing (token texts in lower case, compared exactly) ----

bool IsRelationalOperator(std::string_view S);      // < <= = <> >= >
bool IsAdditiveOperator(std::string_view S);        // + - or xor
bool IsMultiplicativeOperator(std::string_view S);  // * / div mod and shl shr in
bool IsUnaryOperator(std::string_view S);           // + - not @
// The characters a string token stands for: the text between its quotes,
// each doubled quote inside read as one quote ('it''s' gives it's, '''' a
// single quote). A token without its closing quote (a string cut by the end
// of its line) gives the characters up to the line end.
std::string StringTokenValue(std::string_view TokenText);
// A text taken from a source file as a message shows it: each well-formed
// UTF-8 character as it is; each other byte as the character it stands for
// in Latin-1, written in UTF-8 ("caf\xE9" gives "café"); a control code
// (other than tab, LF and CR), and a Latin-1 code that shows nothing (0x80 to
// 0xA0, the soft hyphen 0xAD), as "#" and its decimal number ("#0").
std::string ReadableSourceText(std::string_view Text);
// A literal's text as part of a link name: letters and digits as they are,
// every other byte (blank, quote, "+", "_" itself...) as "_" and two
// hexadecimal digits, so that different texts give different names and the
// name holds nothing a listing, the linker or an offset ("+n") would read.
std::string LinkNameText(std::string_view Text);
// "record" 1, "bitfield" 0, anything else 2 (ignoring case).
int32_t TypeDeclKind(std::string_view Word);
// Value of a binary digit text after removing blanks: each "1" adds 2 to the
// power of its place counted from the right; other characters add nothing
// but take a place. 32-bit, wrapping.
int32_t BinaryTextValue(std::string_view Text);

// ---- Types ----

// Follows BaseType to the type without one (nil for nil).
TStructuredType *InnermostBaseType(TStructuredType *Type);
const TStructuredType *InnermostBaseType(const TStructuredType *Type);
// 0 for nil, 1 for a non-array, Count times the element's count for an array.
int32_t ElementCount(const TStructuredType *Type);
// ElementCount of the variable's type; 0 for nil.
int32_t VariableElementCount(const TVariable *Variable);
