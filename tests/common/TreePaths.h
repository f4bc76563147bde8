// The paths of the build tree a test program belongs to, for the suites
// that take them when they are linked instead of as compile definitions
// (kolva_test_suite(... PATHS_AT_LINK)): a copy of the tree under another
// path (scripts/test-odd-path.sh) links the very objects of this tree's
// test program with its own paths, compiling only TreePaths.cpp.
#pragma once
#include <string>

// The sources' folder, the build tree, the read-only data root.
const std::string &TreeSourceDir();
const std::string &TreeBinaryDir();
const std::string &TreeDataDir();
// The programs of the tree: TERVANTO and kolva-build.
const std::string &TreeTervanto();
const std::string &TreeBuildTool();
