/*
 * Walks a folder tree depth first and reports files and matching lines through callbacks on the
 * calling thread. Run prepares the masks, empties the set of visited folders and starts Walk,
 * which calls itself for subfolders. A file that passes goes to OnFile first and then, if a text
 * is wanted, to SearchText, which calls OnText for each matching line. The stop flag is polled
 * between entries and between blocks read.
 */
#include "unFindFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

std::string NormaliseFileTypes(const std::string &fileTypes) {
  const std::string trimmed = Trim(fileTypes);
  if (trimmed.empty() || trimmed == "*.*") return "*";
  return LowerCase(trimmed) + " ";
}

std::vector<std::string> FileMasks(const std::string &fileTypes) {
  // Normalised twice, as the component and then its worker do: "*" becomes
  // "* " on the second pass, and the single mask "*" means every file.
  const std::string types = NormaliseFileTypes(NormaliseFileTypes(fileTypes));
  std::vector<std::string> masks;
  std::string mask;
  // The last character is left out because it is the blank that normalising added: "*.Zeul, *.qdx"
  // gives the masks "*.zeul" and "*.qdx".
  for (size_t i = 0; i + 1 < types.size(); ++i) {
    if (types[i] == ',') {
      masks.push_back(TrimLeft(mask));
      mask.clear();
    } else {
      mask += types[i];
    }
  }
  masks.push_back(TrimLeft(mask));
  if (masks.size() == 1 && masks[0] == "*") masks.clear();
  return masks;
}

bool FilePassesMasks(const std::string &fileName, const std::vector<std::string> &masks) {
  if (masks.empty()) return true;
  // The masks are already lower case, so only the name is converted here: "Main.ZEUL" is looked up
  // as "*.zeul".
  const std::string key = "*" + LowerCase(ExtractFileExt(ExtractFileName(fileName)));
  return std::find(masks.begin(), masks.end(), key) != masks.end();
}

void TFolderWalk::Run() {
  FMasks = FileMasks(FileTypes);
  FVisited.clear();
  Walk(IncludeTrailingPathDelimiter(Folder));
}

void TFolderWalk::Walk(const std::string &folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  // The folder is entered in the set before its entries are walked; a link back to it from below
  // then finds it there and the recursion ends.
  if (!FVisited.insert({uint64_t(st.st_dev), uint64_t(st.st_ino)}).second) return;

  // Names are collected first so that they can be sorted, and so that no directory stays open
  // during the recursion. An error while listing keeps the names read so far.
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.empty() && name[0] != '.') names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
    const int c = CompareText(a, b);
    // Names that differ only in case are ordered by their bytes, which keeps the order the same on
    // every run.
    return c != 0 ? c < 0 : a < b;
  });

  for (const std::string &name : names) {
    if (Stopped()) return;
    const std::string path = folder + name;
    if (::stat(path.c_str(), &st) != 0) continue;  // a link to nothing
    if (S_ISDIR(st.st_mode)) {
      Walk(IncludeTrailingPathDelimiter(path));
      continue;
    }
    if (!S_ISREG(st.st_mode) || ::access(path.c_str(), R_OK) != 0) continue;
    if (!FilePassesMasks(name, FMasks)) continue;
    if (OnFile) OnFile(path);
    if (!TextToFind.empty() && !Stopped()) SearchText(path);
  }
}

void TFolderWalk::SearchText(const std::string &fileName) {
  std::FILE *f = std::fopen(fileName.c_str(), "rb");
  if (!f) return;
  const std::string wanted = LowerCase(TextToFind);
  std::string line;
  int32_t lineNo = 0;
  // Kept across blocks, so a CR at the end of one block and the LF at the start of the next still
  // count as one line end.
  bool lastWasCR = false;
  auto endLine = [&] {
    ++lineNo;
    const size_t at = LowerCase(line).find(wanted);
    // The offset found counts from 0 and the column from 1: "abc" in "xabc" is reported at column
    // 2.
    if (at != std::string::npos && OnText) OnText({int32_t(at) + 1, lineNo}, line, fileName);
    line.clear();
  };
  char buffer[65536];
  for (;;) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, f);
    if (n == 0) break;  // end of file or a read error: the lines so far stand
    for (size_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == '\n' && lastWasCR) {
        lastWasCR = false;
        continue;
      }
      lastWasCR = c == '\r';
      if (c == '\r' || c == '\n')
        endLine();
      else
        line += c;
    }
    if (Stopped()) break;
  }
  // The last line when it has no line end of its own.
  if (!line.empty()) endLine();
  std::fclose(f);
}
