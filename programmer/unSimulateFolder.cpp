/*
 * Builds the path of a chip's state file, reading the stored settings again on each call, so that
 * a changed folder counts from the next call on.
 */
#include "unSimulateFolder.h"

#include <filesystem>

#include "platform/UserFolders.h"
#include "unTervanto.h"

std::string DefaultSimulateDir() {
  return (std::filesystem::path(UserDataHome()) / "kolva" / "TERVANTO" / "chips").string();
}

std::string SimulatedChipFile(const std::string &deviceName, const std::string &registryFile) {
  const TTervantoSettings s = LoadTervantoSettings(registryFile);
  const std::string dir = s.SimulateDir.empty() ? DefaultSimulateDir() : s.SimulateDir;
  return (std::filesystem::path(dir) / (deviceName + ".hex")).string();
}
