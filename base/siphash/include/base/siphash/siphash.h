#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace fenra::siphash {

// The 128-bit key as two 64-bit halves. `from_bytes` reads the usual 16-byte form, each half
// least significant byte first. Row ids hash with the all-zero key.
struct Key {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;

    static Key from_bytes(std::span<const std::uint8_t, 16> bytes);
};

// Streaming SipHash with `CompressionRounds` rounds per 8-byte block and
// `FinalizationRounds` at the end. Writes concatenate: hashing "ab" then "c" equals hashing
// "abc". Not for secrets that must stay secret against timing: it does not try to be.
template <int CompressionRounds, int FinalizationRounds>
class BasicHasher {
  public:
    explicit BasicHasher(Key key = {});

    void write(std::span<const std::uint8_t> bytes);
    void write(std::string_view bytes);
    void write_u8(std::uint8_t byte);
    // Eight bytes, least significant first.
    void write_u64_le(std::uint64_t value);

    // The 64-bit hash of everything written so far; the hasher may keep going afterwards.
    std::uint64_t finish() const;

  private:
    std::array<std::uint64_t, 4> v_;
    std::uint64_t pending_ = 0;  // bytes not yet making a whole block, low byte first
    std::size_t pending_count_ = 0;
    std::uint64_t length_ = 0;
};

using Hasher13 = BasicHasher<1, 3>;
using Hasher24 = BasicHasher<2, 4>;

std::uint64_t siphash13(Key key, std::string_view bytes);
std::uint64_t siphash24(Key key, std::string_view bytes);

}  // namespace fenra::siphash
