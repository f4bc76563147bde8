/*
 * Turns the argument tokens into seven switch slots plus the batch and simulation settings, then
 * feeds the requested operations to the program one at a time. Parsing stops at the first bad
 * token, and checks that need the whole line, such as --batch without a device, run only after the
 * last token. FillSwitchList moves the slots into the string list, from which TakeNextOperation
 * empties one slot per call, while TChainOutcome drops what is left once something fails. Other
 * functions test a path before a HEX file is read or written, or build message texts; the path
 * tests answer with the problem as text, and an empty string means there is none.
 */
#include "unTervantoCommandLine.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>

#include "devices/unIntelHex.h"
#include "platform/NumberText.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"

namespace {

// The cast matters because toupper is undefined for a negative char, which a non-ASCII byte can
// be. The -1 for other letters is below SlotErase, so the caller's slot tests all fail for it.
int SlotOfLetter(char c) {
  switch (std::toupper(uint8_t(c))) {
    case 'P': return SlotDevice;
    case 'F': return SlotFile;
    case 'E': return SlotErase;
    case 'B': return SlotBlank;
    case 'W': return SlotWrite;
    case 'V': return SlotVerify;
    case 'R': return SlotRead;
    default: return -1;
  }
}

// Blanks go before and after the quotes do, so a value of blank, quote, blank, a.hex, quote still
// ends up as a.hex. The size test keeps a single quote character from counting as both ends of a
// pair.
std::string CleanValue(std::string_view v) {
  std::string s = Trim(v);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = Trim(s.substr(1, s.size() - 2));
  return s;
}

// One "--" option; false with `error` set when it is not ours or is bad.
bool ReadOwnOption(const std::string &token, TTervantoArguments &a) {
  // Only the first "=" splits the token, so "--save=a=b.hex" gives the value "a=b.hex". The name
  // is compared in lower case while the value keeps its case, which file names need.
  const size_t eq = token.find('=');
  const std::string name = LowerCase(token.substr(0, eq));
  const bool hasValue = eq != std::string::npos;
  const std::string value = hasValue ? token.substr(eq + 1) : "";
  // An option that takes no value must come without "=": "--batch=1" matches no branch and ends as
  // an unknown option.
  if (name == "--batch" && !hasValue) {
    a.Batch = true;
  } else if (name == "--simulate") {
    a.Simulate = true;
    // hasValue tells "--simulate" alone, which leaves the folder empty for the default, from
    // "--simulate=", which is refused.
    if (hasValue && value.empty()) {
      a.Error = "--simulate= needs a folder";
      return false;
    }
    a.SimulateDir = value;
  } else if (name == "--simulate-timeout") {
    const auto n = TryTextToInt(value);
    if (!n || *n < 1) {
      a.Error = "--simulate-timeout needs a packet number from 1: " + token;
      return false;
    }
    // Giving a timeout packet switches the simulation on by itself, so --simulate is not needed
    // beside it.
    a.Simulate = true;
    a.SimulateTimeout = *n;
  } else if (name == "--wait" && hasValue) {
    const auto n = TryTextToInt(value);
    if (!n || *n < 0) {
      a.Error = "--wait needs a number of seconds: " + token;
      return false;
    }
    a.WaitSeconds = *n;
  } else if (name == "--save" && hasValue) {
    if (value.empty()) {
      a.Error = "--save= needs a file";
      return false;
    }
    a.SaveFile = value;
  } else if (name == "--help" && !hasValue) {
    a.Help = true;
  } else {
    a.Error = "unknown option " + token;
    return false;
  }
  return true;
}

}  // namespace

// Returns as soon as a token is bad, with Error set and the later tokens unread, so a caller has
// to look at Error before it uses the other fields. A switch given twice keeps the last value.
TTervantoArguments ParseTervantoArguments(const std::vector<std::string> &tokens) {
  TTervantoArguments a;
  bool waitGiven = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string &t = tokens[i];
    // rfind with position 0 can match only at the start, which makes this a prefix test. It has to
    // come before the single-dash test, where the second "-" would be taken for an unknown switch
    // letter.
    if (t.rfind("--", 0) == 0) {
      if (!ReadOwnOption(t, a)) return a;
      // The option is noted separately because WaitSeconds cannot show it: "--wait=300" leaves the
      // same number there as the default does.
      waitGiven |= LowerCase(t.substr(0, t.find('='))) == "--wait";
      continue;
    }
    const bool isSwitch = t.size() >= 2 && (t[0] == '-' || t[0] == '/');
    const int slot = isSwitch ? SlotOfLetter(t[1]) : -1;
    if (slot == SlotDevice || slot == SlotFile) {
      std::string value;
      if (t.size() > 2) {
        value = t.substr(2);
      } else if (i + 1 < tokens.size()) {
        // The next token is taken as it is, even when it begins with "-" or "/". After "-f", a
        // token "-w" is the file name and requests no write.
        value = tokens[++i];
      } else {
        a.Error = t + " needs a value";
        return a;
      }
      value = CleanValue(value);
      // Tested after the cleaning, so a value of nothing but blanks or an empty pair of quotes is
      // refused like a missing one.
      if (value.empty()) {
        a.Error = t + " needs a value";
        return a;
      }
      a.Switches[size_t(slot)] = value;
    } else if (slot >= SlotErase && t.size() == 2) {
      // The slot gets its own letter in upper case, "W" in slot 4 for "-w" or "/w". The chain asks
      // only whether the string is empty.
      a.Switches[size_t(slot)] = std::string(1, char(std::toupper(uint8_t(t[1]))));
    } else if (isSwitch && (SameText(t.substr(1), "DON") || SameText(t.substr(1), "Q"))) {
      // kolvaIDE's switches for the programmer's other variants.
    } else {
      // Longer tokens that merely start with an operation letter, such as "-erase", end here too,
      // as does a lone "-".
      a.Error = "unknown argument " + t;
      return a;
    }
  }
  // With --help the checks across options are skipped, so "--help --batch" is no error. A bad
  // token has already returned above, even when --help came before it.
  if (a.Help) return a;
  // The checks below form one else-if chain, so only the first problem is reported: "--batch"
  // alone complains about the device and not also about the missing operation.
  const bool anyOperation = OperationsPending(a.Switches);
  if (a.Batch && a.Switches[SlotDevice].empty())
    a.Error = "--batch needs the device (-p)";
  else if (a.Batch && !anyOperation)
    a.Error = "--batch needs an operation (-e, -b, -w, -v or -r)";
  else if (a.Batch && a.Switches[SlotFile].empty() &&
           (!a.Switches[SlotWrite].empty() || !a.Switches[SlotVerify].empty()))
    a.Error = "--batch with -w or -v needs the HEX file (-f)";
  else if (a.Batch && !a.Switches[SlotRead].empty() && a.SaveFile.empty())
    a.Error = "--batch with -r needs --save=FILE, the file that gets what is read";
  else if (waitGiven && !a.Batch)
    a.Error = "--wait belongs to --batch";
  else if (!a.SaveFile.empty() && (!a.Batch || a.Switches[SlotRead].empty()))
    a.Error = "--save belongs to --batch with -r";
  return a;
}

// The default wait comes from the constant that also initialises WaitSeconds, so the two stay in
// step. The other option texts are fixed and must be edited along with the parser.
std::string TervantoUsage(const std::string &defaultSimulateDir) {
  return "Usage: TERVANTO [-p DEVICE] [-f FILE.hex] [-e] [-b] [-w] [-v] [-r]\n"
         "                [--batch [--wait=SECONDS] [--save=FILE.hex]]\n"
         "                [--simulate[=DIR]] [--simulate-timeout=N] [--help]\n"
         "  -p DEVICE   select the device (PIC16F877A; letter case does not matter)\n"
         "  -f FILE     load the HEX file\n"
         "  -e -b -w -v -r\n"
         "              erase, blank check, write, verify, read; they run in this\n"
         "              order, whatever order they are given in\n"
         "  -DON -Q     kolvaIDE's switches: accepted and ignored\n"
         "  --batch     no window: each message is one line on standard output and\n"
         "              takes its default answer; needs -p and an operation (and -f\n"
         "              for -w and -v, --save for -r); the exit status is 0 when every\n"
         "              operation succeeded, 1 when one failed, 2 for bad arguments\n"
         "  --wait=SECONDS\n"
         "              how long --batch waits for the operation of another running\n"
         "              instance to end before it gives up (default " +
         std::to_string(DefaultWaitSeconds) +
         ")\n"
         "  --save=FILE.hex\n"
         "              with --batch and -r: what was read is written to FILE.hex as\n"
         "              a HEX file of the device, as Save HEX writes it; the file is\n"
         "              replaced only once it is whole\n"
         "  --simulate[=DIR]\n"
         "              use the simulated programmer; each device's chip is kept as\n"
         "              DIR/<device>.hex (default: " +
         defaultSimulateDir +
         ")\n"
         "  --simulate-timeout=N\n"
         "              the simulated programmer stops answering from its N-th packet\n"
         "  --help      this text\n"
         "Any other argument is refused (exit status 2).\n";
}

// Empty strings are added as well, because an entry's position in the list is its slot number.
// Clearing first keeps a second call from appending seven more.
void FillSwitchList(TStringList &list, const std::array<std::string, SwitchSlots> &switches) {
  list.Clear();
  for (const auto &s : switches) list.Add(s);
}

int DeviceIndexOf(const std::string &name) {
  const auto &names = TervantoDeviceNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (SameText(names[i], name)) return int(i);
  return -1;
}

std::string NoDeviceText(const std::string &name) { return "There is no device " + name + " in the device list."; }

namespace {
// What a file of a type other than a regular file or a folder is.
const char *KindOfFile(std::filesystem::file_type t) {
  switch (t) {
    case std::filesystem::file_type::character: return "a character device";
    case std::filesystem::file_type::block: return "a block device";
    case std::filesystem::file_type::fifo: return "a FIFO";
    case std::filesystem::file_type::socket: return "a socket";
    default: return nullptr;
  }
}
}  // namespace

std::string HexFileProblem(const std::string &path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // status follows links, so a link is judged by its target. The error_code form reports through
  // ec instead of throwing, and the type is looked at before ec so that a missing file gets its
  // own wording.
  const fs::file_status st = fs::status(path, ec);
  switch (st.type()) {
    case fs::file_type::regular: return "";
    case fs::file_type::not_found: return "The file " + path + " does not exist.";
    case fs::file_type::directory: return HexFolderText(path);
    default: break;
  }
  if (const char *kind = KindOfFile(st.type())) return "\"" + path + "\" is " + kind + ", not a regular file";
  if (ec) return "Can not read \"" + path + "\": " + ec.message();
  return "\"" + path + "\" is not a regular file";
}

std::string SaveFileProblem(const std::string &path) {
  namespace fs = std::filesystem;
  // A link another user planted in a shared folder is not followed.
  if (const std::string why = LinkProblem(path); !why.empty()) return "Can not write \"" + path + "\": " + why;
  std::error_code ec;
  const fs::path p(path);
  // A bare name such as "out.hex" has an empty parent path; "." stands in for it so that the
  // folder test looks at the current directory.
  const fs::path folder = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  if (!fs::is_directory(folder, ec)) return "Can not write \"" + path + "\": the folder " + folder.string() + " does not exist";
  const fs::file_status st = fs::status(p, ec);
  switch (st.type()) {
    case fs::file_type::not_found:
    case fs::file_type::regular: {
      // A file the user may not write is not replaced; a new one needs a
      // folder the user may write.
      const std::string written = st.type() == fs::file_type::regular ? path : folder.string();
      // AT_EACCESS asks with the effective user and group, as opening the file would; without it
      // the real ones are used.
      if (::faccessat(AT_FDCWD, written.c_str(), W_OK, AT_EACCESS) != 0)
        return "Can not write \"" + path + "\": " + std::strerror(errno);
      return "";
    }
    case fs::file_type::directory: return "Can not write \"" + path + "\": it is a folder";
    default: break;
  }
  if (const char *kind = KindOfFile(st.type()))
    return "Can not write \"" + path + "\": it is " + kind + ", not a regular file";
  return "Can not write \"" + path + "\": " + (ec ? ec.message() : std::string("it is not a regular file"));
}

// The full stop is added only when it is lacking: HexFileProblem's "does not exist." keeps one,
// while "is a FIFO, not a regular file" gains one.
std::string CommandLineRefusedText(const std::string &problem, bool operations) {
  std::string t = problem;
  if (!t.empty() && t.back() != '.') t += '.';
  t += operations ? "\r\nNo file was loaded, and none of the command line's operations was run."
                  : "\r\nNo file was loaded.";
  return t;
}

// Every operation other than Write is worded as a verify, so only these two make sense as `op`.
std::string NoFileForOperationText(TDeviceOp op, const std::string &device) {
  const bool write = op == TDeviceOp::Write;
  return std::string("The command line asks for a ") + (write ? "write" : "verify") +
         " but names no HEX file (-f), and no file was loaded for the " + device + ".\r\nNothing was " +
         (write ? "written to the chip." : "verified.");
}

std::string WriteLastFileQuestion(const std::string &path, const std::string &device) {
  return "The command line names no HEX file (-f). Write the file last loaded for the " + device + ", \"" + path +
         "\", to the " + device + "?";
}

// With "E" in slot 2 and "W" in slot 4, the first call returns Erase, the second Write and the
// third nothing. The slot is emptied before the return, so an operation is handed out once even if
// it later fails.
std::optional<TDeviceOp> TakeNextOperation(TStringList &switchList) {
  static const std::pair<int, TDeviceOp> order[] = {{SlotErase, TDeviceOp::Erase},
                                                    {SlotBlank, TDeviceOp::Blank},
                                                    {SlotWrite, TDeviceOp::Write},
                                                    {SlotVerify, TDeviceOp::Verify},
                                                    {SlotRead, TDeviceOp::Read}};
  for (const auto &[slot, op] : order) {
    // The table is in ascending slot order, so the first slot past the end of the list ends the
    // search.
    if (slot >= switchList.Count()) break;
    if (!switchList[slot].empty()) {
      switchList.SetString(slot, "");
      return op;
    }
  }
  return std::nullopt;
}

// The Count test covers a shorter list, such as the empty one TChainOutcome::Fail leaves behind,
// for which the answer is false.
bool OperationsPending(const TStringList &switchList) {
  for (int slot = SlotErase; slot <= SlotRead && slot < switchList.Count(); ++slot)
    if (!switchList[slot].empty()) return true;
  return false;
}

bool OperationsPending(const std::array<std::string, SwitchSlots> &switches) {
  for (int slot = SlotErase; slot <= SlotRead; ++slot)
    if (!switches[size_t(slot)].empty()) return true;
  return false;
}

// The operation counts even when it fails. Verify and Blank can run to Completed and still have
// found differences, so for them the error counters decide as well.
void TChainOutcome::OperationEnded(TDeviceOp op, TOpResult r, TProgrammerState &state) {
  ++FOperations;
  bool ok = r == TOpResult::Completed;
  if (ok && (op == TDeviceOp::Verify || op == TDeviceOp::Blank)) ok = !state.AnyErrors();
  if (!ok) Fail(state);
}

// Clears the whole list, the device and file strings included. Nothing in this class resets
// FFailed, so a later success does not turn the exit status back to 0.
void TChainOutcome::Fail(TProgrammerState &state) {
  FFailed = true;
  state.SwitchList.Clear();
}

std::string BatchLine(TMsgKind kind, const std::string &text) {
  const char *name = kind == TMsgKind::Error          ? "Error"
                     : kind == TMsgKind::Warning      ? "Warning"
                     : kind == TMsgKind::Confirmation ? "Confirmation"
                                                      : "Information";
  std::string line;
  bool blank = false;
  // A run of white space is only remembered in `blank` and written as one space before the next
  // visible character: "A\r\n\r\nB" becomes "A B".
  for (char c : Trim(text)) {
    if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
      blank = true;
      continue;
    }
    if (blank && !line.empty()) line += ' ';
    blank = false;
    line += c;
  }
  return std::string(name) + ": " + line;
}

// An answer other than the four named ones is printed as "none".
std::string BatchAnswerLine(TMsgKind kind, const std::string &text, TModalResult answer) {
  const char *name = answer == TModalResult::Yes      ? "Yes"
                     : answer == TModalResult::No     ? "No"
                     : answer == TModalResult::Ok     ? "OK"
                     : answer == TModalResult::Cancel ? "Cancel"
                                                      : "none";
  return BatchLine(kind, text) + " -> " + name;
}
