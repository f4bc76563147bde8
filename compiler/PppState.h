// Options and defined symbols of one preprocessor run, shared by the text
// being preprocessed and every file it includes.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Base of every preprocessor failure; the compiler reports its message as
// error 32.
class EPppError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class EPppState : public EPppError {
public:
  using EPppError::EPppError;
};

enum PppOption : uint8_t { poProcessIncludes = 1, poProcessDefines = 2, poStripComments = 4 };
using PppOptions = uint8_t;  // a set of PppOption bits

class TPppState {
public:
  virtual ~TPppState() = default;
  virtual PppOptions GetOptions() const { return FOptions; }
  virtual void PushState() = 0;
  virtual void PopState() = 0;
  virtual bool IsDefined(std::string_view Symbol) const = 0;
  virtual void Define(std::string_view Symbol) = 0;
  virtual void Undef(std::string_view Symbol) = 0;
  void SetOptions(PppOptions Options) { FOptions = Options; }

protected:
  PppOptions FOptions = 0;
};

// A stack of define scopes, each mapping a symbol (compared without regard to
// case) to 1 (defined) or 0 (explicitly undefined). The innermost scope that
// holds a symbol decides whether it is defined; the stack starts with one
// empty base scope, which PopState never removes.
class TSimplePppState : public TPppState {
public:
  explicit TSimplePppState(size_t Buckets = 1033);
  void PushState() override;
  void PopState() override;
  bool IsDefined(std::string_view Symbol) const override;
  void Define(std::string_view Symbol) override;
  // Removes the symbol from the innermost scope when it is there, otherwise
  // records it there as undefined (hiding outer definitions).
  void Undef(std::string_view Symbol) override;

private:
  using TScope = std::unordered_map<std::string, int>;
  size_t FBuckets;
  std::vector<TScope> FScopes;
};
