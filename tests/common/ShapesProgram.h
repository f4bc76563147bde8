// A program of two units for the debugger's tests and journeys: the unit
// "shapes" declares a record type, an array type and routines with var
// parameters of them (and of a real and a string); the program "main" has
// variables of those types and calls each routine. Line numbers of both
// units are named below.
#pragma once
#include <cstdint>
#include <string>

inline const char *const ShapesUnit = R"(unit shapes;

type
  TPt = record
    px: byte;
    py: word;
    pr: real;
  end;

type
  TArr = array[4] of word;

procedure Scale(var p: TPt; k: byte);
begin
  p.px := p.px * k;
  p.py := p.py * k;
  p.pr := p.pr * k;
end;

procedure FillArr(var a: TArr; start: word);
var i: byte;
begin
  for i := 0 to 3 do
    a[i] := start + i;
end;

procedure Half(var r: real);
begin
  r := r / 2;
end;

procedure Name(var s: string[6]);
begin
  s := 'kolva';
end;

function Seven: byte;
begin
  result := 7;
end;

end.
)";
// Lines of shapes.zeul.
inline constexpr int ScaleEnd = 18, FillArrEnd = 25, HalfLine = 29, HalfEnd = 30, NameEnd = 35;

inline const char *const MainUnit = R"(program main;
uses shapes;

type
  TLocal = record
    lx: byte;
    ly: word;
  end;

var
  pt: TPt;
  arr: TArr;
  loc: TLocal;
  fr: real;
  nm: string[6];
  cnt: byte;

begin
  loc.lx := 3;
  loc.ly := 500;
  pt.px := 2;
  pt.py := 300;
  pt.pr := 1.5;
  fr := 10.0;
  Scale(pt, 3);
  FillArr(arr, 1000);
  Half(fr);
  Name(nm);
  cnt := Seven;
  cnt := cnt + 1;
  Half(fr);
end.
)";
// Lines of main.zeul.
inline constexpr int SevenLine = 29, AfterSeven = 30, LastHalf = 31;

// PIC floats of the values fr takes.
inline constexpr uint32_t Ten = 0x82200000, Five = 0x81200000, TwoAndAHalf = 0x80200000;

// The ".zuv" of the program and its unit for Device ("P16F877A"), built
// for the in-circuit debugger when Icd.
inline std::string ShapesProject(const std::string &Device, bool Icd) {
  const char *const flags = Icd ? "Build=1\r\nSimDebug=1" : "Build=0\r\nSimDebug=0";
  return "[DeviceName]\r\nValue=" + Device + "\r\n\r\n[DeviceClock]\r\nValue=8\r\n\r\n[MainUnit]\r\nValue=main.zeul\r\n\r\n" +
         "[BuildSimDebug]\r\n" + flags + "\r\n\r\n[ProjectFiles]\r\nCount=2\r\nValue0=main.zeul\r\nValue1=shapes.zeul\r\n";
}
