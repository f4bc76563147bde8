// Settings files of both programs (registry.ini, the IDE's INI files, its
// templates and colour schemes): one that exists but could not be read is
// never written (TIniFile refuses), and a program whose settings cannot be
// kept says so once per run, through the handler it installs.
#pragma once
#include <functional>
#include <string>
#include <string_view>

class TIniFile;

// "The settings are not saved in "<file>": <reason>."
std::string SettingsNotSavedText(const std::string &file, const std::string &reason);
// The handler told at the first settings file of a run that was not saved.
// Installing one starts a new run: its first failure is told again.
void OnSettingsNotSaved(std::function<void(const std::string &text)> handler);
// Tells the handler, at the first call of a run only.
void SettingsNotSaved(const std::string &file, const std::string &reason);
// Whether the settings file `path` can be kept: the file, when it is there,
// can be read and written, and its folder written. False, and the handler
// told, when not; the programs ask at start, so that the user hears of it
// before anything is lost. A settings folder that is not used (one that
// another user made, SettingsFolderProblem) is told as "The settings are
// not saved in "<folder>": the folder belongs to another user, so the
// settings folder is not used."
bool CheckSettingsFile(const std::string &path);
// Writes `ini` (UpdateFile); false, and the handler told, when that fails.
bool SaveSettingsFile(TIniFile &ini);
// Writes a settings file that is no INI file safely, unless it exists and
// cannot be read or the bytes are more than a settings file may hold
// (MaxSettingsFileSize); false, with the reason in `error`, when it is not
// written.
bool WriteSettingsBytes(const std::string &path, std::string_view bytes, std::string *error = nullptr);
