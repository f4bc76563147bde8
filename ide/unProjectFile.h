// The ".zuv" project file: an INI file naming the device and its clock, the
// main unit, the configuration flags, the project's units, the open files,
// the search path, the build and debugger choice, the EEPROM option and the
// wizard's description ("Description"/"Value", written when there is one).
// Counted lists are sections with "Count" and "Value0".."ValueN-1".
//
// These are the file parts of opening and saving a project; the window
// parts (pages, wizard, recent lists) belong to the main window.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/IdeClasses.h"

enum TProjectReadResult : int32_t {
  prOk = 0,
  prMissing = 1,     // "File "x" was not found."
  prUnreadable = 2,  // "Error opening "x"."
};

struct TProjectFileExtras {
  int32_t TabIndex = -1;  // -1: no tab was selected
};

// Why the bytes of a ".zuv" file cannot be a project ("" when they can):
// a project file is text (no control bytes but tabs and line ends) whose
// first line that is not blank or a comment (";", "#") is a section, as
// every INI file's. A file written by another program, damaged or empty
// is refused rather than opened as a default project that a save or a
// build would write over it.
std::string ProjectTextProblem(std::string_view Bytes);

// Largest project file read: a project file holds a few kilobytes (tens
// of thousands of search folders make a few megabytes); a larger file is
// refused by its size, before a byte of it is read.
constexpr uintmax_t MaxProjectFileBytes = uintmax_t(32) << 20;
// Most values a counted list of a project file (its flags, units, open
// files, search folders) holds: a file whose Count says more is refused
// with that limit, not read in part.
constexpr int32_t MaxProjectListValues = 100000;

// Why the file `FileName` cannot be read as a project ("" when it can, and
// when nothing is there: then `Missing` is set): no regular file (a FIFO, a
// device, a folder, a loop of links: "it is a FIFO, not a regular file"),
// unreadable ("it cannot be read (Permission denied)"), or "it cannot be
// read as a project: " and why (larger than MaxProjectFileBytes; bytes that
// ProjectTextProblem or the reader refuse: a section cut short, a list of
// more than MaxProjectListValues values, no device).
std::string ProjectFileProblem(const std::string &FileName, bool &Missing);

// Reads a project into `Project` (which should be fresh): device (falling
// back to the old "Device"/"Device" key, then "P30F2010"), clock (old
// "Clock"/"Clock", then 10 MHz), main unit, flags, units, open files,
// search path (data root's "Defs/", the family's "Uses/p16/" or "Uses/p18/",
// the project folder, then the file's folders not yet present), build and
// debugger types and the EEPROM option. A file that ProjectFileProblem
// refuses, and a clock that is not a number of MHz (negative, an infinity,
// "NAN", text), make the file unreadable; nothing there is prMissing.
// `Message` gets the text of a failure. What was read is kept as the
// project's FileItems, against which its next save is made.
TProjectReadResult ReadProjectFile(const std::string &FileName, TProjectInfo &Project, const std::string &DataRoot,
                                   TProjectFileExtras &Extras, std::string &Message);

// The description as one line of the file: line ends and the other control
// characters but the tab become blanks (an INI value is one line, and a
// project file holds no control bytes).
std::string ProjectDescriptionText(const std::string &Text);

// Writes the project to its ProjectFile in the file's section order; open
// files are written only when `RestoreOpenFiles` is set (else an empty
// list). A counted list's values beyond its Count go. Into a project file
// that this object read or wrote last (FileItems), only the items changed
// since are written (a key, or a whole counted list); other keys stay
// (another program's keys, the values another window saved meanwhile);
// nothing changed writes nothing. The write holds the file's lock
// (TFileLock), seen by every program of every user. A file on disk that is no
// project any more (ProjectFileProblem: damaged, cut short, replaced by
// another kind of file) is not merged into: the whole project is written
// afresh over it, and `Replaced` (when given) gets the reason the file was
// no project; what is no regular file (a FIFO, a folder) is not written.
// Clears Modified on success; false (Message set, Modified kept) on failure.
bool WriteProjectFile(TProjectInfo &Project, bool RestoreOpenFiles, int32_t TabIndex, std::string &Message,
                      std::string *Replaced = nullptr);
