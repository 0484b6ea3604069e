#include "platform/path_compare.h"

#include <windows.h>

namespace orvik {

// The file system's own rule: an ordinal comparison with upper-case folding, no locale.
bool SamePathText(NativePathText a, NativePathText b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace orvik
