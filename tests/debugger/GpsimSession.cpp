/*
 * Runs gpsim as a child process on a generated script and turns its printed text into steps and
 * register dumps. The constructor writes the scripts and starts gpsim with its output on a pipe;
 * ReadLine cuts that output into lines, the parsers recognise them, and ReadStep groups them into
 * a step with its accesses and perhaps a dump. FirstDump has to come before the first NextStep,
 * because ReadStep skips dump rows that arrive before a step line. Once Error holds a text,
 * NextStep returns false.
 */
#include "GpsimSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

extern char **environ;

namespace {

// Limit for one wait for more output, not for the whole run.
constexpr int ReplyTimeoutMs = 120000;
const char *const DumpMarker = "@@lockstep-dump@@";
const char *const CommandMarker = "@@lockstep-command@@";

// Sixteen digits just fill the 64 bits, so a longer text is refused rather than overflowing. After
// a failure v may hold the digits read before the bad one.
bool ParseHex(std::string_view s, uint64_t &v) {
  if (s.empty() || s.size() > 16) return false;
  v = 0;
  for (char c : s) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return false;
    v = v << 4 | uint64_t(d);
  }
  return true;
}

std::string_view WithoutPrompt(std::string_view line) {
  const std::string_view prompt = "**gpsim> ";
  while (line.substr(0, prompt.size()) == prompt) line.remove_prefix(prompt.size());
  return line;
}

// "0x<16 digits> <processor> 0x<PC> 0x<opcode> ..."
bool ParseStepLine(std::string_view line, TGpsimStep &step) {
  line = WithoutPrompt(line);
  // The fixed width puts the cycle's digits at 2 to 17 and the space at 18. With an eight-letter
  // processor name p1 is 27, and a PC printed as 0x0010 has its digits at 30 to 33 and p2 at 34.
  if (line.size() < 20 || line.substr(0, 2) != "0x" || line[18] != ' ') return false;
  uint64_t cycle = 0, pc = 0, opcode = 0;
  if (!ParseHex(line.substr(2, 16), cycle)) return false;
  const size_t p1 = line.find(' ', 19);
  if (p1 == std::string_view::npos || line.substr(p1 + 1, 2) != "0x") return false;
  const size_t p2 = line.find(' ', p1 + 1);
  if (p2 == std::string_view::npos || line.substr(p2 + 1, 2) != "0x") return false;
  const size_t p3 = line.find_first_of(" \t", p2 + 1);
  if (!ParseHex(line.substr(p1 + 3, p2 - p1 - 3), pc)) return false;
  if (!ParseHex(line.substr(p2 + 3, (p3 == std::string_view::npos ? line.size() : p3) - p2 - 3), opcode)) return false;
  step = TGpsimStep();
  step.Cycle = cycle;
  step.PC = int32_t(pc);
  step.Opcode = uint32_t(opcode);
  step.Text = std::string(line);
  return true;
}

// "  Wrote: 0x0010 to REG020(0x0020) was 0x0000", "  Read: 0x00C8 from W(0x0FE8)"
bool ParseAccess(std::string_view line, std::string_view verb, std::string_view preposition, TGpsimAccess &a) {
  const size_t at = line.find(verb);
  if (at == std::string_view::npos || line.substr(0, at).find_first_not_of(' ') != std::string_view::npos)
    return false;
  line.remove_prefix(at + verb.size());
  if (line.substr(0, 2) != "0x") return false;
  const size_t end = line.find(' ');
  uint64_t value = 0;
  if (end == std::string_view::npos || !ParseHex(line.substr(2, end - 2), value)) return false;
  line.remove_prefix(end);
  if (line.substr(0, preposition.size()) != preposition) return false;
  line.remove_prefix(preposition.size());
  a.Value = uint32_t(value);
  // -1 stays for a plain W, which is printed without an address.
  a.Address = -1;
  const size_t open = line.find("(0x");
  const size_t space = line.find(' ');
  // The parenthesis counts only inside the first word, so one further along the line is not taken
  // for the register's address.
  if (open != std::string_view::npos && (space == std::string_view::npos || open < space)) {
    const size_t close = line.find(')', open);
    uint64_t address = 0;
    if (close == std::string_view::npos || !ParseHex(line.substr(open + 3, close - open - 3), address)) return false;
    a.Address = int32_t(address);
  } else if (line.substr(0, space) != "W") {
    return false;
  }
  return true;
}

// A row of "dump r": "0000:  00 00 01 18 ...    ........" ("--": none).
bool ParseDumpRow(std::string_view l, TGpsimDump &Dump) {
  l = WithoutPrompt(l);
  const size_t colon = l.find(':');
  uint64_t base = 0, v = 0;
  if (colon == std::string_view::npos || colon < 3 || colon > 6 || !ParseHex(l.substr(0, colon), base)) return false;
  size_t pos = colon + 1;
  // Stopping at sixteen cells keeps the character column at the end of the row from being read as
  // values. In "0010:  00 -- 18" cells 0x10 and 0x12 are set and 0x11 stays absent from the map.
  for (int k = 0; k < 16; ++k) {
    while (pos < l.size() && l[pos] == ' ') ++pos;
    const std::string_view cell = l.substr(pos, 2);
    pos += 2;
    if (cell.size() != 2) break;
    if (cell != "--" && ParseHex(cell, v)) Dump.Cells[int32_t(base) + k] = uint32_t(v);
  }
  return true;
}

}  // namespace

TGpsimSession::TGpsimSession(const std::string &Processor, const std::string &HexFile, const std::string &Prelude,
                             long Steps, int BatchSteps, const std::map<long, std::string> &Commands) {
  // gpsim reads a command file in time that grows with the square of its
  // length: the main script loads one small file of a batch's steps again
  // and again (a batch with commands from a file of its own).
  char folder[] = "/tmp/kolva_lockstep_XXXXXX";
  if (!mkdtemp(folder)) {
    Error = "no script folder";
    return;
  }
  FFolder = folder;
  const std::string main = FFolder + "/main.stc", batch = FFolder + "/batch.stc";
  FFiles = {main, batch};
  {
    std::ofstream steps(batch);
    for (int i = 0; i < BatchSteps; ++i) steps << "step 1\n";
    std::ofstream script(main);
    const std::string dump = std::string("dump r\necho ") + DumpMarker + "\n";
    // A Prelude that is not empty must end with a newline, or its last line would run into the
    // dump command.
    script << Prelude << dump;
    // Whole batches are written, so 250 steps in batches of 100 become 300. BatchSteps must be
    // positive for the loop to advance.
    for (long done = 0; done < Steps; done += BatchSteps) {
      // Finds the first command at or after this batch's start. With batches of 100 and a command
      // at 250, batches 0 and 100 share the common file, while batch 200 gets its own, with the
      // command after fifty steps.
      auto command = Commands.lower_bound(done);
      if (command == Commands.end() || command->first >= done + BatchSteps) {
        script << "load i " << batch << "\n" << dump;
        continue;
      }
      const std::string own = FFolder + "/batch" + std::to_string(done) + ".stc";
      FFiles.push_back(own);
      std::ofstream steps(own);
      for (long i = done; i < done + BatchSteps; ++i) {
        if (command != Commands.end() && command->first == i) {
          steps << command->second << "\necho " << CommandMarker << "\n";
          ++command;
        }
        steps << "step 1\n";
      }
      script << "load i " << own << "\n" << dump;
    }
    script << "quit\n";
  }
  int out[2];
  if (pipe(out) != 0) {
    Error = "no pipe";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With an empty standard input gpsim cannot wait for typed commands or take them from the
  // terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args = {"gpsim", "-i", "-p", Processor, "-c", main, HexFile};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = posix_spawnp(&FPid, "gpsim", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end, or the pipe would never report its end after gpsim
  // exits.
  close(out[1]);
  FOut = out[0];
  if (rc != 0) {
    FPid = -1;
    Error = std::string("gpsim did not start: ") + std::strerror(rc);
  }
}

TGpsimSession::~TGpsimSession() {
  if (FOut >= 0) close(FOut);
  if (FPid > 0) {
    int status = 0;
    // A child that has already ended is just reaped; one still running is terminated first, so
    // that the blocking wait can finish.
    if (waitpid(FPid, &status, WNOHANG) != FPid) {
      kill(FPid, SIGTERM);
      waitpid(FPid, &status, 0);
    }
  }
  if (!FFolder.empty()) {
    for (const std::string &f : FFiles) std::remove(f.c_str());
    rmdir(FFolder.c_str());
  }
}

bool TGpsimSession::ReadLine(std::string &Line) {
  // A step line that ReadStep read too far comes back first, ahead of the buffer.
  if (FHavePending) {
    FHavePending = false;
    Line.swap(FPending);
    return true;
  }
  for (;;) {
    const size_t nl = FBuffer.find('\n', FPos);
    if (nl != std::string::npos) {
      Line.assign(FBuffer, FPos, nl - FPos);
      if (!Line.empty() && Line.back() == '\r') Line.pop_back();
      FPos = nl + 1;
      return true;
    }
    // Consumed text is dropped only when no full line is left, which saves moving the buffer for
    // every line.
    FBuffer.erase(0, FPos);
    FPos = 0;
    if (FOut < 0) return false;
    pollfd p{FOut, POLLIN, 0};
    if (poll(&p, 1, ReplyTimeoutMs) <= 0) {
      Error = "gpsim gave no answer for " + std::to_string(ReplyTimeoutMs / 1000) + " s";
      return false;
    }
    char chunk[65536];
    const ssize_t n = read(FOut, chunk, sizeof chunk);
    if (n <= 0) {
      close(FOut);
      FOut = -1;
      if (FBuffer.empty()) return false;
      // The last line may lack its newline; it is still delivered, and the next call returns
      // false.
      Line.swap(FBuffer);
      FBuffer.clear();
      return true;
    }
    FBuffer.append(chunk, size_t(n));
  }
}

bool TGpsimSession::ReadDump(TGpsimDump &Dump, const std::string &FirstLine) {
  Dump = TGpsimDump();
  // The caller has already taken this row from the stream to recognise the dump, so it is parsed
  // here or its cells would be lost.
  ParseDumpRow(FirstLine, Dump);
  std::string line;
  while (ReadLine(line)) {
    if (line == DumpMarker) return true;
    const std::string_view l = WithoutPrompt(line);
    uint64_t v = 0;
    if (l.substr(0, 4) == "W = " && ParseHex(l.substr(4, 2), v))
      Dump.W = int32_t(v);
    else
      ParseDumpRow(l, Dump);
  }
  if (Error.empty()) Error = "gpsim ended inside a dump";
  return false;
}

bool TGpsimSession::FirstDump(TGpsimDump &Dump) {
  std::string line;
  while (ReadLine(line)) {
    TGpsimDump probe;
    if (ParseDumpRow(line, probe)) return ReadDump(Dump, line);
    TGpsimStep step;
    // A step line before any dump row means that the starting dump did not come, so the search
    // ends.
    if (ParseStepLine(line, step)) break;
  }
  if (Error.empty()) Error = "gpsim printed no register dump";
  return false;
}

bool TGpsimSession::ReadStep(TGpsimStep &Step) {
  std::string line;
  bool open = false;
  TGpsimAccess access;
  while (ReadLine(line)) {
    TGpsimStep next;
    if (ParseStepLine(line, next)) {
      // gpsim prints no end of a step, so the next step line closes the open one and is kept for
      // the following call.
      if (open) {
        FPending.swap(line);
        FHavePending = true;
        return true;
      }
      Step = std::move(next);
      Step.AfterCommand = FAfterCommand;
      FAfterCommand = false;
      open = true;
      ++StepsRead;
      continue;
    }
    // Tested before the check for an open step, because after a dump the marker arrives with no
    // step open. The flag waits for the next step line, the first step run after the command.
    if (WithoutPrompt(line) == CommandMarker) {
      FAfterCommand = true;
      continue;
    }
    if (!open) continue;
    if (line.find("*** Interrupt ***") != std::string::npos) {
      Step.Interrupt = true;
    } else if (ParseAccess(line, "Wrote: ", " to ", access)) {
      Step.Writes.push_back(access);
    } else if (ParseAccess(line, "Read: ", " from ", access)) {
      Step.Reads.push_back(access);
    } else {
      TGpsimDump probe;
      // A dump ends the batch and belongs to the step just read, so the step is complete without
      // waiting for another line.
      if (ParseDumpRow(line, probe)) {
        auto dump = std::make_shared<TGpsimDump>();
        if (!ReadDump(*dump, line)) return false;
        Step.Dump = dump;
        return true;
      }
    }
  }
  // When the output ends, a step already begun is still handed over.
  return open;
}

bool TGpsimSession::NextStep(TGpsimStep &Step) {
  if (!Error.empty()) return false;
  return ReadStep(Step);
}
