// The in-circuit-debugger families (IcdFamily 0..7), their names, the group
// of the reply store that decodes their replies, and the programmer
// hardware each family's engine identifies before a session.
#pragma once
#include <cstdint>
#include <string>

constexpr int IcdFamilyCount = 8;
enum TIcdFamily : int32_t {
  Family16F = 0,
  Family18F = 1,
  Family24FJ = 2,
  Family24HJ = 3,
  Family33FJ = 4,
  Family30F = 5,
  Family30FSmps = 6,
  Family18FJ = 7,
};
// "16F", "18F", "24FJ", "24HJ", "33FJ", "30F", "30F-SMPS", "18FJ".
extern const char *const FamilyNames[IcdFamilyCount];
// The family index of a name of FamilyNames (ignoring case), -1 for none.
int FamilyIndex(const std::string &name);

// Reply groups: A = 16F and 18F, B = the five 16-bit families, C = 18FJ.
enum class TReplyGroup { A, B, C };
TReplyGroup ReplyGroupOf(int32_t family);

// The programmer hardware a family's engine checks for: the name its
// information block and identification must give, and the firmware
// revisions it accepts (both bounds included).
struct TFamilyProgrammer {
  const char *HardwareName;
  uint32_t MinRevision, MaxRevision;
};
// The row of a family; families outside 0..7 get the 16F row.
const TFamilyProgrammer &FamilyProgrammer(int32_t family);
