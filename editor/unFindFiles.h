// The walk behind the folder-scan component TFindFiles: which files a list
// of extension masks lets through, and the depth-first walk of a folder tree
// that reports them (and optionally every line holding a text). Plain C++:
// the component runs a walk on its worker thread and hands each report to
// the main thread (editor/ui/FindFiles.h).
//
// Masks: FileTypes is a comma-separated list such as "*.zeul" or
// "*.zeul, *.qdx". A file passes when "*" followed by its lower-case
// extension (with the dot) equals a mask, so a mask only works as "*" and a
// dotted extension; '' and "*.*" let every file pass.
//
// Walk order: the entries of a folder in name order ignoring case (the order
// of the file systems the projects come from); a folder is walked as soon as
// it is met. Entries whose names start with "." (hidden) are skipped, so are
// files the user may not read and links that lead nowhere. A folder reached
// a second time (through a link) is not walked again, so link loops end.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// FileTypes as a walk takes them: trimmed, lower case and followed by one
// blank; '' and "*.*" become "*".
std::string NormaliseFileTypes(const std::string &fileTypes);
// The masks of FileTypes (normalised first); empty when every file passes.
std::vector<std::string> FileMasks(const std::string &fileTypes);
// Whether a file name (with or without folder) passes the masks.
bool FilePassesMasks(const std::string &fileName, const std::vector<std::string> &masks);

// Where a text was found: column of its first occurrence and line, from 1.
struct TTextPosition {
  int32_t X = 0;
  int32_t Y = 0;
};

class TFolderWalk {
public:
  std::string FileTypes;
  std::string Folder;
  std::string TextToFind;  // '' = report files only
  // Each passing file, full path.
  std::function<void(const std::string &fileName)> OnFile;
  // Each line of a reported file that holds TextToFind (ignoring case).
  std::function<void(TTextPosition pos, const std::string &lineText, const std::string &fileName)> OnText;
  // Set by another thread to end the walk early.
  const std::atomic<bool> *Stop = nullptr;

  void Run();

private:
  bool Stopped() const { return Stop && Stop->load(); }
  void Walk(const std::string &folder);
  void SearchText(const std::string &fileName);

  std::vector<std::string> FMasks;
  std::set<std::pair<uint64_t, uint64_t>> FVisited;  // device, inode of walked folders
};
