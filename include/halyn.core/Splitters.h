// The two splitters of the properties' text form.
#pragma once

#include "halyn.system/String.h"
#include "halyn.system/Vector.h"

namespace HalynCore {

// Pieces that each begin with an occurrence of prefix (occurrences may
// overlap); text before the first occurrence is dropped, and a text without
// the prefix gives nothing.
HalynSystem::Vector<HalynSystem::String> PrefixSplitter(const HalynSystem::String &text,
                                                        const HalynSystem::String &prefix);
// The non-empty pieces between delimiters. Meant for one-character delimiters:
// the search resumes one byte after the start of an occurrence.
HalynSystem::Vector<HalynSystem::String> DelimSplitter(const HalynSystem::String &text,
                                                       const HalynSystem::String &delimiter);

}  // namespace HalynCore
