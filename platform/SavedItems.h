// The items of a save into a file that several windows share (a project, the
// Preferences' stored controls): each item (a key, or a whole list, as
// text) is written only when it differs from what this window last read
// from or wrote to the file, so that a value another window saved meanwhile
// stays unless this window changed that item itself.
#pragma once
#include <map>
#include <string>

struct TSavedItems {
  using TItems = std::map<std::string, std::string>;
  // What the window last read or wrote; none: every item is written.
  const TItems *Before = nullptr;
  // The items of this save, to be kept as the next save's Before once it
  // went through.
  TItems Items;

  // Takes `text` as the item `name` of this save; whether it is to be written.
  bool Changed(const std::string &name, std::string text) {
    auto [at, added] = Items.insert_or_assign(name, std::move(text));
    if (!Before) return true;
    auto was = Before->find(name);
    return was == Before->end() || was->second != at->second;
  }
};
