/*
 * Turns bytes into base64 text as a state machine over libb64's encoder state: each input byte
 * moves one step on, and bits that do not yet fill a character wait in the state for the next byte
 * or the next call.
 */
#include "hn_base64.h"

static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int hn_base64_encode_block(const char *plaintext, int length, char *out, base64_encodestate *state, int charsPerLine) {
    if (length < 0 || (state->step != step_A && state->step != step_B && state->step != step_C)) return 0;
    const unsigned char *in = (const unsigned char *)plaintext;
    const unsigned char *end = in + length;
    char *o = out;
    unsigned carried = (unsigned char)state->result;
    base64_encodestep step = state->step;
    const int groupsPerLine = charsPerLine >= 1 ? charsPerLine / 4 : 0;

    for (;;) {
        unsigned byte;
        /* The bytes 77, 97 and 110 of "Man" pass steps A, B and C: index 19 with 16 carried, 16 |
           6 = 22 with 4 carried, then 4 | 1 = 5 and 46, which spells TWFu. */
        switch (step) {
        case step_A:
            if (in == end) goto done;
            byte = *in++;
            *o++ = kAlphabet[byte >> 2];
            carried = (byte & 0x03) << 4;
            step = step_B;
            break;
        case step_B:
            if (in == end) goto done;
            byte = *in++;
            *o++ = kAlphabet[carried | (byte >> 4)];
            carried = (byte & 0x0f) << 2;
            step = step_C;
            break;
        case step_C:
            if (in == end) goto done;
            byte = *in++;
            *o++ = kAlphabet[carried | (byte >> 6)];
            *o++ = kAlphabet[byte & 0x3f];
            carried = 0;
            step = step_A;
            /* The group count lives in the state, so a line begun in one call is finished in the
               next. */
            if (++state->stepcount == groupsPerLine && charsPerLine >= 1) {
                *o++ = '\n';
                state->stepcount = 0;
            }
            break;
        }
    }
done:
    state->result = (char)carried;
    state->step = step;
    return (int)(o - out);
}
