/*
 * Compares code unit by code unit, so a difference in case matters.
 */
#include "platform/path_compare.h"

namespace orvik {

bool SamePathText(NativePathText a, NativePathText b) { return a == b; }

}  // namespace orvik
