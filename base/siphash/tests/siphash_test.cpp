#include <base/siphash/siphash.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace fenra::siphash {
namespace {

// Messages 00 01 02 ... (n bytes), as the reference vectors use.
std::string counting_bytes(std::size_t n) {
    std::string bytes(n, '\0');
    // libstdc++ 12 has no std::ranges::iota.
    // NOLINTNEXTLINE(modernize-use-ranges)
    std::iota(bytes.begin(), bytes.end(), '\0');
    return bytes;
}

Key reference_key() {
    const auto bytes = counting_bytes(16);
    std::array<std::uint8_t, 16> raw{};
    std::ranges::copy(bytes, raw.begin());
    return Key::from_bytes(raw);
}

// SipHash-2-4 shares every part with SipHash-1-3 except the round counts, so the published
// 2-4 vectors (key 00..0f) check the key handling, block loading and padding.
TEST(SipHash, MatchesThePublishedSipHash24Vectors) {
    const Key key = reference_key();
    EXPECT_EQ(key.k0, 0x0706050403020100ULL);
    EXPECT_EQ(key.k1, 0x0f0e0d0c0b0a0908ULL);
    EXPECT_EQ(siphash24(key, counting_bytes(0)), 0x726fdb47dd0e0e31ULL);
    EXPECT_EQ(siphash24(key, counting_bytes(1)), 0x74f839c593dc67fdULL);
    EXPECT_EQ(siphash24(key, counting_bytes(15)), 0xa129ca6149be45e5ULL);  // the paper's example
}

// SipHash-1-3 with the zero key as CPython computes it for bytes objects when
// PYTHONHASHSEED=0 (its hash is SipHash-1-3 over the raw bytes with a zero secret).
TEST(SipHash, MatchesAnIndependentSipHash13) {
    const std::pair<std::size_t, std::uint64_t> cases[] = {
        {1, 0x68a914128e01e473ULL},  {2, 0x010bac45c41e3669ULL},  {7, 0x2f098ab0c751325aULL},
        {8, 0xead411e67ebe2eeaULL},  {9, 0x75927f9d95124362ULL},  {15, 0xf30eb725bb91c9eaULL},
        {16, 0x8972188433a5c5b7ULL}, {17, 0x4883c49a2c009c1dULL}, {63, 0x385d3e39e5f37359ULL},
        {64, 0x75e05fd5bbc870c6ULL},
    };
    for (const auto& [length, hash] : cases) {
        EXPECT_EQ(siphash13(Key{}, counting_bytes(length)), hash) << length << " bytes";
    }
    EXPECT_EQ(siphash13(Key{}, "lumo\xff"), 0xd2ff633ddfcd7940ULL);
}

TEST(SipHash, StreamedWritesEqualOneWrite) {
    const std::string message = counting_bytes(41);
    const std::uint64_t whole = siphash13(Key{1, 2}, message);
    for (std::size_t split_a = 0; split_a <= message.size(); ++split_a) {
        for (std::size_t split_b = split_a; split_b <= message.size(); split_b += 5) {
            Hasher13 hasher(Key{1, 2});
            hasher.write(std::string_view(message).substr(0, split_a));
            hasher.write(std::string_view(message).substr(split_a, split_b - split_a));
            hasher.write(std::string_view(message).substr(split_b));
            ASSERT_EQ(hasher.finish(), whole) << split_a << "/" << split_b;
        }
    }
}

TEST(SipHash, IntegerWritesAreLittleEndianBytes) {
    Hasher13 by_integer;
    by_integer.write_u8(0xff);
    by_integer.write_u64_le(0x0102030405060708ULL);
    Hasher13 by_bytes;
    by_bytes.write(std::string_view("\xff\x08\x07\x06\x05\x04\x03\x02\x01", 9));
    EXPECT_EQ(by_integer.finish(), by_bytes.finish());
}

TEST(SipHash, KeyChangesTheHash) {
    EXPECT_NE(siphash13(Key{}, "a"), siphash13(Key{0, 1}, "a"));
    EXPECT_NE(siphash13(Key{}, "a"), siphash13(Key{1, 0}, "a"));
}

}  // namespace
}  // namespace fenra::siphash
