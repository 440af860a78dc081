#include "hnutil/hn_base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One run of the block encoder (and libb64's end step) over the input.
std::string Encode(const std::string &in, int charsPerLine) {
    std::string out(in.size() * 2 + 16, '\0');
    base64_encodestate state;
    base64_init_encodestate(&state);
    int n = hn_base64_encode_block(in.data(), static_cast<int>(in.size()), &out[0], &state, charsPerLine);
    n += base64_encode_blockend(&out[n], &state);
    out.resize(n);
    return out;
}

TEST(Base64Block, LineLengthRule) {
    const std::string twelve = "abcdefghijkl";  // four groups
    const std::string hundred(100, 'z');        // 34 groups, 136 characters
    const std::string plain = "YWJjZGVmZ2hpamts";
    std::string zs;
    for (int i = 0; i < 33; ++i) zs += "enp6";
    zs += "eg==";
    struct Case {
        const char *name;
        const std::string &in;
        int charsPerLine;
        std::string expected;
    } cases[] = {
        {"8 per line", twelve, 8, "YWJjZGVm\nZ2hpamts\n\n"},
        {"quotient rounds down", twelve, 11, "YWJjZGVm\nZ2hpamts\n\n"},
        {"4 per line", twelve, 4, "YWJj\nZGVm\nZ2hp\namts\n\n"},
        {"1 never breaks", twelve, 1, plain + "\n"},
        {"3 never breaks", twelve, 3, plain + "\n"},
        {"0 never breaks", twelve, 0, plain + "\n"},
        {"-1 never breaks", twelve, -1, plain + "\n"},
        {"longer line than text", twelve, 76, plain + "\n"},
        {"100 bytes, one line of 136", hundred, -1, zs + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, Encode(c.in, c.charsPerLine));
    }
    // 76 per line: a newline after every 19 groups.
    EXPECT_EQ(zs.substr(0, 76) + "\n" + zs.substr(76) + "\n", Encode(hundred, 76));
}

TEST(Base64Block, ResumesAcrossCallsAtAnyStep) {
    const std::string text = "any carnal pleasure.";
    const std::string whole = Encode(text, -1);
    for (size_t split = 0; split <= text.size(); ++split) {
        SCOPED_TRACE(split);
        std::string out(64, '\0');
        base64_encodestate state;
        base64_init_encodestate(&state);
        int n = hn_base64_encode_block(text.data(), static_cast<int>(split), &out[0], &state, -1);
        n += hn_base64_encode_block(text.data() + split, static_cast<int>(text.size() - split), &out[n], &state, -1);
        n += base64_encode_blockend(&out[n], &state);
        out.resize(n);
        EXPECT_EQ(whole, out);
    }
}

TEST(Base64Block, UnknownStepOrNegativeLengthWritesNothing) {
    char out[8] = {};
    base64_encodestate state;
    base64_init_encodestate(&state);
    EXPECT_EQ(0, hn_base64_encode_block("abc", -1, out, &state, -1));
    state.step = static_cast<base64_encodestep>(7);
    EXPECT_EQ(0, hn_base64_encode_block("abc", 3, out, &state, -1));
    EXPECT_EQ('\0', out[0]);
}

}  // namespace
