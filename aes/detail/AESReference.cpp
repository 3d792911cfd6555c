#include "AESReference.h"


namespace sekvora::aes::detail {

namespace {

using Table = std::array<Byte, 256>;

constexpr Byte XTime(Byte a) {
    return static_cast<Byte>((a << 1) ^ ((a & 0x80) ? 0x1B : 0x00));
}

// Product in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr Byte GMul(Byte a, Byte b) {
    Byte product = 0;
    while (b != 0) {
        if (b & 1) product ^= a;
        a = XTime(a);
        b = static_cast<Byte>(b >> 1);
    }
    return product;
}

constexpr Table ProductTable(Byte factor) {
    Table t{};
    for (unsigned i = 0; i < 256; ++i) t[i] = GMul(static_cast<Byte>(i), factor);
    return t;
}

// The S-box is derived rather than typed in, so that a mistyped entry cannot hide in 256 bytes: the multiplicative
// inverse (0 maps to 0) followed by the affine map of FIPS 197 section 5.1.1. Inverses come from powers of the
// generator 3, which keeps the work small enough for any compiler's constant evaluation.
constexpr Table MakeSBox() {
    Table power{}, log{};
    Byte x = 1;
    for (unsigned i = 0; i < 255; ++i) {
        power[i] = x;
        log[x] = static_cast<Byte>(i);
        x = GMul(x, 3);
    }
    Table s{};
    for (unsigned i = 0; i < 256; ++i) {
        const Byte inverse = i == 0 ? 0 : power[(255 - log[i]) % 255];
        Byte result = 0x63;
        for (int bit = 0; bit < 8; ++bit) {
            const int v = ((inverse >> bit) ^ (inverse >> ((bit + 4) % 8)) ^ (inverse >> ((bit + 5) % 8)) ^
                           (inverse >> ((bit + 6) % 8)) ^ (inverse >> ((bit + 7) % 8))) &
                          1;
            result = static_cast<Byte>(result ^ (v << bit));
        }
        s[i] = result;
    }
    return s;
}

constexpr Table MakeInvSBox(const Table& s) {
    Table inv{};
    for (unsigned i = 0; i < 256; ++i) inv[s[i]] = static_cast<Byte>(i);
    return inv;
}

constexpr Table kSBox = MakeSBox();
constexpr Table kInvSBox = MakeInvSBox(kSBox);
constexpr Table kMul2 = ProductTable(2);
constexpr Table kMul3 = ProductTable(3);
constexpr Table kMul9 = ProductTable(9);
constexpr Table kMul11 = ProductTable(11);
constexpr Table kMul13 = ProductTable(13);
constexpr Table kMul14 = ProductTable(14);

// Spot checks against FIPS 197 figures 7 and 14 and the worked example of section 5.1.1.
static_assert(kSBox[0x00] == 0x63 && kSBox[0x53] == 0xED && kSBox[0xFF] == 0x16 && kSBox[0x10] == 0xCA);
static_assert(kInvSBox[0x00] == 0x52 && kInvSBox[0xFF] == 0x7D);
static_assert(GMul(0x57, 0x13) == 0xFE);

// Rcon[j] for j = 1 .. 10; index 0 is never used.
constexpr std::array<Byte, 11> MakeRcon() {
    std::array<Byte, 11> r{};
    r[1] = 1;
    for (std::size_t j = 2; j < r.size(); ++j) r[j] = XTime(r[j - 1]);
    return r;
}
constexpr std::array<Byte, 11> kRcon = MakeRcon();
static_assert(kRcon[9] == 0x1B && kRcon[10] == 0x36);

// The state is held row by row: s[r][c] is input byte r + 4c.
using State = Byte[4][4];

inline void Load(State s, const Byte* in, const TCharArray60_4& w) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) s[r][c] = static_cast<Byte>(in[r + 4 * c] ^ w[c][r]);
}

inline void Store(Byte* out, const State s) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) out[r + 4 * c] = s[r][c];
}

}  // namespace

void ReferenceKeyExpansion(const Byte* key, TCharArray60_4& w, Cardinal nk) {
    for (Cardinal i = 0; i < nk; ++i)
        for (int j = 0; j < 4; ++j) w[i][j] = key[4 * i + j];
    const Cardinal words = 4 * (nk + 7);
    for (Cardinal i = nk; i < words; ++i) {
        std::array<Byte, 4> temp = w[i - 1];
        if (i % nk == 0) {
            const Byte first = temp[0];
            temp[0] = static_cast<Byte>(kSBox[temp[1]] ^ kRcon[i / nk]);
            temp[1] = kSBox[temp[2]];
            temp[2] = kSBox[temp[3]];
            temp[3] = kSBox[first];
        } else if (nk > 6 && i % nk == 4) {
            for (Byte& b : temp) b = kSBox[b];
        }
        for (int j = 0; j < 4; ++j) w[i][j] = static_cast<Byte>(w[i - nk][j] ^ temp[j]);
    }
}

void ReferenceEncryptBlock(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out) {
    const Cardinal nr = nk + 6;
    State s;
    Load(s, in, w);
    for (Cardinal round = 1; round < nr; ++round) {
        // SubBytes and ShiftRows in one pass: row r moves r places to the left.
        State t;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) t[r][c] = kSBox[s[r][(c + r) & 3]];
        for (int c = 0; c < 4; ++c) {
            const Byte a0 = t[0][c], a1 = t[1][c], a2 = t[2][c], a3 = t[3][c];
            const auto& k = w[4 * round + c];
            s[0][c] = static_cast<Byte>(kMul2[a0] ^ kMul3[a1] ^ a2 ^ a3 ^ k[0]);
            s[1][c] = static_cast<Byte>(a0 ^ kMul2[a1] ^ kMul3[a2] ^ a3 ^ k[1]);
            s[2][c] = static_cast<Byte>(a0 ^ a1 ^ kMul2[a2] ^ kMul3[a3] ^ k[2]);
            s[3][c] = static_cast<Byte>(kMul3[a0] ^ a1 ^ a2 ^ kMul2[a3] ^ k[3]);
        }
    }
    State t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t[r][c] = static_cast<Byte>(kSBox[s[r][(c + r) & 3]] ^ w[4 * nr + c][r]);
    Store(out, t);
}

void ReferenceDecryptBlock(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out) {
    const Cardinal nr = nk + 6;
    State s;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) s[r][c] = static_cast<Byte>(in[r + 4 * c] ^ w[4 * nr + c][r]);
    for (Cardinal round = nr - 1; round >= 1; --round) {
        // InvShiftRows (row r moves r places to the right), InvSubBytes and AddRoundKey in one pass.
        State t;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                t[r][c] = static_cast<Byte>(kInvSBox[s[r][(c + 4 - r) & 3]] ^ w[4 * round + c][r]);
        for (int c = 0; c < 4; ++c) {
            const Byte a0 = t[0][c], a1 = t[1][c], a2 = t[2][c], a3 = t[3][c];
            s[0][c] = static_cast<Byte>(kMul14[a0] ^ kMul11[a1] ^ kMul13[a2] ^ kMul9[a3]);
            s[1][c] = static_cast<Byte>(kMul9[a0] ^ kMul14[a1] ^ kMul11[a2] ^ kMul13[a3]);
            s[2][c] = static_cast<Byte>(kMul13[a0] ^ kMul9[a1] ^ kMul14[a2] ^ kMul11[a3]);
            s[3][c] = static_cast<Byte>(kMul11[a0] ^ kMul13[a1] ^ kMul9[a2] ^ kMul14[a3]);
        }
    }
    State t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t[r][c] = static_cast<Byte>(kInvSBox[s[r][(c + 4 - r) & 3]] ^ w[c][r]);
    Store(out, t);
}

}  // namespace sekvora::aes::detail
