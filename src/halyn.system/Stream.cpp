/*
 * Forwards the stream operators to the Write overload for the operand's type, so a concrete stream
 * only has to implement Write. The result of Write is passed on, which lets calls be chained.
 */
#include "halyn.system/Stream.h"

namespace HalynSystem {

OStream &operator<<(OStream &stream, const char *text) { return stream.Write(text); }
OStream &operator<<(OStream &stream, unsigned int value) { return stream.Write(value); }
OStream &operator<<(OStream &stream, double value) { return stream.Write(value); }
OStream &operator<<(OStream &stream, const String &text) { return stream.Write(text); }
OStream &operator<<(OStream &stream, bool value) { return stream.Write(value); }
OStream &operator<<(OStream &stream, int value) { return stream.Write(value); }
OStream &operator<<(OStream &stream, float value) { return stream.Write(value); }
OStream &operator<<(OStream &stream, unsigned long value) { return stream.Write(value); }
OStream &operator<<(OStream &stream, unsigned short value) { return stream.Write(value); }
OStream &operator<<(OStream &stream, short value) { return stream.Write(value); }
OStream &operator<<(OStream &stream, char value) { return stream.Write(value); }
OStream &operator<<(OStream &stream, unsigned char value) { return stream.Write(value); }
// Object pointers without an overload of their own land here, because C++ prefers the conversion
// to const void * over the one to bool.
OStream &operator<<(OStream &stream, const void *pointer) { return stream.Write(pointer); }
// Long and long long are distinct types even where they have the same width, so both need their
// own overload to avoid an ambiguous call.
OStream &operator<<(OStream &stream, long long value) { return stream.Write(value); }
OStream &operator<<(OStream &stream, unsigned long long value) { return stream.Write(value); }
OStream &operator<<(OStream &stream, long value) { return stream.Write(value); }

}  // namespace HalynSystem
