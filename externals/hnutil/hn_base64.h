// Base64 block encoder with a per-call line length, over libb64's encoder
// state (libb64 itself supplies the state, the end-of-block step and decoding).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// libb64's headers carry no C++ guards of their own.
#include <b64/cdecode.h>
#include <b64/cencode.h>

// Encodes length bytes, resuming at the state's step and carried bits and
// storing them again at the end; returns the characters written. With
// charsPerLine >= 1 a newline follows every charsPerLine / 4 groups of four
// characters (so 1 to 3 never break); below 1 lines are never broken. Output
// needs 4 * ceil(length / 3) bytes plus one per newline. A state whose step is
// unknown, or a negative length, writes nothing.
int hn_base64_encode_block(const char *plaintext, int length, char *out, base64_encodestate *state, int charsPerLine);

#ifdef __cplusplus
}
#endif
