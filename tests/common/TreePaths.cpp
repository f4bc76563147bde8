/*
 * Serves path macros set at compile time as strings, each built once on its getter's first call,
 * so even another file's static initializer can use them.
 */
#include "TreePaths.h"

const std::string &TreeSourceDir() {
  static const std::string path = KOLVA_SOURCE_DIR;
  return path;
}

const std::string &TreeBinaryDir() {
  static const std::string path = KOLVA_BINARY_DIR;
  return path;
}

const std::string &TreeDataDir() {
  static const std::string path = KOLVA_DATA_DIR;
  return path;
}

const std::string &TreeTervanto() {
  static const std::string path = KOLVA_TERVANTO;
  return path;
}

const std::string &TreeBuildTool() {
  static const std::string path = KOLVA_BUILD_TOOL;
  return path;
}
