/*
 * Builds per-family lists of device records and serves look-ups in them. A zero-delay timer starts
 * the load, which takes each family from a binary cache or, failing that, from .DEV text files
 * whose lines are split into tokens and parsed into records. Imported records are written back as
 * a cache and as text dumps. CacheBytes and ParseCache are the two halves of one byte layout and
 * must change together. The loaded lists stay in FamilySlots, bounded by LoadedFamilies; selecting
 * a family copies its list, and CurrentDevice points into that copy.
 */
#include "Unit_DEV_Files.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"
#include "platform/UserFolders.h"
#include "unIcdFamilies.h"

namespace fs = std::filesystem;

// The cache paths are appended directly to the result of UserCacheHome, so that text must end with
// a delimiter. The device folder is passed on as given and may be empty.
TDevFilesFolders DefaultDevFilesFolders(const std::string &dataRoot, const std::string &deviceDbFolder) {
  const std::string cache = UserCacheHome() + "kolva/kolvaIDE/";
  return {cache + "Defs/", cache + "DefsList/", IncludeTrailingPathDelimiter(dataRoot) + "Defs/", deviceDbFolder};
}

// ------------------------------------------------------------------ values

namespace {

// A value of a .DEV line: "0X" becomes "$"; text that is no number gives 0.
uint32_t DevValue(std::string text) {
  for (size_t p; (p = text.find("0X")) != std::string::npos;) text.replace(p, 2, "$");
  const auto v = TryTextToInt64(text);
  // Values must fit 32 bits. Negative ones down to INT32_MIN wrap, so -1 becomes 0xFFFFFFFF; a
  // value outside the range gives 0.
  if (!v || *v > 0xFFFFFFFFLL || *v < INT32_MIN) return 0;
  return uint32_t(*v);
}

// A value of a REGION or NUMHWBP token: every "X" becomes "0", "$" in front.
uint32_t RegionValue(std::string text) {
  // "0X1FFF" turns into "001FFF" and is read as "$001FFF". The digits are hexadecimal with or
  // without a prefix, so "10" gives 16.
  std::replace(text.begin(), text.end(), 'X', '0');
  return DevValue("$" + text);
}

// Decimal counterpart for the keys whose value is a plain count; text that cannot be converted
// gives 0.
uint32_t DecimalValue(const std::string &text) { return uint32_t(TextToIntDef(text, 0)); }

// Splits at the first dash: "0X20-0X7F" gives Low 0x20 and High 0x7F. Without a dash the result is
// false and the range keeps its old value, which lets callers pass over other tokens. The order of
// the two ends is not checked.
bool Pair(const std::string &token, bool region, TRegRange &range) {
  const size_t dash = token.find('-');
  if (dash == std::string::npos) return false;
  const std::string lo = token.substr(0, dash), hi = token.substr(dash + 1);
  range.Low = region ? RegionValue(lo) : DevValue(lo);
  range.High = region ? RegionValue(hi) : DevValue(hi);
  return true;
}

std::string Hex(uint64_t v, int digits) { return IntToHex(v, digits); }

}  // namespace

// ------------------------------------------------------------- .DEV lines

void TForm_DEV_Files::SplitDevLine(const std::string &Line, TStringList &Tokens) {
  // "sfr (key=INDF addr=0x0) # note" ends as the tokens SFR, KEY=INDF and ADDR=0X0. A blank line
  // or a pure comment leaves the list empty.
  Tokens.Clear();
  std::string line = Line.substr(0, Line.find('#'));
  // Indentation has to be noted before Trim removes it.
  const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
  line = UpperCase(Trim(line));
  if (line.empty()) return;
  std::string kept;
  for (char c : line) {
    const bool ok = c == ' ' || c == '"' || c == '-' || c == '.' || c == '=' || (c >= '0' && c <= '9') ||
                    (c >= 'A' && c <= 'Z');
    // Characters outside the set vanish without leaving a gap, which strips parentheses from
    // around a token. Runs of blanks shrink to one.
    if (!ok) continue;
    if (c == ' ' && !kept.empty() && kept.back() == ' ') continue;
    kept += c;
  }
  std::vector<std::string> tokens;
  std::string token;
  bool quoted = false;
  for (char c : kept) {
    // A blank between quotes does not end the token. The quote characters stay part of the token's
    // text.
    if (c == '"') quoted = !quoted;
    if (c == ' ' && !quoted) {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
    } else {
      token += c;
    }
  }
  if (!token.empty()) tokens.push_back(token);
  // Just the first token is split at its "=", so that "NUMBANKS=4" gives the key NUMBANKS and the
  // value 4. Later tokens such as REGION=... stay whole, and ParseDevText matches them by prefix.
  if (!tokens.empty()) {
    const size_t eq = tokens[0].find('=');
    if (eq != std::string::npos) {
      const std::string after = tokens[0].substr(eq + 1);
      tokens[0].resize(eq);
      tokens.insert(tokens.begin() + 1, after);
    }
  }
  // The marker takes the key's place, and ParseDevText has no branch for "~". An indented line is
  // therefore never taken for a new entry, even if it starts with a keyword.
  if (continuation) tokens.insert(tokens.begin(), "~");
  for (const std::string &t : tokens) Tokens.Add(t);
}

void TForm_DEV_Files::ParseDevText(const std::string &text, TDEVchipData &Dev, std::vector<std::string> &warnings) {
  // The lists are emptied here, but the scalar fields are not. Dev should arrive freshly
  // constructed, because several branches store a value only while the field is still 0.
  Dev.MirrorRegs.clear();
  Dev.UnusedRegs = TRegRangeGroup{};
  Dev.SFRRegs.clear();
  bool groupsDropped = false, rangesDropped = false, unusedDropped = false;
  TStringList tokens;
  // Tokens can repeat within a line, for example two equal ranges, so the list is set to accept
  // them.
  tokens.Duplicates = TDuplicates::dupAccept;
  for (const std::string &line : SplitLines(text)) {
    SplitDevLine(line, tokens);
    if (tokens.Count() == 0) continue;
    const std::string key = tokens[0];
    const std::string second = tokens.Count() > 1 ? tokens[1] : "";
    // Passes the tokens after the key to fn; index 0 is the key itself.
    auto each = [&](auto &&fn) {
      for (int i = 1; i < tokens.Count(); ++i) fn(tokens[i]);
    };
    if (key == "DEVID") {
      each([&](const std::string &t) {
        // The first non-zero value wins. The cut after "IDMASK=" leaves the "0X" in place for
        // DevValue to recognise.
        if (t.rfind("IDMASK=0X", 0) == 0 && Dev.idMask == 0) Dev.idMask = DevValue(t.substr(7));
        if (t.rfind("ID=0X", 0) == 0 && Dev.idVal == 0) Dev.idVal = DevValue(t.substr(3));
      });
    } else if (key == "BREAKPOINTS") {
      each([&](const std::string &t) {
        // In this form the count is read as hexadecimal, whereas the separate NUMHWBP key below is
        // decimal. Whichever gives a non-zero value first is kept.
        if (t.rfind("NUMHWBP=", 0) == 0 && Dev.NumHWBP == 0) Dev.NumHWBP = int32_t(RegionValue(t.substr(8)));
      });
    } else if (key == "NUMHWBP") {
      if (Dev.NumHWBP == 0) Dev.NumHWBP = int32_t(DecimalValue(second));
    } else if (key == "NUMBANKS") {
      if (Dev.NumBanks == 0) Dev.NumBanks = int32_t(DecimalValue(second));
    } else if (key == "PGMMEM" || key == "CFGMEM" || key == "EEDATA" || key == "XYMEM") {
      // The four memory keys share one parser and differ just in the target field. A later REGION
      // token with a dash overwrites an earlier one.
      TRegRange &region = key == "PGMMEM" ? Dev.pgmmem : key == "CFGMEM" ? Dev.cfgmem : key == "EEDATA" ? Dev.eedata : Dev.XYmem;
      each([&](const std::string &t) {
        if (t.rfind("REGION=", 0) == 0) Pair(t.substr(7), true, region);
      });
    } else if (key == "UNUSEDBANKMASK") {
      // Replaces the default 0xFFFF; the cast keeps the low 16 bits.
      Dev.UnusedBankMask = uint16_t(DevValue(second));
    } else if (key == "ACCESSBANKSPLITOFFSET") {
      Dev.AccessBankSplitOffset = uint16_t(DevValue(second));
    } else if (key == "MIRRORREGS") {
      // The pairs are collected first because the first one becomes the group's Base and the rest
      // its Ranges: three pairs give a Base and a Count of 2. A line without pairs makes no group.
      std::vector<TRegRange> pairs;
      each([&](const std::string &t) {
        TRegRange r;
        if (Pair(t, false, r)) pairs.push_back(r);
      });
      if (pairs.empty()) continue;
      if (int(Dev.MirrorRegs.size()) >= MaxMirrorGroups) {
        // The drops are noted in flags and reported after the loop, so a device gets at most one
        // warning of each kind.
        groupsDropped = true;
        continue;
      }
      TRegRangeGroup group;
      group.Base = pairs[0];
      for (size_t i = 1; i < pairs.size(); ++i) {
        if (group.Count >= TRegRangeGroup::MaxRanges) {
          rangesDropped = true;
          break;
        }
        group.Ranges[size_t(group.Count++)] = pairs[i];
      }
      Dev.MirrorRegs.push_back(group);
    } else if (key == "UNUSEDREGS") {
      // Unlike mirror groups, all UNUSEDREGS lines of the file add to one shared group.
      each([&](const std::string &t) {
        TRegRange r;
        if (!Pair(t, false, r)) return;
        if (Dev.UnusedRegs.Count >= TRegRangeGroup::MaxRanges) {
          unusedDropped = true;
          return;
        }
        Dev.UnusedRegs.Ranges[size_t(Dev.UnusedRegs.Count++)] = r;
      });
    } else if (key == "SFR") {
      // A J among the flags drops the whole line. This takes a pass of its own because FLAGS may
      // stand after the ADDR token that would already have stored an entry.
      bool skip = false;
      each([&](const std::string &t) {
        if (t.rfind("FLAGS=", 0) == 0 && t.find('J', 6) != std::string::npos) skip = true;
      });
      if (skip) continue;
      // KEY text gathers here until an ADDR token closes the entry and empties it for the next. A
      // KEY without a following ADDR stores nothing.
      std::string pending;
      each([&](const std::string &t) {
        if (t.rfind("KEY=", 0) == 0) pending += t.substr(4);
        if (t.rfind("ADDR=", 0) == 0) {
          std::string value = t.substr(5);
          // The prefix has to go before "$" is added, otherwise DevValue would turn "$0X1F" into
          // "$$1F". An address without a prefix is hexadecimal too: "20" gives 0x20.
          if (value.rfind("0X", 0) == 0) value.erase(0, 2);
          Dev.SFRRegs.push_back({pending.substr(0, TSfrEntry::MaxName), DevValue("$" + value)});
          pending.clear();
        }
      });
    }
  }
  if (groupsDropped) warnings.push_back(Dev.Name + ": more than 128 mirror groups; the others were dropped");
  if (rangesDropped) warnings.push_back(Dev.Name + ": a mirror group of more than 128 ranges; the others were dropped");
  if (unusedDropped) warnings.push_back(Dev.Name + ": more than 128 unused ranges; the others were dropped");
}

// Checks the upper-case name up to its first dot against the letters a family may contain.
// Families 0 and 1 accept the same letters; the masks of ImportDevFiles tell them apart.
// PIC18F67J60 fails for family 1, whose list has no J, and passes for family 7, which demands one.
bool TForm_DEV_Files::IsFamilyDeviceName(int32_t Family, const std::string &Name) {
  const std::string stem = Name.substr(0, Name.find('.'));
  const char *allowed = nullptr;
  switch (Family) {
    case 0: case 1: allowed = "0123456789ACFIP"; break;
    case 2: allowed = "0123456789ABCFGIJP"; break;
    case 3: allowed = "0123456789CGHIJMP"; break;
    case 4: allowed = "0123456789CDFGIJMPS"; break;
    case 5: case 6: allowed = "0123456789CDFIPS"; break;
    case 7: allowed = "0123456789CFIJP"; break;
    default: return false;
  }
  if (stem.find_first_not_of(allowed) != std::string::npos) return false;
  // Families 5 and 6 share their mask and letters, so these three names decide: they belong to 6
  // and all others to 5, which keeps a device out of both lists.
  const bool smps = stem == "DSPIC30F1010" || stem == "DSPIC30F2020" || stem == "DSPIC30F2023";
  if (Family == 5) return !smps;
  if (Family == 6) return smps;
  if (Family == 7) return stem.find('J') != std::string::npos;
  return true;
}

// Shifts mask and value down by the mask's trailing zero bits. With mask 0xFFE0 and value 0x0C00
// the shift is 5, giving 0x7FF and 0x60: families 0, 1 and 7 combine them into 0x07FF0060, the
// others return 0x60.
uint32_t TForm_DEV_Files::DerivedId(int32_t Family, uint32_t idMask, uint32_t idVal) {
  // A zero mask would give a shift by 32, which is undefined for a 32-bit value.
  if (idMask == 0) return 0;
  const int s = std::countr_zero(idMask);
  if (Family == 0 || Family == 1 || Family == 7) return ((idMask >> s) << 16) | (((idMask & idVal) >> s) & 0xFFFF);
  return (idMask & idVal) >> s;
}

// ------------------------------------------------------------- cache file

namespace {

// First word of a cache; ParseCache refuses a file that starts with anything else.
constexpr uint32_t CacheMagic = 0x01000000;
// Base, 128 range slots and the count. Unused slots are written as well, so the size is fixed and
// a group count can be checked against the file before anything is read.
constexpr size_t GroupBytes = 8 + 128 * 8 + 4;  // 1036
// One length byte, 15 name bytes and a 4-byte address.
constexpr size_t SfrBytes = 20;

// Appends values low byte first whatever the host's byte order, so 0x01000000 is stored as 00 00
// 00 01.
struct TWriter {
  std::string Bytes;
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) Bytes += char(v >> (8 * i));
  }
  void U16(uint16_t v) {
    Bytes += char(v);
    Bytes += char(v >> 8);
  }
  // The stored length leaves out the closing zero: "abc" takes 4 + 3 + 1 = 8 bytes.
  void Str(const std::string &s) {
    U32(uint32_t(s.size()));
    Bytes += s;
    Bytes += '\0';
  }
  void Range(const TRegRange &r) {
    U32(r.Low);
    U32(r.High);
  }
  void Group(const TRegRangeGroup &g) {
    Range(g.Base);
    for (const TRegRange &r : g.Ranges) Range(r);
    U32(uint32_t(g.Count));
  }
};

// Reads what TWriter wrote. At must never pass the end of Bytes, since the remaining size is an
// unsigned subtraction that would wrap; that is why the bounds are checked before At moves. Bytes
// is a reference, so the string must outlive the reader.
struct TReader {
  const std::string &Bytes;
  size_t At = 0;
  std::string Why;
  bool Need(size_t n, const char *what) {
    if (Bytes.size() - At >= n) return true;
    // The first shortage is the one reported.
    if (Why.empty()) Why = std::string("the file ends inside ") + what;
    return false;
  }
  bool U32(uint32_t &v, const char *what) {
    if (!Need(4, what)) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(Bytes[At + size_t(i)])) << (8 * i);
    At += 4;
    return true;
  }
  bool I32(int32_t &v, const char *what) {
    uint32_t u;
    if (!U32(u, what)) return false;
    v = int32_t(u);
    return true;
  }
  bool U16(uint16_t &v, const char *what) {
    if (!Need(2, what)) return false;
    v = uint16_t(uint8_t(Bytes[At]) | uint8_t(Bytes[At + 1]) << 8);
    At += 2;
    return true;
  }
  bool Str(std::string &s, const char *what) {
    int32_t length;
    if (!I32(length, what)) return false;
    // The extra 1 is the closing zero. The sum is made in 64 bits so that the largest length
    // cannot overflow.
    if (length < 0 || uint64_t(length) + 1 > Bytes.size() - At) {
      Why = std::string("the length of ") + what + " runs past the file";
      return false;
    }
    s.assign(Bytes, At, size_t(length));
    At += size_t(length) + 1;
    return true;
  }
  bool Range(TRegRange &r, const char *what) { return U32(r.Low, what) && U32(r.High, what); }
  bool Group(TRegRangeGroup &g, const char *what) {
    // Tests the full 1036 bytes at once, so a short file fails before any part of the group is
    // filled.
    if (!Need(GroupBytes, what) || !Range(g.Base, what)) return false;
    for (TRegRange &r : g.Ranges)
      if (!Range(r, what)) return false;
    if (!I32(g.Count, what)) return false;
    // Later code uses Count as the bound for indexing Ranges, so it must lie within 0 to 128.
    if (g.Count < 0 || g.Count > TRegRangeGroup::MaxRanges) {
      Why = std::string(what) + " counts " + std::to_string(g.Count) + " ranges (at most 128)";
      return false;
    }
    return true;
  }
  // A count of items of `size` bytes each that must fit the rest of the file.
  bool Count(int32_t &n, size_t size, const char *what) {
    if (!I32(n, what)) return false;
    // Guards the resize that follows in ParseCache: a damaged count cannot ask for more items than
    // the remaining bytes could hold. 100 mirror groups, for example, need 103600 bytes.
    if (n < 0 || uint64_t(n) * size > Bytes.size() - At) {
      Why = std::string("the count of ") + what + " (" + std::to_string(n) + ") runs past the file";
      return false;
    }
    return true;
  }
};

}  // namespace

// An index outside the known families gives an empty name, which LoadFamilyCache takes as nothing
// to load.
std::string TForm_DEV_Files::CacheFileName(int32_t Family) {
  if (Family < 0 || Family >= IcdFamilyCount) return "";
  return std::string("PIC-") + FamilyNames[Family] + ".DEF";
}

// The order of the writes is the file format. A field added, removed or moved here needs the same
// change in ParseCache, and caches already on disk would no longer fit.
std::string TForm_DEV_Files::CacheBytes(const ADEVchipData &Devices) {
  TWriter w;
  w.U32(CacheMagic);
  w.U32(uint32_t(Devices.size()));
  for (const TDEVchipData &d : Devices) {
    w.Str(d.Family);
    w.Str(d.Name);
    // The derived id stands between mask and value here, unlike in the dump.
    for (uint32_t v : {d.idMask, d.id, d.idVal, uint32_t(d.NumHWBP), uint32_t(d.NumBanks)}) w.U32(v);
    for (const TRegRange &r : {d.pgmmem, d.cfgmem, d.eedata, d.XYmem}) w.Range(r);
    w.U16(d.UnusedBankMask);
    w.U16(d.AccessBankSplitOffset);
    w.U32(uint32_t(d.MirrorRegs.size()));
    for (const TRegRangeGroup &g : d.MirrorRegs) w.Group(g);
    w.Group(d.UnusedRegs);
    w.U32(uint32_t(d.SFRRegs.size()));
    for (const TSfrEntry &s : d.SFRRegs) {
      // Cutting to 15 characters keeps the padding length below from going negative and the entry
      // at its fixed 20 bytes.
      const std::string name = s.Name.substr(0, TSfrEntry::MaxName);
      w.Bytes += char(name.size());
      w.Bytes += name;
      w.Bytes.append(TSfrEntry::MaxName - name.size(), '\0');
      w.U32(s.Address);
    }
  }
  return w.Bytes;
}

bool TForm_DEV_Files::ParseCache(const std::string &bytes, ADEVchipData &Devices, std::string *why) {
  Devices.clear();
  TReader r{bytes, 0, {}};
  uint32_t magic = 0;
  int32_t n = 0;
  // Failures past this point leave through here, so a caller gets an empty list and not the
  // devices read before the error.
  auto fail = [&](const std::string &text) {
    Devices.clear();
    if (why) *why = text;
    return false;
  };
  if (!r.U32(magic, "the header")) return fail(r.Why);
  if (magic != CacheMagic) return fail("no cache file (wrong magic)");
  if (!r.I32(n, "the header")) return fail(r.Why);
  // An empty cache counts as invalid, which lets the loader go on to the next folder or to the
  // import.
  if (n <= 0) return fail("no devices");
  for (int32_t i = 0; i < n; ++i) {
    TDEVchipData d;
    uint32_t hwbp = 0, banks = 0;
    int32_t groups = 0, sfrs = 0;
    if (!r.Str(d.Family, "a family name") || !r.Str(d.Name, "a device name") || !r.U32(d.idMask, "a record") ||
        !r.U32(d.id, "a record") || !r.U32(d.idVal, "a record") || !r.U32(hwbp, "a record") ||
        !r.U32(banks, "a record") || !r.Range(d.pgmmem, "a record") || !r.Range(d.cfgmem, "a record") ||
        !r.Range(d.eedata, "a record") || !r.Range(d.XYmem, "a record") || !r.U16(d.UnusedBankMask, "a record") ||
        !r.U16(d.AccessBankSplitOffset, "a record") || !r.Count(groups, GroupBytes, "mirror groups"))
      return fail(r.Why);
    d.NumHWBP = int32_t(hwbp);
    d.NumBanks = int32_t(banks);
    d.MirrorRegs.resize(size_t(groups));
    for (TRegRangeGroup &g : d.MirrorRegs)
      if (!r.Group(g, "a mirror group")) return fail(r.Why);
    if (!r.Group(d.UnusedRegs, "the unused registers") || !r.Count(sfrs, SfrBytes, "SFR entries")) return fail(r.Why);
    d.SFRRegs.resize(size_t(sfrs));
    for (TSfrEntry &s : d.SFRRegs) {
      // Read without a check of its own: Count has already made sure that 20 bytes per entry
      // remain.
      const size_t length = uint8_t(bytes[r.At]);
      if (length > TSfrEntry::MaxName) return fail("an SFR name of " + std::to_string(length) + " characters");
      s.Name.assign(bytes, r.At + 1, length);
      // Moves past the whole name field, padding included, whatever the length byte says.
      r.At += 1 + TSfrEntry::MaxName;
      if (!r.U32(s.Address, "an SFR entry")) return fail(r.Why);
    }
    Devices.push_back(std::move(d));
  }
  return true;
}

// -------------------------------------------------------------------- dump

std::string TForm_DEV_Files::DumpText(const TDEVchipData &d) {
  // Lines are collected first and joined at the end, where they get their CR LF.
  const std::string sep(69, '=');
  std::vector<std::string> l;
  auto region = [&](const char *label, const TRegRange &r) {
    l.push_back(std::string(label) + "0x" + Hex(r.Low, 6) + " - 0x" + Hex(r.High, 6));
  };
  auto ranges = [&](const TRegRangeGroup &g) {
    l.push_back(" - Count   : " + IntToText(g.Count));
    region(" - Base    : ", g.Base);
    // Bounded by the array size as well as by Count, because a record handed in need not come from
    // the parsers that limit Count.
    for (int32_t i = 0; i < g.Count && i < TRegRangeGroup::MaxRanges; ++i) region("   - Range : ", g.Ranges[size_t(i)]);
  };
  l.push_back(sep);
  l.push_back("Family     : " + d.Family);
  l.push_back("Name       : " + d.Name);
  l.push_back("idMask     : 0x" + Hex(d.idMask, 8));
  l.push_back("idVal      : 0x" + Hex(d.idVal, 8));
  l.push_back("id         : 0x" + Hex(d.id, 8));
  l.push_back("NumHWBP    : " + IntToText(d.NumHWBP));
  l.push_back("NumBanks   : " + IntToText(d.NumBanks));
  l.push_back(sep);
  region("pgmmem     : ", d.pgmmem);
  region("cfgmem     : ", d.cfgmem);
  region("eedata     : ", d.eedata);
  region("XYmem      : ", d.XYmem);
  l.push_back(sep);
  l.push_back("UnusedBankMask        : 0x" + Hex(d.UnusedBankMask, 4));
  l.push_back("AccessBankSplitOffset : 0x" + Hex(d.AccessBankSplitOffset, 4));
  l.push_back(sep);
  l.push_back("MirrorRegs Count      : " + IntToText(int64_t(d.MirrorRegs.size())));
  for (const TRegRangeGroup &g : d.MirrorRegs) ranges(g);
  l.push_back(sep);
  l.push_back("UnusedRegs            : ");
  ranges(d.UnusedRegs);
  l.push_back(sep);
  l.push_back("SFRRegs Count         : " + IntToText(int64_t(d.SFRRegs.size())));
  for (const TSfrEntry &s : d.SFRRegs) l.push_back(" - Name    : [0x" + Hex(s.Address, 6) + "]  " + s.Name);
  l.push_back(sep);
  l.push_back("");
  std::string text;
  for (const std::string &line : l) text += line + "\r\n";
  return text;
}

// ------------------------------------------------------------------- form

TForm_DEV_Files::TForm_DEV_Files(TClock &clock, TPresenter &presenter, TDevFilesFolders folders)
    : Folders(std::move(folders)), FClock(clock), FPresenter(presenter) {
  // The load runs from the clock and not inside the constructor. The timer number is cleared
  // first, so the destructor cancels nothing but a timer that is still pending.
  FLoadTimer = FClock.After(0, [this] {
    FLoadTimer = 0;
    WMLoadDefinitions();
  });
}

// The timer's callback holds this object's address and must not fire after it is gone.
TForm_DEV_Files::~TForm_DEV_Files() {
  if (FLoadTimer) FClock.Cancel(FLoadTimer);
}

void TForm_DEV_Files::Trace(const std::string &line) {
  if (OnTrace) OnTrace(line);
}

// Keeps the text in Warnings and traces it. ParseDevText appends to the same list directly,
// without a trace line.
void TForm_DEV_Files::Warn(const std::string &text) {
  Warnings.push_back(text);
  Trace("warning: " + text);
}

void TForm_DEV_Files::SetGauge(int32_t position, int32_t max) {
  ProgressPosition = position;
  // A maximum of 0, as when an import finds no matching file, becomes 100 so that the gauge keeps
  // a usable range.
  ProgressMax = max > 0 ? max : 100;
  if (OnProgress) OnProgress();
}

void TForm_DEV_Files::WMLoadDefinitions() {
  // Blocks a second call while the load waits on and pumps the clock. The flag stays set after
  // success; after a failure it is reset before the message, so the load can be tried again.
  if (Loading) return;
  Loading = true;
  if (!LoadAllFamilies()) {
    Loading = false;
    FPresenter.MessageDlg("Can't load Microchip Definition files!", TMsgKind::Error, mbOK, "Error");
  }
}

bool TForm_DEV_Files::LoadAllFamilies() {
  // LoadedFamilies is the index of the last family with devices plus one, not a count of them. If
  // families 0, 1 and 7 load, it is 8 and the empty slots between are simply searched without a
  // match. After a failed load it is 0, so a new call starts over.
  if (LoadedFamilies != 0) return LoadedFamilies > 0;
  Visible = true;
  if (OnShowForm) OnShowForm();
  FClock.Wait(Seconds(0.25));
  ClearAllFamilies();
  SetGauge(0, 100);
  int32_t last = 0;
  for (int32_t i = 0; i < IcdFamilyCount; ++i) {
    // Importing is the fallback for a family without a usable cache.
    int32_t n = LoadFamilyCache(i, FamilySlots[size_t(i)]);
    if (n == 0) n = ImportDevFiles(i, FamilySlots[size_t(i)]);
    Trace(std::string("family ") + FamilyNames[i] + ": " + std::to_string(n) + " devices");
    // A family without devices is skipped; the later ones still load.
    if (n > 0) last = i + 1;
  }
  // Set after the loop, so SelectFamily and FindDevice find nothing while the slots are being
  // filled.
  LoadedFamilies = last;
  SetGauge(0, 100);
  FClock.Wait(Seconds(0.25));
  Visible = false;
  if (OnCloseForm) OnCloseForm();
  return LoadedFamilies > 0;
}

int32_t TForm_DEV_Files::LoadFamilyCache(int32_t Family, ADEVchipData &Devices) {
  Devices.clear();
  const std::string name = CacheFileName(Family);
  if (name.empty()) return 0;
  Label_Family = std::string("Device Family: ") + FamilyNames[Family];
  // The user's cache wins over the one in the data folder. A missing or unreadable file is passed
  // over quietly, an invalid one with a warning, and in both cases the next folder is tried.
  for (const std::string &folder : {Folders.CacheDefs, Folders.DataDefs}) {
    if (folder.empty()) continue;
    const std::string path = ResolveCaseInsensitive(IncludeTrailingPathDelimiter(folder) + name);
    std::string bytes, why;
    if (path.empty() || !ReadWholeFile(path, bytes)) continue;
    if (!ParseCache(bytes, Devices, &why)) {
      Warn(path + " is no valid cache (" + why + ")");
      continue;
    }
    const int32_t n = int32_t(Devices.size());
    // The records are already parsed here; the loop just moves the gauge and lets the clock run.
    for (int32_t i = 0; i < n; ++i) {
      SetGauge(i, n);
      FClock.Pump();
    }
    SetGauge(0, 100);
    Label_Family = "Device Family:";
    Trace("read " + path);
    return n;
  }
  return 0;
}

int32_t TForm_DEV_Files::ImportDevFiles(int32_t Family, ADEVchipData &Devices) {
  Devices.clear();
  const std::string folder = Folders.DeviceDbFolder;
  // With an error code, a failed folder test gives a result instead of an exception.
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return 0;
  Label_Family = std::string("Device Family: ") + (Family >= 0 && Family < IcdFamilyCount ? FamilyNames[Family] : "?");
  // Indexed by family, with 18F and 30F each used twice; IsFamilyDeviceName separates the families
  // that share a mask.
  static constexpr const char *Masks[IcdFamilyCount] = {"16F", "18F", "24FJ", "24HJ", "33FJ", "30F", "30F", "18F"};
  if (Family < 0 || Family >= IcdFamilyCount) return 0;
  // Upper-case name -> the file, sorted, without duplicates.
  std::map<std::string, fs::path> files;
  for (const auto &e : fs::directory_iterator(folder, ec)) {
    if (!e.is_regular_file(ec)) continue;
    const std::string upper = UpperCase(e.path().filename().string());
    // The length test comes first because a shorter name would make the offset of the comparison
    // wrap.
    if (upper.size() < 4 || upper.compare(upper.size() - 4, 4, ".DEV") != 0) continue;
    if (upper.substr(0, upper.size() - 4).find(Masks[Family]) == std::string::npos) continue;
    // When two names differ in case alone, emplace keeps the file met first.
    if (IsFamilyDeviceName(Family, upper)) files.emplace(upper, e.path());
  }
  const int32_t count = int32_t(files.size());
  SetGauge(0, count);
  int32_t index = 0;
  for (const auto &[upper, path] : files) {
    std::string text;
    // Counted before the read, so the gauge position still matches the file after one that could
    // not be read.
    ++index;
    if (!ReadWholeFile(path.string(), text)) {
      Warn(path.string() + " could not be read");
      continue;
    }
    TDEVchipData dev;
    dev.Family = FamilyNames[Family];
    dev.Name = upper.substr(0, upper.find('.'));
    ParseDevText(text, dev, Warnings);
    // The id is derived before the dump is written, so the dump shows it.
    dev.id = DerivedId(Family, dev.idMask, dev.idVal);
    // dev is moved from here on, which is why the dump takes the stored record.
    Devices.push_back(std::move(dev));
    SetGauge(index, count);
    FClock.Pump();
    DumpDevice(Devices.back());
    FClock.Pump();
  }
  SetGauge(0, 100);
  Label_Family = "Device Family:";
  // A cache that cannot be written costs just a warning; the imported devices are still returned.
  if (!Devices.empty() && !SaveFamilyCache(Devices)) Warn("the cache of the family " + std::string(FamilyNames[Family]) + " could not be written");
  Trace("imported " + std::to_string(Devices.size()) + " devices of " + FamilyNames[Family] + " from " + folder);
  return int32_t(Devices.size());
}

bool TForm_DEV_Files::SaveFamilyCache(const ADEVchipData &Devices) {
  // The file name is taken from the first record, so an empty list has none.
  if (Devices.empty() || Folders.CacheDefs.empty()) return false;
  std::error_code ec;
  fs::create_directories(Folders.CacheDefs, ec);
  // Must give the same name as CacheFileName, or the next start would not find the cache.
  const std::string path = IncludeTrailingPathDelimiter(Folders.CacheDefs) + "PIC-" + Devices[0].Family + ".DEF";
  return WriteFileSafely(path, CacheBytes(Devices), nullptr, TFileSync::Replace);
}

void TForm_DEV_Files::DumpDevice(const TDEVchipData &Dev) {
  // An empty folder turns the dumps off.
  if (Folders.CacheDefsList.empty()) return;
  std::error_code ec;
  fs::create_directories(Folders.CacheDefsList, ec);
  const std::string path = IncludeTrailingPathDelimiter(Folders.CacheDefsList) + Dev.Name + ".TXT";
  if (!WriteFileSafely(path, DumpText(Dev), nullptr, TFileSync::Replace)) Warn(path + " could not be written");
}

// CurrentFamilyDevices keeps its content, but the index of -1 makes CurrentDevice return nullptr.
void TForm_DEV_Files::ClearAllFamilies() {
  LoadedFamilies = 0;
  CurrentDeviceIndex = -1;
  for (ADEVchipData &slot : FamilySlots) ClearDeviceArray(slot);
}

// Resets the records to their defaults and keeps their number.
void TForm_DEV_Files::ClearDeviceArray(ADEVchipData &Devices) {
  for (TDEVchipData &d : Devices) d = TDEVchipData{};
}

void TForm_DEV_Files::CopyDeviceArray(const ADEVchipData &Source, ADEVchipData &Dest) { Dest = Source; }

// Replaces the current list with a copy, which ends the validity of pointers obtained from
// CurrentDevice. CurrentDeviceIndex is left as it is; FindDevice is what sets it.
bool TForm_DEV_Files::SelectFamily(int32_t Index) {
  if (Index < 0 || Index >= LoadedFamilies || Index >= SlotCount) return false;
  CopyDeviceArray(FamilySlots[size_t(Index)], CurrentFamilyDevices);
  return true;
}

// Returns the family index of the first match and makes that family and device current. Without a
// match it returns -1 and leaves nothing selected.
int32_t TForm_DEV_Files::FindDevice(const std::string &Name) {
  CurrentFamilyDevices.clear();
  CurrentDeviceIndex = -1;
  for (int32_t n = 0; n < LoadedFamilies && n < SlotCount; ++n) {
    const ADEVchipData &slot = FamilySlots[size_t(n)];
    for (size_t i = 0; i < slot.size(); ++i) {
      const std::string &stored = slot[i].Name;
      // Stored names lose a leading "DS" before the comparison: DSPIC30F1010 is found as
      // "PIC30F1010", not under its full name. The comparison is case-sensitive.
      const std::string bare = stored.rfind("DS", 0) == 0 ? stored.substr(2) : stored;
      if (bare == Name) {
        CurrentDeviceIndex = int32_t(i);
        SelectFamily(n);
        return n;
      }
    }
  }
  return -1;
}

const TDEVchipData *TForm_DEV_Files::CurrentDevice() const {
  // The upper bound matters because the index and the list can be changed separately.
  if (CurrentDeviceIndex < 0 || size_t(CurrentDeviceIndex) >= CurrentFamilyDevices.size()) return nullptr;
  return &CurrentFamilyDevices[size_t(CurrentDeviceIndex)];
}
