/*
 * Maps a family number to its name, reply group and programmer row; names and rows sit in tables
 * indexed by that number, so their order must follow TIcdFamily.
 */
#include "unIcdFamilies.h"

#include "platform/StrUtils.h"

const char *const FamilyNames[IcdFamilyCount] = {"16F", "18F", "24FJ", "24HJ", "33FJ", "30F", "30F-SMPS", "18FJ"};

int FamilyIndex(const std::string &name) {
  for (int i = 0; i < IcdFamilyCount; ++i)
    if (SameText(name, FamilyNames[i])) return i;
  return -1;
}

TReplyGroup ReplyGroupOf(int32_t family) {
  // Relies on the 16-bit families being numbered consecutively, 2 to 6; an unknown number such as
  // -1 falls through to group A.
  if (family >= Family24FJ && family <= Family30FSmps) return TReplyGroup::B;
  if (family == Family18FJ) return TReplyGroup::C;
  return TReplyGroup::A;
}

namespace {

// family: hardware name, lowest and highest firmware revision accepted.
constexpr TFamilyProgrammer Programmers[IcdFamilyCount] = {
    {"TERVANTO prog", 0x0706070F, 0x07FFFFFF},    // 16F
    {"TERVANTO prog", 0x0706070F, 0x07FFFFFF},    // 18F
    {"Plovena prog", 0x01060914, 0x01FFFFFF},     // 24FJ
    {"Plovena prog", 0x01060914, 0x01FFFFFF},     // 24HJ
    {"Plovena prog", 0x01060914, 0x01FFFFFF},     // 33FJ
    {"dsTERVANTO prog", 0x03060C01, 0xFFFFFFFF},  // 30F
    {"dsTERVANTO prog", 0x03060C01, 0xFFFFFFFF},  // 30F-SMPS
    {"Quirendo prog", 0x0107090F, 0x07FFFFFF},    // 18FJ
};

}  // namespace

const TFamilyProgrammer &FamilyProgrammer(int32_t family) {
  // The range check keeps FamilyIndex's -1 from indexing outside the table: -1 or 8 gives row 0.
  return Programmers[family >= 0 && family < IcdFamilyCount ? family : 0];
}
