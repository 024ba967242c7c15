// The reference count of a COM object the program or the stand-in implements: it starts at
// the one reference its maker holds, and the last release deletes the object.
#pragma once

#include <atomic>

#include "win/platform.h"

namespace hfgate::winrt {

class ReferenceCount {
  public:
    ULONG add() { return ++count_; }
    // Deletes object, the owner of this count, when the count drops to zero; the count left.
    template <class Object>
    ULONG release(Object* object) {
        const ULONG left = --count_;
        if (left == 0)
            delete object;
        return left;
    }

  private:
    std::atomic<ULONG> count_{1};
};

}  // namespace hfgate::winrt
