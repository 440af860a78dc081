// Numeric tables of the wideband transform coder (see SirenTables.cpp).
#pragma once

#include <cstdint>

namespace siren {

extern const int kVectorDimension[8];
extern const int kNumberOfVectors[8];
extern const int kMaxBin[8];
extern const float kStepSize[8];
extern const float kDeadZone[8];
extern const int kExpectedBits[8];
extern const float kCentroid[8][16];
extern const int16_t kDiffPowerBits[28][24];
extern const uint16_t kDiffPowerCodes[28][24];
// Twenty-four codes per row need 23 branching nodes (24 - 1), and each node holds a pair of
// entries.
extern const int16_t kDiffPowerTree[28][23][2];
extern const int16_t kSqvhBitcount0[196];
extern const uint16_t kSqvhCode0[196];
extern const int16_t kSqvhTree0[180][2];
extern const int16_t kSqvhBitcount1[100];
extern const uint16_t kSqvhCode1[100];
extern const int16_t kSqvhTree1[93][2];
extern const int16_t kSqvhBitcount2[49];
extern const uint16_t kSqvhCode2[49];
extern const int16_t kSqvhTree2[47][2];
extern const int16_t kSqvhBitcount3[625];
extern const uint16_t kSqvhCode3[625];
extern const int16_t kSqvhTree3[519][2];
extern const int16_t kSqvhBitcount4[256];
extern const uint16_t kSqvhCode4[256];
extern const int16_t kSqvhTree4[208][2];
extern const int16_t kSqvhBitcount5[243];
extern const uint16_t kSqvhCode5[243];
extern const int16_t kSqvhTree5[191][2];
extern const int16_t kSqvhBitcount6[32];
extern const uint16_t kSqvhCode6[32];
extern const int16_t kSqvhTree6[31][2];
extern const float kNoiseFillCat5[20];
extern const float kNoiseFillCat6[20];

// Per-category views of the vector tables above.
extern const int16_t *const kSqvhBitcount[7];
// Seven entries against the eight of kVectorDimension and kMaxBin: index 7 has no code table, so
// it must not be looked up here.
extern const uint16_t *const kSqvhCode[7];
// Each entry points to rows of two, so an element is reached as [table][node][side]. The pointer
// type drops the row count, which differs between trees (180 rows in kSqvhTree0, 31 in
// kSqvhTree6).
extern const int16_t (*const kSqvhTree[7])[2];
extern const int kSqvhTreeNodes[7];
extern const int kSqvhIndices[7];

// A single constant, unlike the 20-entry noise tables of categories 5 and 6.
constexpr float kNoiseFillCat7 = 0.70711f;

}  // namespace siren
