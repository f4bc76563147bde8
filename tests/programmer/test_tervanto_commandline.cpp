// TERVANTO's command line, operation chain, HEX history and dump texts,
// without windows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>

#include "TestSupport.h"
#include "platform/TRegistry.h"
#include "programmer/unDumpViews.h"
#include "programmer/unHexHistory.h"
#include "programmer/unTervantoCommandLine.h"

namespace {

using TSlots = std::array<std::string, SwitchSlots>;

// Builds the expected slots. Each operation letter is stored in its own slot, so the order of the
// letters in ops does not matter. Letters other than E, B, W and V land in the read slot, and
// slots not named stay empty.
TSlots Slots(std::string device, std::string file, std::string ops) {
  TSlots s;
  s[SlotDevice] = std::move(device);
  s[SlotFile] = std::move(file);
  for (char c : ops) {
    const int slot = c == 'E' ? SlotErase : c == 'B' ? SlotBlank : c == 'W' ? SlotWrite : c == 'V' ? SlotVerify : SlotRead;
    s[size_t(slot)] = std::string(1, c);
  }
  return s;
}

}  // namespace

// A value may be joined to its switch or follow as the next token, and it is taken whole:
// "/var/-w/-e.hex" sets no write or erase. Blanks and quotes around it are dropped, but its letter
// case is kept, so "pic18f452" stays lower case. Operation letters are stored in upper case
// whichever way they were typed.
TEST(TervantoCommandLine, SwitchesFromTheTokens) {
  struct TCase {
    const char *Name;
    std::vector<std::string> Tokens;
    TSlots Expect;
  } cases[] = {
      {"the IDE's line", {"-w", "-f/home/u/my work/first.hex", "-pPIC18F452", "-DON", "-Q"},
       Slots("PIC18F452", "/home/u/my work/first.hex", "W")},
      {"values as next tokens, lower case", {"-w", "-f", "/home/u/new-work/x.hex", "-p", "pic18f452"},
       Slots("pic18f452", "/home/u/new-work/x.hex", "W")},
      {"slash and upper-case letter", {"/P", "PIC18F452", "/W"}, Slots("PIC18F452", "", "W")},
      {"blanks around a value", {"-P", "  PIC18F452 "}, Slots("PIC18F452", "", "")},
      {"quotes around a value", {"-f\"/a b/x.hex\""}, Slots("", "/a b/x.hex", "")},
      {"a path value with switch letters", {"-f", "/var/-w/-e.hex", "-v"}, Slots("", "/var/-w/-e.hex", "V")},
      {"given in any order", {"-v", "-E", "-r", "/b", "-w"}, Slots("", "", "EBWVR")},
      {"the IDE's other switches, in any case", {"-DON", "-Q", "/don", "-q", "/Q"}, Slots("", "", "")},
      {"own options are no switches",
       {"--simulate", "--batch", "--simulate=/tmp/Chips-v", "-pX", "-r", "--save=/tmp/-w/read -e.hex"},
       Slots("X", "", "R")},
      {"nothing", {}, Slots("", "", "")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const TTervantoArguments a = ParseTervantoArguments(c.Tokens);
    EXPECT_FALSE(a.Bad()) << a.Error;
    // All slots are compared at once, so a switch that sets a slot it should not is caught too.
    EXPECT_EQ(a.Switches, c.Expect);
  }
}

// The program's own options fill fields of their own and leave the switch slots alone. An argument
// list is refused as a whole through Bad(), with the reason in Error.
TEST(TervantoCommandLine, OwnOptionsAndBadArguments) {
  TTervantoArguments a = ParseTervantoArguments({"--batch", "--simulate=/tmp/My Chips", "--simulate-timeout=25", "-v"});
  EXPECT_TRUE(a.Batch);
  EXPECT_TRUE(a.Simulate);
  EXPECT_EQ(a.SimulateDir, "/tmp/My Chips");
  EXPECT_EQ(a.SimulateTimeout, 25);
  EXPECT_EQ(a.Switches, Slots("", "", "V"));
  // Long options ignore letter case, and --simulate without a folder leaves SimulateDir empty.
  a = ParseTervantoArguments({"--SIMULATE"});
  EXPECT_TRUE(a.Simulate && a.SimulateDir.empty() && !a.Batch);
  EXPECT_TRUE(ParseTervantoArguments({"--help"}).Help);

  a = ParseTervantoArguments({"--batch", "--wait=0", "-p", "PIC16F84A", "-e"});
  EXPECT_FALSE(a.Bad()) << a.Error;
  // Zero is a valid wait, although a zero --simulate-timeout is refused below.
  EXPECT_EQ(a.WaitSeconds, 0);
  // Without --wait, a batch run gets the default wait.
  EXPECT_EQ(ParseTervantoArguments({"--batch", "-p", "PIC16F84A", "-b"}).WaitSeconds, DefaultWaitSeconds);
  // An unattended read keeps what it reads in the file --save names.
  a = ParseTervantoArguments({"--batch", "-r", "-pPIC16F84A", "--save=/tmp/my chips/read.hex"});
  EXPECT_FALSE(a.Bad()) << a.Error;
  EXPECT_EQ(a.SaveFile, "/tmp/my chips/read.hex");
  EXPECT_FALSE(ParseTervantoArguments({"--batch", "-e", "-w", "-v", "-r", "-f", "x.hex", "-pPIC16F84A", "--save=y.hex"}).Bad());

  // Every argument the program does not take is refused, and the error
  // names it; so is an unattended run that lacks what it needs.
  const struct {
    std::vector<std::string> Tokens;
    // A piece of text the error has to contain, not the whole message. Where something is missing
    // it names the missing thing: a batch run without a device has to mention "-p", and one
    // without any operation has to mention "operation".
    const char *Named;
  } bad[] = {
      {{"--bogus"}, "--bogus"},
      {{"-w", "-f"}, "-f"},
      {{"-p"}, "-p"},
      {{"-p", "  "}, "-p"},
      {{"--simulate="}, "--simulate"},
      {{"--simulate-timeout=x"}, "--simulate-timeout"},
      {{"--simulate-timeout=0"}, "--simulate-timeout"},
      {{"--batch=1"}, "--batch=1"},
      {{"-wv", "-p", "PIC16F84A"}, "-wv"},
      {{"-w", "-x"}, "-x"},
      {{"-o", "f"}, "-o"},
      {{"-we"}, "-we"},
      {{"-Write"}, "-Write"},
      {{"-DONE"}, "-DONE"},
      {{"/var/x.hex"}, "/var/x.hex"},
      {{"x.hex"}, "x.hex"},
      {{"-w", "-f", "x.hex", "extra"}, "extra"},
      {{"--batch", "-w", "-f", "x.hex"}, "-p"},
      {{"--batch", "-p", "PIC16F84A"}, "operation"},
      {{"--batch", "-p", "PIC16F84A", "-f", "x.hex"}, "operation"},
      {{"--batch", "-p", "PIC16F84A", "-v"}, "-f"},
      {{"--wait=5", "-p", "PIC16F84A", "-e"}, "--wait"},
      {{"--batch", "--wait=-1", "-p", "PIC16F84A", "-e"}, "--wait"},
      {{"--batch", "--wait=", "-p", "PIC16F84A", "-e"}, "--wait"},
      // A read whose result would go nowhere, and --save without such a read.
      {{"--batch", "-r", "-pPIC16F84A"}, "--save"},
      {{"--batch", "-e", "-r", "-pPIC16F84A"}, "--save"},
      {{"--batch", "-r", "-pPIC16F84A", "--save="}, "--save"},
      {{"--batch", "-r", "-pPIC16F84A", "--save"}, "--save"},
      {{"-r", "-pPIC16F84A", "--save=x.hex"}, "--save"},
      {{"--batch", "-b", "-pPIC16F84A", "--save=x.hex"}, "--save"},
  };
  // The refused lists cover three kinds: arguments that are unknown or have bad values, switches
  // that only resemble known ones ("-we" is not "-w" and "-e", "-DONE" is not "-DON"), and options
  // that need others, such as --wait and --save, which are refused without --batch.
  for (const auto &c : bad) {
    // The first token labels the case, so no list in the table may be empty.
    SCOPED_TRACE(c.Tokens.front());
    const TTervantoArguments r = ParseTervantoArguments(c.Tokens);
    EXPECT_TRUE(r.Bad());
    EXPECT_NE(r.Error.find(c.Named), std::string::npos) << r.Error;
  }
}

// Only these fragments have to appear, so the wording around them can change freely. A new option
// needs its fragment added here.
TEST(TervantoCommandLine, UsageListsWhatTheProgramTakes) {
  const std::string usage = TervantoUsage("/chips");
  for (const char *taken : {"-p DEVICE", "-f FILE", "-e -b -w -v -r", "-DON -Q", "--batch", "--wait=SECONDS",
                            "--save=FILE.hex", "--simulate[=DIR]", "--simulate-timeout=N", "--help"})
    EXPECT_NE(usage.find(taken), std::string::npos) << taken;
}

TEST(TervantoCommandLine, DeviceNamesMatchIgnoringCase) {
  const int index = DeviceIndexOf("PIC18F452");
  // This has to stop the test on failure: an index of -1 converted to size_t below would reach far
  // outside the name list.
  ASSERT_GE(index, 0);
  EXPECT_EQ(TervantoDeviceNames()[size_t(index)], "PIC18F452");
  EXPECT_EQ(DeviceIndexOf("pic18f452"), index);
  EXPECT_EQ(DeviceIndexOf("Pic18F452"), index);
  // The whole name has to match; a known name with one more letter is not found, and neither is an
  // empty one.
  EXPECT_EQ(DeviceIndexOf("PIC18F452X"), -1);
  EXPECT_EQ(DeviceIndexOf(""), -1);
}

// What keeps a file from being loaded or saved, said before anything is
// opened: a device such as /dev/zero never ends and a FIFO blocks the
// reading, and a safe save would put a file in the place of either.
TEST(TervantoCommandLine, FilesThatCannotBeLoadedOrSaved) {
  TTempDir dir;
  const std::string hex = dir.Write("a.hex", ":00000001FF\n");
  // The FIFO has no writer, so a check that opened it for reading would hang the test rather than
  // fail it.
  const std::string fifo = dir.File("pipe.hex");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir.File("folder.hex"));
  const struct {
    // The expected messages, where an empty text means that nothing stands in the way. Loading and
    // saving differ: a file that does not exist cannot be loaded but can be saved, as long as its
    // folder exists.
    std::string Path, Load, Save;
  } cases[] = {
      {hex, "", ""},
      {dir.File("new.hex"), "The file " + dir.File("new.hex") + " does not exist.", ""},
      {dir.File("folder.hex"), "\"" + dir.File("folder.hex") + "\" is a folder, not a HEX file",
       "Can not write \"" + dir.File("folder.hex") + "\": it is a folder"},
      {"/dev/zero", "\"/dev/zero\" is a character device, not a regular file",
       "Can not write \"/dev/zero\": it is a character device, not a regular file"},
      {fifo, "\"" + fifo + "\" is a FIFO, not a regular file",
       "Can not write \"" + fifo + "\": it is a FIFO, not a regular file"},
      {dir.File("gone/x.hex"), "The file " + dir.File("gone/x.hex") + " does not exist.",
       "Can not write \"" + dir.File("gone/x.hex") + "\": the folder " + dir.File("gone") + " does not exist"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(HexFileProblem(c.Path), c.Load);
    EXPECT_EQ(SaveFileProblem(c.Path), c.Save);
  }
  // The second argument tells whether operations were asked for. When true, the text also says
  // that none of them ran; when false, it speaks of the file alone.
  EXPECT_EQ(CommandLineRefusedText(NoDeviceText("PIC18F8772"), true),
            "There is no device PIC18F8772 in the device list.\r\nNo file was loaded, and none of the command "
            "line's operations was run.");
  EXPECT_EQ(CommandLineRefusedText(HexFolderText("/x"), false), "\"/x\" is a folder, not a HEX file.\r\nNo file was loaded.");
}

// The order typed has no effect: each operation sits in a fixed slot, and the slots are searched
// from erase to read. Taking an operation uses it up, which is what ends the loop.
TEST(TervantoCommandLine, TheChainRunsInSlotOrderOnce) {
  TStringList list;
  FillSwitchList(list, ParseTervantoArguments({"-v", "-r", "-e", "-w", "-b"}).Switches);
  // Seven entries: the device, the file and one for each of the five operations, given or not.
  ASSERT_EQ(list.Count(), 7);
  std::vector<TDeviceOp> ran;
  while (auto op = TakeNextOperation(list)) ran.push_back(*op);
  EXPECT_EQ(ran, (std::vector<TDeviceOp>{TDeviceOp::Erase, TDeviceOp::Blank, TDeviceOp::Write, TDeviceOp::Verify,
                                         TDeviceOp::Read}));
  // A taken operation is blanked rather than deleted, so the positions of the other slots do not
  // shift.
  EXPECT_EQ(list.Count(), 7);  // the device and file stay
  list.Clear();
  // A list with no entries at all gives no operation, rather than being read by position.
  EXPECT_FALSE(TakeNextOperation(list));
}

// An operation fails if it did not complete, or if it is a verify or blank check that counted code
// errors. The same count after a completed read means nothing.
TEST(TervantoCommandLine, AFailedOperationEndsTheChain) {
  struct TCase {
    TDeviceOp Op;
    TOpResult Result;
    int CodeErrors;
    bool Failed;
  } cases[] = {
      {TDeviceOp::Write, TOpResult::Completed, 0, false},  {TDeviceOp::Verify, TOpResult::Completed, 0, false},
      {TDeviceOp::Verify, TOpResult::Completed, 3, true},  {TDeviceOp::Blank, TOpResult::Completed, 1, true},
      {TDeviceOp::Write, TOpResult::Aborted, 0, true},     {TDeviceOp::Erase, TOpResult::NotStarted, 0, true},
      {TDeviceOp::Read, TOpResult::Completed, 5, false},  // a read compares nothing
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(OperationPanelText(c.Op)) + " " + OpResultName(c.Result));
    TProgrammerState state;
    // The list is filled the same way for each case, so whether it is empty afterwards depends
    // only on the outcome.
    FillSwitchList(state.SwitchList, Slots("PIC16F877A", "", "WVR"));
    state.CodeErrors = c.CodeErrors;
    TChainOutcome outcome;
    outcome.OperationEnded(c.Op, c.Result, state);
    EXPECT_EQ(outcome.Failed(), c.Failed);
    EXPECT_EQ(outcome.ExitStatus(), c.Failed ? ExitFailure : ExitSuccess);
    // A failure empties the whole list, so TakeNextOperation finds nothing more to run; a success
    // leaves it as it was.
    EXPECT_EQ(state.SwitchList.Empty(), c.Failed);
  }
}

// Each run of tabs, blanks and line breaks becomes one blank, and those at the start are dropped.
// The "\t\t\r\n\r\n" in the second message therefore ends up as a single blank before "- Code
// Memory".
TEST(TervantoCommandLine, AMessageBoxIsOneLine) {
  EXPECT_EQ(BatchLine(TMsgKind::Information, "There is no differences.\r\nVerification SUCCESS!"),
            "Information: There is no differences. Verification SUCCESS!");
  EXPECT_EQ(BatchLine(TMsgKind::Error, "\tDevice is NOT Blank !\t\t\r\n\r\n- Code Memory"),
            "Error: Device is NOT Blank ! - Code Memory");
  // An empty message still gets its kind, with the colon and the blank after it.
  EXPECT_EQ(BatchLine(TMsgKind::Confirmation, ""), "Confirmation: ");
  // The answer that was given follows the message on the same line, so a log shows both.
  EXPECT_EQ(BatchAnswerLine(TMsgKind::Confirmation, "Load only what fits?", TModalResult::No),
            "Confirmation: Load only what fits? -> No");
}

// ------------------------------------------------------------------ history

TEST(TervantoHistory, LoadingMovesOrInsertsAtTheTop) {
  // Files are added from the highest number down, because each Add puts its file on top. In the
  // result, entry n is "/fn.hex", which makes every later move easy to read.
  auto make = [](int count) {
    THexHistory h;
    for (int n = count; n >= 1; --n) h.Add("/f" + std::to_string(n) + ".hex");
    return h;
  };
  THexHistory h = make(10);
  ASSERT_EQ(h.Entry(1), "/f1.hex");
  ASSERT_EQ(h.Entry(10), "/f10.hex");
  h.Add("/f3.hex");  // entry 3 moves to 1, 1 and 2 move down, 4 .. 10 stay
  EXPECT_EQ(h.Entry(1), "/f3.hex");
  EXPECT_EQ(h.Entry(2), "/f1.hex");
  EXPECT_EQ(h.Entry(3), "/f2.hex");
  // Only the entries above the old place of the file move; a plain insertion would have pushed /f4
  // down as well.
  for (int n = 4; n <= 10; ++n) EXPECT_EQ(h.Entry(n), "/f" + std::to_string(n) + ".hex");

  h = make(10);
  h.Add("/new.hex");  // an eleventh file drops the oldest
  EXPECT_EQ(h.Entry(1), "/new.hex");
  EXPECT_EQ(h.Entry(10), "/f9.hex");

  h = make(10);
  h.Swap(5);  // entries 1 and 5 change places, nothing else moves
  EXPECT_EQ(h.Entry(1), "/f5.hex");
  EXPECT_EQ(h.Entry(5), "/f1.hex");
  EXPECT_EQ(h.Entry(2), "/f2.hex");
  EXPECT_EQ(h.Entry(6), "/f6.hex");

  h = make(2);
  // Add compares names exactly, so /F1.HEX and /f1.hex are two files and both keep an entry.
  h.Add("/F1.HEX");  // letter case counts
  EXPECT_EQ(h.Entry(1), "/F1.HEX");
  EXPECT_EQ(h.Entry(2), "/f1.hex");
  // An empty name is ignored and does not take the top entry.
  h.Add("");
  EXPECT_EQ(h.Entry(1), "/F1.HEX");
  EXPECT_TRUE(h.Any());
  h.Clear();
  EXPECT_FALSE(h.Any());
  // Entries are numbered 1 to 10, and a number on either side gives an empty text.
  EXPECT_EQ(h.Entry(0), "");
  EXPECT_EQ(h.Entry(11), "");
}

// Entries 2 and 4 to 9 are left empty, and loading has to bring the others back at their own
// numbers rather than closed up.
TEST(TervantoHistory, StoredWithItsGapsAndCaptions) {
  TTempDir dir;
  const std::string reg = dir.File("registry.ini");
  THexHistory h;
  h.SetEntry(1, "/a b/First.HEX");
  h.SetEntry(3, "/c.hex");
  h.SetEntry(10, "/j.hex");
  ASSERT_TRUE(SaveHexHistory(h, reg));
  EXPECT_EQ(LoadTervantoSettings(reg).History, h);
  TRegistry r(reg);
  ASSERT_TRUE(r.OpenKey(SettingsKey, false));
  EXPECT_EQ(r.ReadString("LastFile1"), "/a b/First.HEX");
  // An empty entry is stored as an empty value instead of being left out, so a name saved there
  // earlier is overwritten and cannot return at the next load.
  EXPECT_TRUE(r.ValueExists("LastFile2"));
  EXPECT_EQ(r.ReadString("LastFile2"), "");
  EXPECT_EQ(THexHistory::MenuCaption(1, "/x.hex"), "&1 - /x.hex");
  EXPECT_EQ(THexHistory::MenuCaption(9, "/x.hex"), "&9 - /x.hex");
  // Entry 10 takes the 0 key, with the mark before its second digit; a mark before the 1 would
  // clash with entry 1.
  EXPECT_EQ(THexHistory::MenuCaption(10, "/x.hex"), "1&0 - /x.hex");
}

// The history and each group of settings are one write of the registry: a
// kill between values can leave no half of them (LastFile4 = LastFile5).
TEST(TervantoHistory, TheHistoryAndEachSettingsGroupAreOneWrite) {
  TTempDir dir;
  const std::string reg = dir.File("registry.ini");
  THexHistory h;
  for (int n = 1; n <= THexHistory::Size; ++n) h.SetEntry(n, "/f" + std::to_string(n) + ".hex");
  // The first save also has to create the key, so it is done before the counting starts.
  ASSERT_TRUE(SaveHexHistory(h, reg));  // the key made
  // Adding on top shifts every entry, so the next save changes all ten values. Saved one by one,
  // they would show as more than one write.
  h.Add("/new.hex");
  // The number of renames in the folder stands for the number of times the registry file was
  // replaced.
  EXPECT_EQ(RenamesWhile(dir.Path(), [&] { EXPECT_TRUE(SaveHexHistory(h, reg)); }), 1);
  EXPECT_EQ(LoadTervantoSettings(reg).History, h);
  TTervantoSettings s;
  s.PicIndex = 57;
  EXPECT_EQ(RenamesWhile(dir.Path(), [&] { SaveSetupSettings(s, reg); }), 1);
  EXPECT_EQ(RenamesWhile(dir.Path(), [&] { SaveUsbSettings(s.Usb, reg); }), 1);
  // Saving the USB group afterwards has not disturbed the value that the setup group stored.
  EXPECT_EQ(LoadTervantoSettings(reg).PicIndex, 57);
}

// A long path is shortened in the middle, so that the file's name shows in
// the Reload menu; an "&" of a path is no shortcut mark. (The whole path
// was the caption, and a long one hid the name.)
TEST(TervantoHistory, MenuCaptionsShowTheFileName) {
  const std::string deep = "/home/ann/projects/blinker/firmware/releases/2024/march/build/output/BLINKER.HEX";
  const std::string caption = THexHistory::MenuCaption(2, deep);
  // Searching with rfind from position 0 finds the text only at the very start, so this checks how
  // the caption begins.
  EXPECT_EQ(caption.rfind("&2 - /home/", 0), 0u) << caption;
  EXPECT_NE(caption.find("/.../"), std::string::npos) << caption;
  // The last 12 characters are the slash and the whole file name, which must never be cut.
  EXPECT_EQ(caption.substr(caption.size() - 12), "/BLINKER.HEX") << caption;
  // The 5 covers "&2 - "; the length limit applies to the path alone.
  EXPECT_LE(caption.size(), 5 + THexHistory::MenuPathLength);
  // A menu shows "&&" as one "&".
  EXPECT_EQ(THexHistory::MenuCaption(3, "/a&b/x.hex"), "&3 - /a&&b/x.hex");
}

TEST(TervantoHistory, FileInformation) {
  TTempDir dir;
  const std::string plain = dir.Write("first.hex", ":00000001FF\n");
  // The dot at the start of the name is what makes the file hidden.
  const std::string hidden = dir.Write(".kept.hex", std::string(100, 'x'));
  // Mode 0444 has no write permission for anyone, which has to show up as read-only.
  ASSERT_EQ(::chmod(hidden.c_str(), 0444), 0);
  THexFileInfo i = ReadHexFileInfo(plain);
  EXPECT_TRUE(i.Exists && i.AttributesKnown);
  EXPECT_EQ(i.Name, "first.hex");
  // The location keeps its closing slash.
  EXPECT_EQ(i.Location, dir.Path() + "/");
  EXPECT_FALSE(i.Hidden || i.ReadOnly);
  // The line has 11 characters and a line break, hence 12 bytes.
  EXPECT_EQ(FileSizeText(i), "12 Bytes");
  i = ReadHexFileInfo(hidden);
  EXPECT_TRUE(i.Hidden && i.ReadOnly);
  EXPECT_EQ(FileSizeText(i), "100 Bytes");
  i = ReadHexFileInfo(dir.File("gone.hex"));
  EXPECT_FALSE(i.Exists || i.AttributesKnown);
  // The size of a missing file is shown as unknown, not as 0 bytes.
  EXPECT_EQ(FileSizeText(i), "?");
}

// -------------------------------------------------------------------- dumps

TEST(TervantoDumps, ProgramLinesInWordsAndBytes) {
  std::vector<uint16_t> words(256, 0x3FFF);
  words[8] = 0x2804;
  words[9] = 0x0041;  // 'A'
  words[10] = 0x307E;  // '~'
  words[11] = 0x007F;  // beyond '~'
  const TCodeView wv{{words, {}}, 256};
  EXPECT_EQ(wv.Lines(), 32);
  EXPECT_EQ(CodeDumpLine(wv, 1), "0008: 2804 0041 307E 007F 3FFF 3FFF 3FFF 3FFF ; .A~.....");
  EXPECT_EQ(CodeDumpLine(wv, 31).substr(0, 6), "00F8: ");
  // Lines are numbered from 0, so 32 is the first one past the end and gives an empty text.
  EXPECT_EQ(CodeDumpLine(wv, 32), "");

  // The buffer is larger than the device: the view's size of 0x8000 sets where the dump ends,
  // which makes 4095 the last line, at 4095 * 8 = 0x7FF8. Byte addresses have five digits, word
  // addresses four.
  std::vector<uint8_t> bytes(0x20000, 0xFF);
  bytes[0x10] = 'H';
  // 0x20 is the first value shown as itself, a blank; 0x1F just below it becomes a dot.
  bytes[0x11] = 0x20;
  bytes[0x12] = 0x1F;
  const TCodeView bv{{{}, bytes}, 0x8000};
  EXPECT_EQ(CodeDumpLine(bv, 2), "00010: 48 20 1F FF FF FF FF FF ; H ......");
  EXPECT_EQ(CodeDumpLine(bv, 4095).substr(0, 7), "07FF8: ");

  EXPECT_EQ(CodeDumpSizeText(8192, false), "Program Memory Size: 8K");
  EXPECT_EQ(CodeDumpSizeText(0x8000, true), "Program Memory Size: 32K");
  // Under 1 K the size is given in the memory's cells, never as "0K".
  EXPECT_EQ(CodeDumpSizeText(256, false), "Program Memory Size: 256 Words");
  EXPECT_EQ(CodeDumpSizeText(512, false), "Program Memory Size: 512 Words");
  // 1024 is the first size given in K.
  EXPECT_EQ(CodeDumpSizeText(1024, false), "Program Memory Size: 1K");
}

// A page holds 30 lines, so the last allowed first line is the line count less 30, and never below
// 0: 1024 lines give 994.
TEST(TervantoDumps, ScrollingKeepsTheLastPageFull) {
  // 32 lines: positions 0 .. 2; the end shows lines 2 .. 31.
  EXPECT_EQ(LastFirstLine(32), 2);
  // Positions outside the range are moved to its nearest end: 31 becomes 2 and -4 becomes 0.
  EXPECT_EQ(FirstLineShown(31, 32), 2);
  EXPECT_EQ(FirstLineShown(-4, 32), 0);
  EXPECT_EQ(LastFirstLine(20), 0);  // fewer lines than a page: never before line 0
  EXPECT_EQ(LastFirstLine(1024), 994);
  // The wheel: away from the user scrolls up, towards the user down.
  EXPECT_EQ(WheelPosition(10, 1, 1024), 9);
  // Each step of the wheel moves one line, and a negative step moves down: 10 - (-3) = 13.
  EXPECT_EQ(WheelPosition(10, -3, 1024), 13);
  EXPECT_EQ(WheelPosition(0, 1, 1024), 0);
  // At either end the wheel changes nothing.
  EXPECT_EQ(WheelPosition(994, -1, 1024), 994);
}

// A row holds 16 bytes, so 1024 bytes need 64 rows, of which no more than 16 are shown at a time.
TEST(TervantoDumps, EepromGridTexts) {
  struct TCase {
    uint32_t Size;
    int Rows, Shown;
  } sizes[] = {{0, 0, 0}, {64, 4, 4}, {128, 8, 8}, {256, 16, 16}, {1024, 64, 16}};
  for (const auto &c : sizes) {
    EXPECT_EQ(EepromRows(c.Size), c.Rows) << c.Size;
    EXPECT_EQ(EepromRowsShown(c.Size), c.Shown) << c.Size;
  }
  EXPECT_EQ(EepromDumpSizeText(128), "Data Memory Size: 128 Bytes");
  EXPECT_EQ(EepromRowAddress(0), "0x00");
  EXPECT_EQ(EepromRowAddress(1), "0x10");
  // Addresses have at least two digits and grow when needed: row 63 starts at 63 * 16 = 1008, or
  // 0x3F0.
  EXPECT_EQ(EepromRowAddress(63), "0x3F0");
  EXPECT_EQ(EepromCellAddress(0, 1), "0x00");
  // Rows count from 0 but cell columns from 1, so the address is row * 16 + column - 1: 2 * 16 +
  // 15 = 47, or 0x2F.
  EXPECT_EQ(EepromCellAddress(2, 16), "0x2F");
  EXPECT_EQ(EepromCellAddress(63, 16), "0x3FF");
  EXPECT_EQ(EepromCellText(0x0A), "0A");
}

// Length is that of the text already in the cell. A third digit is refused unless text is
// selected, because it then replaces the selection. Backspace is accepted even in an empty cell,
// and a character that is no hex digit is refused even over a selection.
TEST(TervantoDumps, ByteEditRules) {
  struct TKey {
    char Ch;
    int Length;
    bool Selected, Accepted;
  } keys[] = {
      {'5', 0, false, true},  {'a', 1, false, true},  {'F', 1, false, true},  {'g', 0, false, false},
      {' ', 0, false, false}, {'5', 2, false, false}, {'5', 2, true, true},   {'\b', 2, false, true},
      {'\b', 0, false, true}, {'-', 1, true, false},
  };
  for (const auto &k : keys)
    EXPECT_EQ(EepromEditAccepts(k.Ch, k.Length, k.Selected), k.Accepted)
        << "'" << k.Ch << "' " << k.Length << " " << k.Selected;
  // The text is read as hex, and text that is not entirely hex digits counts as 0. A leading blank
  // is enough for that: " 1" gives 0.
  const std::pair<const char *, int> values[] = {{"", 0}, {"5", 5}, {"a", 10}, {"FF", 255}, {"0G", 0}, {" 1", 0}};
  for (const auto &[text, value] : values) EXPECT_EQ(EepromEditValue(text), value) << text;
  EXPECT_EQ(EepromEditCompleted(""), "00");
  EXPECT_EQ(EepromEditCompleted("5"), "05");
  // Completing a cell does drop blanks, then fills up to two digits with a leading zero.
  EXPECT_EQ(EepromEditCompleted(" A "), "0A");
  EXPECT_EQ(EepromEditCompleted("7F"), "7F");

  // Columns run from 1 to 16. After column 16 the edit goes to column 1 of the next row, and after
  // the last row back to row 0. Rows counts all rows of the memory, up to 64, not only the 16 on
  // show.
  struct TMove {
    int Row, Column, Rows, NextRow, NextColumn;
  } moves[] = {{0, 1, 8, 0, 2}, {0, 16, 8, 1, 1}, {7, 16, 8, 0, 1}, {63, 15, 64, 63, 16}, {63, 16, 64, 0, 1}};
  for (const auto &m : moves) {
    // EepromNextCell changes its arguments in place, so it works on copies and the original
    // position stays available for the failure message.
    int row = m.Row, column = m.Column;
    EepromNextCell(row, column, m.Rows);
    EXPECT_EQ(std::make_pair(row, column), std::make_pair(m.NextRow, m.NextColumn)) << m.Row << "," << m.Column;
  }
}
