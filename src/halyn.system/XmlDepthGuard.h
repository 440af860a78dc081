// The stack guard in front of TinyXML, whose parse recurses once per element
// level: it scans the text the way TinyXML's parser reads it and reports
// whether elements ever nest deeper than limit.
#pragma once

namespace HalynSystem {

bool XmlWithinDepth(const char *text, int limit);

}  // namespace HalynSystem
