// The data root of the build tree a program was built in, for a program
// run from that tree (DataRoot() in PathUtils.h falls back to it). A
// library of its own: it is the one object of the platform layer that
// holds a path of the tree.
#pragma once

const char *BuildDataDir();
