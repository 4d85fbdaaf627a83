/*
 * Turns the 72-byte stored table into 48 bytes of key material and back. Each of the four 12-byte
 * parts comes from one table fragment, given by kFragments, through the first and second
 * transforms of its kRecipes entry. HideKeyMaterial applies the undo pair in reverse order and
 * writes each result back in place of its fragment. Each intermediate result lives in a Scratch,
 * so it is wiped when its loop pass ends.
 */
#include "obfuscation/obscurity/key_material.h"

#include <cstring>

#include "obfuscation/obscurity/security_exception.h"
#include "platform/secure_memory.h"

namespace Obscurity {
namespace {

// Only a keystream source for unscrambling the fragments; never key material itself.
constexpr char kPassPhrase[] = "Qv7#mPz!Lr2@Wd9&Ky4$Hn8*Jt3^Bx6%Gs1=F";
static_assert(sizeof kPassPhrase == 38, "the pass-phrase has 37 characters");

constexpr std::uint32_t kPartSize = 12;
constexpr std::uint32_t kGroupSize = 8;
// kReorder is a permutation of 0 to 11: Reorder takes output byte i from input byte kReorder[i],
// and Unreorder puts it back.
constexpr std::uint32_t kReorder[kPartSize] = {7, 2, 10, 0, 5, 11, 3, 8, 1, 9, 4, 6};
// In each 8-byte group, positions 1, 3, 4 and 6 carry data and the other four carry filler.
constexpr std::uint32_t kKeptPositions[4] = {1, 3, 4, 6};

// Where each fragment sits in the table, in the order its key material part is assembled.
struct Fragment {
  std::uint32_t offset;
  std::uint32_t size;
};
// The sizes 12, 24, 24 and 12 total 72 and tile the table without overlap: 0–24, 24–36, 36–48 and
// 48–72.
constexpr Fragment kFragments[4] = {{36, 12}, {0, 24}, {48, 24}, {24, 12}};

// Clears a transform's intermediate result when it goes out of scope.
class Scratch {
 public:
  explicit Scratch(MemBuff buffer) : buffer(std::move(buffer)) {}
  ~Scratch() { Wipe(buffer); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const MemBuff& operator*() const { return buffer; }

 private:
  MemBuff buffer;
};

MemBuff Reorder(const MemBuff& in) {
  MemBuff out(kPartSize, 1);
  // For example, out[0] = in[7] and out[1] = in[2].
  for (std::uint32_t i = 0; i < kPartSize; ++i) out.Data()[i] = in.Data()[kReorder[i]];
  return out;
}

MemBuff Unreorder(const MemBuff& in) {
  MemBuff out(kPartSize, 1);
  for (std::uint32_t i = 0; i < kPartSize; ++i) out.Data()[kReorder[i]] = in.Data()[i];
  return out;
}

// Its own inverse.
MemBuff Keystream(const MemBuff& in) {
  MemBuff out(in.Size(), 1);
  for (std::uint32_t i = 0; i < in.Size(); ++i) {
    // Because 5 and 37 are coprime, (5i + 11) % 37 visits all 37 characters before repeating. XOR
    // with the same byte twice restores the input.
    out.Data()[i] = in.Data()[i] ^ static_cast<unsigned char>(kPassPhrase[(5 * i + 11) % 37]);
  }
  return out;
}

MemBuff DropFiller(const MemBuff& in) {
  // Halves the size: a 24-byte fragment gives 12 bytes, 4 from each 8-byte group. The input size
  // must be a multiple of 8.
  MemBuff out(in.Size() / 2, 1);
  std::uint32_t kept = 0;
  for (std::uint32_t group = 0; group < in.Size(); group += kGroupSize) {
    for (std::uint32_t position : kKeptPositions) out.Data()[kept++] = in.Data()[group + position];
  }
  return out;
}

// Filler bytes depend on the group's data so that no filler pattern repeats across groups.
MemBuff InsertFiller(const MemBuff& in) {
  MemBuff out(in.Size() * 2, 1);
  for (std::uint32_t group = 0; group * 4 < in.Size(); ++group) {
    const unsigned char* data = in.Data() + group * 4;
    unsigned char* target = out.Data() + group * kGroupSize;
    for (std::uint32_t j = 0; j < kGroupSize; ++j) {
      // Every byte first gets a filler value, wrapped to 8 bits by the cast. The data positions
      // are then overwritten by the loop below.
      target[j] = static_cast<unsigned char>(data[0] * 31 + data[1] * 17 + data[2] * 7 + data[3] + j * 0x5B);
    }
    for (std::uint32_t k = 0; k < 4; ++k) target[kKeptPositions[k]] = data[k];
  }
  return out;
}

using Transform = MemBuff (*)(const MemBuff&);

struct PartRecipe {
  Transform first;
  Transform second;
  Transform undoSecond;
  Transform undoFirst;
};
// Assembling runs first then second. Hiding runs undoSecond then undoFirst. Parts 1 and 2 start
// with DropFiller, which is why their fragments in kFragments are 24 bytes.
constexpr PartRecipe kRecipes[4] = {
    {Reorder, Keystream, Keystream, Unreorder},
    {DropFiller, Keystream, Keystream, InsertFiller},
    {DropFiller, Reorder, Unreorder, InsertFiller},
    {Keystream, Reorder, Unreorder, Keystream},
};

}  // namespace

MemBuff AssembleKeyMaterial(const unsigned char* table) {
  unsigned char joined[kKeyMaterialSize];
  for (std::uint32_t part = 0; part < 4; ++part) {
    // Part 0, for example, takes table bytes 36 to 48.
    Scratch fragment(MemBuff(table + kFragments[part].offset, kFragments[part].size));
    Scratch halfway(kRecipes[part].first(*fragment));
    Scratch result(kRecipes[part].second(*halfway));
    // Part p fills bytes 12p to 12p + 12, so the four parts fill all 48 bytes.
    std::memcpy(joined + part * kPartSize, (*result).Data(), kPartSize);
  }
  MemBuff keyMaterial(joined, kKeyMaterialSize);
  // joined is a stack array that no MemBuff owns, so it is overwritten here before returning.
  platform::SecureFill(joined, sizeof joined, 'x');
  return keyMaterial;
}

MemBuff HideKeyMaterial(const MemBuff& keyMaterial) {
  // Any size other than 48 is refused.
  if (keyMaterial.Size() != kKeyMaterialSize) THROW_SECURITY(UnproperInputData);
  MemBuff table(kStoredKeyTableSize, 1);
  for (std::uint32_t part = 0; part < 4; ++part) {
    Scratch piece(MemBuff(keyMaterial.Data() + part * kPartSize, kPartSize));
    Scratch halfway(kRecipes[part].undoSecond(*piece));
    Scratch fragment(kRecipes[part].undoFirst(*halfway));
    // InsertFiller doubles 12 bytes to 24, so each result has its fragment's size and all 72 table
    // bytes get written.
    std::memcpy(table.Data() + kFragments[part].offset, (*fragment).Data(), kFragments[part].size);
  }
  return table;
}

}  // namespace Obscurity
