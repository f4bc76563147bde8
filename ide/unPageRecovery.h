// The text of the pages that kolvaIDE could not ask about: when the program
// is ended by a signal (SIGTERM at a logout, SIGHUP when its terminal goes)
// it writes nothing over the user's files; it keeps the text of every
// modified page in a recovery set, which the next start offers back.
//
// A set is a folder of the user's settings folder,
//   <ConfigDir>/Recovery/<date>-<time>-<pid>/   (mode 700)
// holding one file per page ("page0.txt", ... the page's bytes as they
// are) and "pages.ini", written last, which makes the set whole:
//   [Page0] File=<the page's file, "" for a page without one>
//           Caption=<the tab's caption>  Text=page0.txt
// A name that a line of "pages.ini" cannot hold (one with a line break) is
// kept as the hex digits of its bytes instead: FileHex=..., CaptionHex=....
// A folder without "pages.ini" is a set whose writing was cut off; it is
// not offered, and is removed with the sets that were.
#pragma once
#include <string>
#include <vector>

struct TRecoveredPage {
  std::string FileName;  // "" for a page that has no file yet
  std::string Caption;
  std::string Bytes;
};

struct TRecoverySet {
  std::string Folder;  // with a trailing separator
  std::vector<TRecoveredPage> Pages;
};

// ConfigDir + "Recovery/".
std::string RecoveryRoot(const std::string &ConfigDir);
// Writes a new set of `Pages` under Root; its folder, "" when nothing could
// be written (Error says why). Durable writes: the set must outlive a
// power cut that follows a logout.
std::string WriteRecoverySet(const std::string &Root, const std::vector<TRecoveredPage> &Pages, std::string &Error);
// The whole sets under Root, oldest first; their pages in the order kept.
std::vector<TRecoverySet> ReadRecoverySets(const std::string &Root);
// Removes every set folder under Root, whole or cut off.
void RemoveRecoverySets(const std::string &Root);
