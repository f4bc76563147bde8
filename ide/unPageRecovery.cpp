/*
 * Keeps the text of pages in folders on disk and reads it back at a later start. WriteRecoverySet
 * makes a fresh folder, writes one file per page and the index after them; ReadRecoverySets
 * accepts a folder only if its index and every page it lists can be read. The two sides share no
 * state in memory, only the folder layout and the section and key names, so a change to one needs
 * the same change to the other. RemoveRecoverySets clears the folders without looking inside them.
 */
#include "unPageRecovery.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <unistd.h>

#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/TIniFile.h"
#include "platform/UserFolders.h"

namespace fs = std::filesystem;

namespace {
const char *const IndexName = "pages.ini";

// Sections count up from Page0 without gaps, because the reader stops at the first number that is
// missing.
std::string PageSection(size_t index) { return "Page" + IntToText(int64_t(index)); }

// A name is kept as it is under `Key` ("File=/home/ann/a.zeul"); a name
// that would not read back so (one holding a line break, as a file's name
// may) is kept as the hex digits of its bytes under Key + "Hex".
void WriteName(TIniFile &Index, const std::string &Section, const std::string &Key, const std::string &Name) {
  if (TIniFile::RefusedWriteReason(Section, Key, Name).empty()) return Index.WriteString(Section, Key, Name);
  std::string hex;
  // The unsigned type keeps bytes above 7F from turning negative, so each byte gives two digits:
  // "a", line feed, "b" becomes "610A62".
  for (unsigned char c : Name) hex += IntToHex(c, 2);
  Index.WriteString(Section, Key + "Hex", hex);
}

std::string ReadName(const TIniFile &Index, const std::string &Section, const std::string &Key) {
  // The presence of the Hex key alone decides the form; the plain key is then ignored.
  if (!Index.ValueExists(Section, Key + "Hex")) return Index.ReadString(Section, Key, "");
  const std::string hex = Index.ReadString(Section, Key + "Hex", "");
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string name;
  // Takes the digits in pairs, "61" giving 6 * 16 + 1 = 97, "a". An odd last digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    // One bad digit empties the whole name; the page itself is still returned with its text.
    if (high < 0 || low < 0) return {};
    name += char(high * 16 + low);
  }
  return name;
}

// A new folder of its own under Root (mode 700: the pages may be private).
std::string NewSetFolder(const std::string &Root, std::string &Error) {
  std::error_code ec;
  fs::create_directories(Root, ec);
  // The results of these two calls are not tested here: a root that could not be made shows up
  // when the set's folder is created below.
  fs::permissions(Root, fs::perms::owner_all, ec);
  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  const std::string base = IncludeTrailingPathDelimiter(Root) + stamp + "-" + IntToText(int64_t(::getpid()));
  // An existing folder makes create_directory return false without an error, and the next suffix
  // is tried: none, then "-1" up to "-99". A real error ends the loop at once.
  for (int n = 0; n < 100; ++n) {
    const std::string folder = base + (n ? "-" + IntToText(n) : std::string());
    if (fs::create_directory(folder, ec)) {
      fs::permissions(folder, fs::perms::owner_all, ec);
      return IncludeTrailingPathDelimiter(folder);
    }
    if (ec) break;
  }
  Error = ec ? ec.message() : std::string("no free folder name");
  return {};
}
}  // namespace

std::string RecoveryRoot(const std::string &ConfigDir) {
  return IncludeTrailingPathDelimiter(ConfigDir) + KeptTextFolder + "/";
}

std::string WriteRecoverySet(const std::string &Root, const std::vector<TRecoveredPage> &Pages, std::string &Error) {
  const std::string folder = NewSetFolder(Root, Error);
  if (folder.empty()) return {};
  TIniFile index(folder + IndexName);
  for (size_t i = 0; i < Pages.size(); ++i) {
    const std::string text = "page" + IntToText(int64_t(i)) + ".txt";
    // A failure leaves the folder behind without an index, so the reader passes over it.
    if (!WriteFileSafely(folder + text, Pages[i].Bytes, &Error)) return {};
    WriteName(index, PageSection(i), "File", Pages[i].FileName);
    WriteName(index, PageSection(i), "Caption", Pages[i].Caption);
    index.WriteString(PageSection(i), "Text", text);
  }
  // Until here the index exists only in memory; writing it earlier could make a partly written set
  // look complete.
  if (!WriteFileSafely(folder + IndexName, index.Text(), &Error)) return {};
  return folder;
}

std::vector<TRecoverySet> ReadRecoverySets(const std::string &Root) {
  std::vector<std::string> folders;
  std::error_code ec;
  // A root that does not exist sets `ec`, so the loop does not run and the result is empty.
  for (auto it = fs::directory_iterator(Root, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) folders.push_back(it->path().string());
  // The names begin with the date and time: their order is the sets' age.
  std::sort(folders.begin(), folders.end());
  std::vector<TRecoverySet> sets;
  for (const std::string &f : folders) {
    TRecoverySet set;
    set.Folder = IncludeTrailingPathDelimiter(f);
    std::string indexText;
    if (!ReadWholeFile(set.Folder + IndexName, indexText)) continue;
    const TIniFile index = TIniFile::FromText(indexText);
    bool whole = true;
    for (size_t i = 0; whole && index.SectionExists(PageSection(i)); ++i) {
      TRecoveredPage page;
      page.FileName = ReadName(index, PageSection(i), "File");
      page.Caption = ReadName(index, PageSection(i), "Caption");
      // Only the last part of the stored name is used, so "sub/page0.txt" is looked for as
      // "page0.txt" in the set's own folder.
      const std::string text = ExtractFileName(index.ReadString(PageSection(i), "Text", ""));
      // One unreadable page ends the loop and drops the whole set, including the pages already
      // read.
      whole = !text.empty() && ReadWholeFile(set.Folder + text, page.Bytes);
      set.Pages.push_back(std::move(page));
    }
    if (whole && !set.Pages.empty()) sets.push_back(std::move(set));
  }
  return sets;
}

void RemoveRecoverySets(const std::string &Root) {
  std::error_code ec;
  // The paths are collected before anything is deleted, so the directory is not changed while it
  // is being iterated. Plain files and symbolic links directly under Root stay.
  std::vector<fs::path> folders;
  for (auto it = fs::directory_iterator(Root, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) folders.push_back(it->path());
  // A folder that cannot be removed does not stop the others from being tried.
  for (const fs::path &f : folders) fs::remove_all(f, ec);
}
