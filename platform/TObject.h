// Root of the system's polymorphic objects: string lists and owner lists hold
// TObject pointers, as the class library's lists do.
#pragma once

class TObject {
public:
  TObject() = default;
  TObject(const TObject &) = default;
  TObject &operator=(const TObject &) = default;
  virtual ~TObject() = default;
};
