/*
 * Supplies Pascal program fragments together with the values their variables must hold after the
 * compiled code has run. Each section keeps its declarations, starting values, routines and
 * statements as separate texts, followed by entries of variable name, size in bytes and value.
 * Those values are often the plain mathematical result, so only the low bytes given by the size
 * can match: 800 in a byte is 32. LanguageSectionGroups hands the sections out by pointer in named
 * groups, after the expected bytes of the one real result have been filled in. Variable names do
 * not repeat between the sections of a group.
 */
#include "E2eLanguageSections.h"

#include "compiler/unIntermObj.h"

// ---------------------------------------------------------------- integers

const TSection ByteArithmetic = {
    "byte and short arithmetic",
    14,
    "var\n  ia, ib, ic: byte;\n  isa: short;\n  vra1, vra2, vra3, vra4, vra5, vra6: byte;\n"
    "  vrs1, vrs2, vrs3: short;\n  cmp8: byte;\n",
    "  ia := 200; ib := 100; ic := 3;\n  isa := -5;\n",
    "",
    "  vra1 := ia + ib;\n  vra2 := ib - ia;\n  vra3 := ia shl 1;\n  vra4 := ia shr 3;\n"
    "  vra5 := ia shr ic;\n  vra6 := ib shl ic;\n"
    "  vrs1 := isa + 3;\n  vrs2 := isa shr 1;\n  vrs3 := isa - 100;\n"
    "  cmp8 := 0;\n"
    "  if ia > ib then cmp8 := cmp8 + 1;\n  if ia < ib then cmp8 := cmp8 + 2;\n"
    "  if isa < 0 then cmp8 := cmp8 + 4;\n  if isa >= -5 then cmp8 := cmp8 + 8;\n"
    "  if ia <> ib then cmp8 := cmp8 + 16;\n  if ic = 3 then cmp8 := cmp8 + 32;\n"
    "  if ia <= 199 then cmp8 := cmp8 + 64;\n",
    {{"vra1", 1, 44},
     {"vra2", 1, -100},
     {"vra3", 1, 144},
     {"vra4", 1, 25},
     {"vra5", 1, 25},
     {"vra6", 1, 800},
     {"vrs1", 1, -2},
     {"vrs2", 1, -3},  // arithmetic shift of a signed value
     {"vrs3", 1, -105},
     {"cmp8", 1, 1 + 4 + 8 + 16 + 32}},
};

// The operands are chosen to overflow 16 bits: 60000 + 6000 is 66000, which a word holds as 464,
// and 6000 shl 4 is 96000, held as 30464. iia + iwd mixes signs: the byte 200 must widen with
// zeros to give -800, as sign extension would give -1056. Each comparison adds its own bit to
// cmp16, so a wrong one can be told from the sum. Bit 4 must stay clear: compared as unsigned,
// -1000 would be 64536 and exceed 30000.
const TSection WordArithmetic = {
    "word and integer arithmetic",
    26,
    "var\n  iwa, iwb: word;\n  iia, iib: integer;\n  iwc, iwd: byte;\n"
    "  vrw1, vrw2, vrw3, vrw4: word;\n  vri1, vri2, vri3: integer;\n  cmp16: byte;\n",
    "  iwa := 60000; iwb := 6000;\n  iia := -1000; iib := 30000;\n  iwc := 3; iwd := 200;\n",
    "",
    "  vrw1 := iwa + iwb;\n  vrw2 := iwb - iwa;\n  vrw3 := iwb shl 4;\n  vrw4 := iwa shr iwc;\n"
    "  vri1 := iia - iib;\n  vri2 := iia shr 2;\n  vri3 := iia + iwd;\n"
    "  cmp16 := 0;\n"
    "  if iwa > iwb then cmp16 := cmp16 + 1;\n  if iia < iib then cmp16 := cmp16 + 2;\n"
    "  if iia > iib then cmp16 := cmp16 + 4;\n  if iwa = 60000 then cmp16 := cmp16 + 8;\n"
    "  if iia <= -1000 then cmp16 := cmp16 + 16;\n",
    {{"vrw1", 2, 66000},
     {"vrw2", 2, 6000 - 60000},
     {"vrw3", 2, 96000},
     {"vrw4", 2, 7500},
     {"vri1", 2, -31000},
     {"vri2", 2, -250},
     {"vri3", 2, -800},
     {"cmp16", 1, 1 + 2 + 8 + 16}},
};

// 3000000000 has its top bit set, so a signed comparison would find it below 5 and lose bit 1 of
// cmp32, and a signed shift would bring ones into vrd3 instead of giving 187500000. The longint
// shifts need the opposite: -100000 shr 3 must keep its sign and give -12500. 5 - 3000000000 wraps
// to 1294967301 in a dword. The LL suffix on the large values makes the C++ arithmetic 64 bits
// wide, so the table itself does not wrap.
const TSection DwordArithmetic = {
    "dword and longint arithmetic",
    42,
    "var\n  ida, idb: dword;\n  ila, ilb: longint;\n  idc: byte;\n"
    "  vrd1, vrd2, vrd3: dword;\n  vrl1, vrl2, vrl3: longint;\n  cmp32: byte;\n",
    "  ida := 3000000000; idb := 5;\n  ila := -100000; ilb := 70000;\n  idc := 3;\n",
    "",
    "  vrd1 := ida + idb;\n  vrd2 := idb - ida;\n  vrd3 := ida shr 4;\n"
    "  vrl1 := ila + ilb;\n  vrl2 := ila shl 4;\n  vrl3 := ila shr idc;\n"
    "  cmp32 := 0;\n"
    "  if ida > idb then cmp32 := cmp32 + 1;\n  if ila < ilb then cmp32 := cmp32 + 2;\n"
    "  if ila > ilb then cmp32 := cmp32 + 4;\n  if ida <> 3000000000 then cmp32 := cmp32 + 8;\n"
    "  if ila >= -100000 then cmp32 := cmp32 + 16;\n",
    {{"vrd1", 4, 3000000005LL},
     {"vrd2", 4, 5 - 3000000000LL},
     {"vrd3", 4, 187500000},
     {"vrl1", 4, -30000},
     {"vrl2", 4, -1600000},
     {"vrl3", 4, -12500},
     {"cmp32", 1, 1 + 2 + 16}},
};

// ---------------------------------------------------------------- routines

// Function results of every width travel back to the caller; results used
// across another call, exit, nested calls, functions in conditions.
const TSection FunctionResults = {
    "function results and parameters",
    36,
    "var\n  fb, fb2, fb3: byte;\n  fw, fw2: word;\n  fd: dword;\n  fl: longint;\n  fr: real;\n"
    "  fsh: short;\n  fi: integer;\n  fc1, fc2, fc3: byte;\n",
    "",
    "function GetByte: byte;\nbegin\n  GetByte := 42;\nend;\n\n"
    "function AddWord(a: word; b: byte): word;\nbegin\n  AddWord := a + b;\nend;\n\n"
    "function SubDword(a, b: dword): dword;\nbegin\n  SubDword := a - b;\nend;\n\n"
    "function Pred32(a: longint): longint;\nbegin\n  result := a - 1;\nend;\n\n"
    "function Half(a: byte): byte;\nbegin\n  Half := a shr 1;\nend;\n\n"
    "function Neg(a: short): short;\nbegin\n  Neg := 0 - a;\nend;\n\n"
    "function WideSum(a: integer; b: integer): integer;\nbegin\n  WideSum := a + b;\nend;\n\n"
    "function GetReal: real;\nbegin\n  GetReal := 1.5;\nend;\n\n"
    "function Clamp(a: byte): byte;\nbegin\n  Clamp := 100;\n  if a > 100 then exit;\n  Clamp := a;\nend;\n\n"
    "function Inner(a: byte): byte;\nbegin\n  Inner := a + 1;\nend;\n\n"
    "function Outer(a: byte): byte;\nbegin\n  Outer := Inner(a) + Inner(a + 10);\nend;\n\n"
    "function Classify(a: byte): byte;\nbegin\n  case a of\n    1, 2: Classify := 10;\n"
    "    3: Classify := 30\n  else\n    Classify := 99;\n  end;\nend;\n\n",
    "  fb := GetByte;\n  fw := AddWord(65000, 200);\n  fd := SubDword(10, 3);\n  fl := Pred32(-5);\n"
    "  fr := GetReal;\n  fsh := Neg(100);\n  fi := WideSum(-300, 100);\n"
    "  fb2 := GetByte + Half(GetByte);\n  fb3 := Clamp(200) + Clamp(7);\n  fw2 := Outer(5);\n"
    "  if GetByte = 42 then fw2 := fw2 + 1000;\n"
    "  fc1 := Classify(2);\n  fc2 := Classify(3);\n  fc3 := Classify(0);\n",
    {{"fb", 1, 42},
     {"fw", 2, 65200},
     {"fd", 4, 7},
     {"fl", 4, -6},
     {"fr", 4, 0},  // replaced by the Microchip image of 1.5 below
     {"fsh", 1, -100},
     {"fi", 2, -200},
     {"fb2", 1, 63},
     {"fb3", 1, 107},
     {"fw2", 2, 1022},
     {"fc1", 1, 10},
     {"fc2", 1, 30},
     {"fc3", 1, 99}},
};

// Loops of every kind, break and continue, a record at constant offsets.
const TSection ControlFlow = {
    "loops, break, continue, records",
    16,
    "type\n  TPoint = record\n    px: byte;\n    py: word;\n    pz: longint;\n  end;\n\n"
    "var\n  pt: TPoint;\n  lsum, lcnt, lk, lj, ldown, lwhile: byte;\n  lw: word;\n",
    "",
    "",
    "  pt.px := 7;\n  pt.py := 1234;\n  pt.pz := -2;\n"
    "  lsum := 0;\n  for lk := 1 to 10 do lsum := lsum + lk;\n"
    "  ldown := 0;\n  for lk := 5 downto 1 do ldown := ldown + lk;\n"
    "  lw := 0;\n  for lk := 0 to 255 do lw := lw + 1;\n"
    "  lwhile := 1;\n  while lwhile < 100 do lwhile := lwhile shl 1;\n"
    "  lcnt := 0;\n  lj := 0;\n  repeat\n    lj := lj + 1;\n    if lj = 3 then continue;\n"
    "    lcnt := lcnt + 1;\n    if lj = 7 then break;\n  until lj = 10;\n"
    "  for lk := 1 to 3 do\n  begin\n    lj := 0;\n    while true do\n    begin\n      lj := lj + 1;\n"
    "      if lj = 4 then break;\n    end;\n    lcnt := lcnt + lj;\n  end;\n",
    {{"pt", 7, 0x00FFFFFFFE04D207LL},  // px 7, py 1234, pz -2, low byte first
     {"lsum", 1, 55},
     {"ldown", 1, 15},
     {"lw", 2, 256},  // a byte loop to 255 ends without wrapping
     {"lwhile", 1, 128},
     {"lcnt", 1, 6 + 3 * 4},
     {"lj", 1, 4}},
};

// ---------------------------------------------------------------- bit level

const TSection BitwiseSmall = {
    "and, or, xor, not of bytes and words; bit access",
    24,
    "var\n  xa, xb: byte;\n  xwa, xwb: word;\n  ba1, ba2, ba3, ba4: byte;\n  bw1, bw2, bw3, bw4: word;\n"
    "  bits, bitres: byte;\n",
    "  xa := $C3; xb := $5A;\n  xwa := $F00F; xwb := $1234;\n  bits := 0;\n",
    "",
    "  ba1 := xa and xb;\n  ba2 := xa or xb;\n  ba3 := xa xor xb;\n  ba4 := not xa;\n"
    "  bw1 := xwa and xwb;\n  bw2 := xwa or xwb;\n  bw3 := xwa xor xwb;\n  bw4 := not xwa;\n"
    "  bits.3 := 1;\n  bits.6 := 1;\n  bits.3 := 0;\n  bitres := 0;\n"
    "  if bits.6 then bitres := bitres + 1;\n  if bits.3 then bitres := bitres + 2;\n"
    "  if xa.7 then bitres := bitres + 4;\n",
    {{"ba1", 1, 0x42},
     {"ba2", 1, 0xDB},
     {"ba3", 1, 0x99},
     {"ba4", 1, 0x3C},
     {"bw1", 2, 0x1004},
     {"bw2", 2, 0xF23F},
     {"bw3", 2, 0xE23B},
     {"bw4", 2, 0x0FF0},
     {"bits", 1, 0x40},
     {"bitres", 1, 1 + 4}},
};

// The mask $F0F0F0F0 works on the upper half of each byte, and the four bytes of $12345678 all
// differ, so a skipped or swapped byte shows in the first three results: the lowest byte gives $70
// for and, $F8 for or and $88 for xor. The result of not has four equal bytes and shows a skipped
// byte but not a swapped one.
const TSection BitwiseDword = {
    "and, or, xor, not of dwords",
    24,
    "var\n  xda, xdb: dword;\n  bd1, bd2, bd3, bd4: dword;\n",
    "  xda := $F0F0F0F0; xdb := $12345678;\n",
    "",
    "  bd1 := xda and xdb;\n  bd2 := xda or xdb;\n  bd3 := xda xor xdb;\n  bd4 := not xda;\n",
    {{"bd1", 4, 0x10305070}, {"bd2", 4, 0xF2F4F6F8LL}, {"bd3", 4, 0xE2C4A688LL}, {"bd4", 4, 0x0F0F0F0F}},
};

// ---------------------------------------------------------------- indirect

const TSection IndirectAccess = {
    "var parameters, arrays with variable indexes, strings",
    40,
    "var\n  sa, sb: byte;\n  sw: word;\n  arr: array[0..9] of byte;\n  warr: array[0..4] of word;\n"
    "  k, asum, strlen1, strc: byte;\n  wsum: word;\n  txt: string[12];\n",
    "  sa := 1; sb := 2;\n  sw := 1000;\n",
    "procedure Swap(var a, b: byte);\nvar\n  t: byte;\nbegin\n  t := a;\n  a := b;\n  b := t;\nend;\n\n"
    "procedure AddTo(var acc: word; v: byte);\nbegin\n  acc := acc + v;\nend;\n\n",
    "  Swap(sa, sb);\n  AddTo(sw, 234);\n"
    "  for k := 0 to 9 do arr[k] := k + k;\n  asum := 0;\n  for k := 0 to 9 do asum := asum + arr[k];\n"
    "  for k := 0 to 4 do warr[k] := 1000 + k;\n  wsum := 0;\n  for k := 0 to 4 do wsum := wsum + warr[k];\n"
    "  txt := 'HELLO';\n  strc := txt[1];\n  strlen1 := 0;\n"
    "  while txt[strlen1] <> 0 do strlen1 := strlen1 + 1;\n",
    {{"sa", 1, 2},
     {"sb", 1, 1},
     {"sw", 2, 1234},
     {"asum", 1, 90},
     {"wsum", 2, 5010},
     {"strc", 1, 'E'},
     {"strlen1", 1, 5}},
};

// Constant arrays live in code memory: RETLW tables on PIC16, table reads on
// PIC18.
const TSection RomConstants = {
    "constant arrays in code memory read with a variable index",
    6,
    "const\n  Squares: array[0..7] of byte = (0, 1, 4, 9, 16, 25, 36, 49);\n"
    "  Powers: array[0..3] of word = (1, 10, 100, 1000);\n"
    "var\n  rk, romsum: byte;\n  romw, romlast: word;\n",
    "",
    "",
    "  romsum := 0;\n  for rk := 0 to 7 do romsum := romsum + Squares[rk];\n"
    "  romw := 0;\n  for rk := 0 to 3 do romw := romw + Powers[rk];\n  romlast := Powers[rk];\n",
    {{"romsum", 1, 140}, {"romw", 2, 1111}, {"romlast", 2, 1000}},
};

// ---------------------------------------------------------------- library

const TSection MulDivSmall = {
    "*, div, mod of bytes, shorts, words, integers",
    28,
    "var\n  ma, mb: byte;\n  msa, msb: short;\n  mwa, mwb: word;\n  mia, mib: integer;\n"
    "  m8, d8, r8: byte;\n  ms8, ds8, rs8: short;\n  m16, d16, r16: word;\n  mi16, di16, ri16: integer;\n",
    "  ma := 13; mb := 7;\n  msa := -13; msb := 4;\n  mwa := 5000; mwb := 37;\n  mia := -5000; mib := 37;\n",
    "",
    "  m8 := ma * mb;\n  d8 := ma div mb;\n  r8 := ma mod mb;\n"
    "  ms8 := msa * msb;\n  ds8 := msa div msb;\n  rs8 := msa mod msb;\n"
    "  m16 := mwa * mwb;\n  d16 := mwa div mwb;\n  r16 := mwa mod mwb;\n"
    "  mi16 := mia * 3;\n  di16 := mia div mib;\n  ri16 := mia mod mib;\n",
    {{"m8", 1, 91},
     {"d8", 1, 1},
     {"r8", 1, 6},
     {"ms8", 1, -52},
     {"ds8", 1, -3},  // truncated towards zero
     {"rs8", 1, -1},  // the sign of the dividend
     {"m16", 2, 185000},
     {"d16", 2, 135},
     {"r16", 2, 5},
     {"mi16", 2, -15000},
     {"di16", 2, -135},
     {"ri16", 2, -5}},
};

// The dividends need more than 16 bits, so code that used just the low word would be noticed:
// 100000 would become 34464, and 34464 div 300 is 114 instead of 333. Signed division truncates
// towards zero and the remainder takes the sign of the dividend: -333 * 300 - 100 is -100000.
// Rounding down would give -334 and 200.
const TSection MulDivWide = {
    "*, div, mod of dwords and longints",
    40,
    "var\n  mda, mdb: dword;\n  mla, mlb: longint;\n  m32, d32, r32: dword;\n  ml32, dl32, rl32: longint;\n",
    "  mda := 100000; mdb := 300;\n  mla := -100000; mlb := 300;\n",
    "",
    "  m32 := mda * mdb;\n  d32 := mda div mdb;\n  r32 := mda mod mdb;\n"
    "  ml32 := mla * 7;\n  dl32 := mla div mlb;\n  rl32 := mla mod mlb;\n",
    {{"m32", 4, 30000000},
     {"d32", 4, 333},
     {"r32", 4, 100},
     {"ml32", 4, -700000},
     {"dl32", 4, -333},
     {"rl32", 4, -100}},
};

// Takes the section by value, so the constant table stays as it is and the caller gets a changed
// copy. The four image bytes are joined with byte 0 lowest, the same low-byte-first order the
// other expected values use. Each byte is widened to long long before its shift, so a set top bit
// in byte 3 cannot make the value negative.
TSection WithRealImage(TSection s) {
  // The number has to agree with the 1.5 that GetReal assigns in FunctionResults; changing one
  // without the other makes the expectation wrong. 1.5 is exact in binary, so no rounding enters
  // the image.
  const TMicrochipReal image = RealToMicrochip(1.5L);
  // The loop variable is a reference, so the new value lands in s and not in a copy of the entry.
  // Entries are found by name: if fr were renamed in the table alone, nothing would match here and
  // its expected value would stay 0.
  for (TExpect &e : s.Expect)
    if (std::string(e.Name) == "fr")
      e.Value = (long long)image.Bytes[0] | (long long)image.Bytes[1] << 8 | (long long)image.Bytes[2] << 16 |
                (long long)image.Bytes[3] << 24;
  return s;
}

// The groups hold pointers and not copies, so each section must outlive the returned vector; the
// file-level constants and the static below do. A new section has to be listed here to reach a
// caller.
std::vector<TSectionGroup> LanguageSectionGroups() {
  // Static, because its address leaves the function inside the result; an ordinary local would be
  // gone when the caller reads it. It is built once, on the first call, and later calls hand out
  // the same object.
  static const TSection results = WithRealImage(FunctionResults);
  // The second group points to results, the copy with the real image, and not to FunctionResults,
  // whose entry for fr still holds 0.
  return {
      {"IntegerArithmetic", {&ByteArithmetic, &WordArithmetic, &DwordArithmetic}},
      {"RoutinesAndControlFlow", {&results, &ControlFlow}},
      {"Bitwise", {&BitwiseSmall, &BitwiseDword}},
      {"IndirectAccess", {&IndirectAccess}},
      {"RomConstants", {&RomConstants}},
      {"MulDiv", {&MulDivSmall, &MulDivWide}},
  };
}
