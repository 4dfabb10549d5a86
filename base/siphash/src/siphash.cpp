/*
 * Computes SipHash incrementally over a four-word state. Input is gathered into 8-byte
 * little-endian blocks, each mixed in by `compress`, while up to 7 left-over bytes wait in
 * `pending_` for the next write. `finish` pads and finalises a copy of the state, and the one-shot
 * functions simply wrap a single write.
 */
#include <base/siphash/siphash.h>

#include <bit>

namespace fenra::siphash {
namespace {

void sip_round(std::array<std::uint64_t, 4>& v) {
    v[0] += v[1];
    v[1] = std::rotl(v[1], 13);
    v[1] ^= v[0];
    v[0] = std::rotl(v[0], 32);
    v[2] += v[3];
    v[3] = std::rotl(v[3], 16);
    v[3] ^= v[2];
    v[0] += v[3];
    v[3] = std::rotl(v[3], 21);
    v[3] ^= v[0];
    v[2] += v[1];
    v[1] = std::rotl(v[1], 17);
    v[1] ^= v[2];
    v[2] = std::rotl(v[2], 32);
}

// The block goes into v[3] before the rounds and into v[0] after them; both halves are needed to
// match SipHash.
template <int Rounds>
void compress(std::array<std::uint64_t, 4>& v, std::uint64_t block) {
    v[3] ^= block;
    for (int i = 0; i < Rounds; ++i) {
        sip_round(v);
    }
    v[0] ^= block;
}

std::uint64_t load_le(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    // Starts at the last byte so that bytes[0] ends up lowest: 01 02 followed by six zero bytes
    // gives 0x0201.
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

}  // namespace

Key Key::from_bytes(std::span<const std::uint8_t, 16> bytes) {
    return Key{load_le(bytes.data()), load_le(bytes.data() + 8)};
}

template <int C, int D>
BasicHasher<C, D>::BasicHasher(Key key)
    : v_{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
         key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL} {}

template <int C, int D>
void BasicHasher<C, D>::write_u8(std::uint8_t byte) {
    // The new byte lands above those already waiting: with two pending, it is shifted by 16 bits.
    // The count stays below 8 between calls, so the shift never exceeds 56.
    pending_ |= std::uint64_t{byte} << (8 * pending_count_);
    ++length_;
    if (++pending_count_ == 8) {
        compress<C>(v_, pending_);
        pending_ = 0;
        pending_count_ = 0;
    }
}

template <int C, int D>
void BasicHasher<C, D>::write(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    // Top up a partial block first, then take whole blocks straight from the input.
    while (pending_count_ != 0 && i < bytes.size()) {
        write_u8(bytes[i++]);
    }
    // Reached with nothing pending or with the input used up, so a block is never compressed ahead
    // of older bytes.
    for (; i + 8 <= bytes.size(); i += 8) {
        compress<C>(v_, load_le(bytes.data() + i));
        length_ += 8;
    }
    while (i < bytes.size()) {
        write_u8(bytes[i++]);
    }
}

template <int C, int D>
void BasicHasher<C, D>::write(std::string_view bytes) {
    write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

template <int C, int D>
void BasicHasher<C, D>::write_u64_le(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        write_u8(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

template <int C, int D>
std::uint64_t BasicHasher<C, D>::finish() const {
    // Works on a copy, so the hasher's own state is untouched and later writes continue from it.
    // For 9 bytes, one block is already compressed and the last one holds the ninth byte plus 9 <<
    // 56.
    auto v = v_;
    // The last block carries the remaining bytes and, in its top byte, the length mod 256.
    compress<C>(v, pending_ | (length_ << 56));
    v[2] ^= 0xff;
    for (int i = 0; i < D; ++i) {
        sip_round(v);
    }
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

// The member templates are defined only in this source file, so another pair of round counts needs
// its own instantiation here to link.
template class BasicHasher<1, 3>;
template class BasicHasher<2, 4>;

std::uint64_t siphash13(Key key, std::string_view bytes) {
    Hasher13 hasher(key);
    hasher.write(bytes);
    return hasher.finish();
}

std::uint64_t siphash24(Key key, std::string_view bytes) {
    Hasher24 hasher(key);
    hasher.write(bytes);
    return hasher.finish();
}

}  // namespace fenra::siphash
