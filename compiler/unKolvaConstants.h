// The numbered message tables of the compiler and the linker.
// Compiler errors and hints are numbered from 1 (entry n-1); linker messages
// by their index, which is also their number. Each text holds up to two "%s".
#pragma once
#include <array>
#include <string>

#include "platform/StrUtils.h"

extern const std::array<const char *, 63> CompilerErrorTexts;
extern const std::array<const char *, 20> CompilerHintTexts;
extern const std::array<const char *, 9> LinkerMessageTexts;

// Formatted texts; surplus arguments are ignored, missing ones are empty, and
// a number outside the table gives "Unknown message <n>" rather than a fault.
std::string CompilerErrorText(int number, const std::string &arg1 = {}, const std::string &arg2 = {});
std::string CompilerHintText(int number, const std::string &arg1 = {}, const std::string &arg2 = {});
std::string LinkerMessageText(int index, const std::string &arg1 = {}, const std::string &arg2 = {});
