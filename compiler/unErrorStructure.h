// One message of a build (compiler, linker, HEX writer, IDE): created by the
// producer, handed to its message callback, owned by the receiver from then.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/TObject.h"

enum MessageKind : uint8_t { mkError = 0, mkHint = 1, mkWarning = 2, mkSuccess = 3 };

class TErrorStructure : public TObject {
public:
  int32_t Number = 0;
  // Line (from 1) in the upper 16 bits, column (from 1) in the lower 16;
  // 0 means no position.
  int32_t Position = 0;
  std::string FileName;  // without folder
  std::string Text;
  uint8_t Kind = mkError;

  int Line() const { return int(uint32_t(Position) >> 16); }
  int Column() const { return int(uint32_t(Position) & 0xFFFF); }
};

inline int32_t PackPosition(int line, int column) { return int32_t(uint32_t(line) << 16 | (uint32_t(column) & 0xFFFF)); }

// The receiver of a message takes ownership of it.
using TErrorEvent = std::function<void(std::unique_ptr<TErrorStructure>)>;
