// MD5 (RFC 1321) for HTTP Digest and Basic authentication, RTMP server
// authentication and WebSocket keys.
#include <cstdio>
#include <cstring>

#include "base/util_api.h"

namespace {

// The 0x80 byte is the single 1 bit that opens the padding and the rest are zeros. MD5Final needs
// at most 64 of these bytes.
const BYTE kPadding[64] = {0x80};

inline DWORD Rotl(DWORD x, int n)
{
    // Needs n between 1 and 31, as a shift by 32 is undefined; the values in kShift keep to that.
    return (x << n) | (x >> (32 - n));
}

inline DWORD LoadLE(const BYTE* p)
{
    // Built byte by byte, so the result depends neither on the host's byte order nor on the
    // alignment of the input, which MD5Update may pass at any offset.
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}

inline void StoreLE(DWORD v, BYTE* p)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}

// Per-round shift amounts and the sine-derived constants of RFC 1321.
const int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
const DWORD kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Mixes one 64-byte block into the state. Each round of 16 steps has its own function f and its
// own order g of reading the words: step 17 belongs to round 1 and reads word (5 * 17 + 1) % 16 =
// 6.
void Transform(DWORD state[4], const BYTE block[64])
{
    DWORD x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE(block + 4 * i);

    DWORD a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        DWORD f;
        int g;
        switch (round) {
            case 0:
                f = (b & c) | (~b & d);
                g = i;
                break;
            case 1:
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
                break;
        }
        // Has to be computed before the four variables move on, since it uses the old a, and f
        // comes from the old b, c and d.
        const DWORD rotated = Rotl(a + f + kSine[i] + x[g], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    // The result is added to the previous state, not stored over it; this chains each block to
    // those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// Shared by every MD5() call that passes no output buffer.
BYTE s_md5Digest[16];

}  // namespace

void CUtilAPI::MD5Init(MD5_CTX* ctx)
{
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void CUtilAPI::MD5Update(MD5_CTX* ctx, const BYTE* data, unsigned int len)
{
    if (len == 0)
        return;
    // The count is in bits, so this is the fill of the buffer in bytes; it must be read before the
    // count grows.
    unsigned int used = (ctx->count[0] >> 3) & 0x3f;
    const DWORD bits = DWORD(len) << 3;
    ctx->count[0] += bits;
    // A sum smaller than what was added has wrapped, so one is carried into the high word.
    if (ctx->count[0] < bits)
        ++ctx->count[1];
    // The three top bits that the shift by 3 pushed out of the low word: a len of 0x20000000 adds
    // 0 below and 1 here.
    ctx->count[1] += DWORD(len) >> 29;

    const unsigned int room = 64 - used;
    unsigned int i = 0;
    // Completes the buffered block, then hashes whole blocks straight from the input. With 60
    // bytes buffered and 70 new ones, 4 fill the buffer, 64 are hashed in place and 2 remain for
    // the next call.
    if (len >= room) {
        memcpy(ctx->buffer + used, data, room);
        Transform(ctx->state, ctx->buffer);
        for (i = room; i + 63 < len; i += 64)
            Transform(ctx->state, data + i);
        used = 0;
    }
    if (len > i)
        memcpy(ctx->buffer + used, data + i, len - i);
}

void CUtilAPI::MD5Final(MD5_CTX* ctx)
{
    // The length is saved first because feeding the padding through MD5Update advances the count
    // too.
    BYTE bits[8];
    StoreLE(ctx->count[0], bits);
    StoreLE(ctx->count[1], bits + 4);

    const unsigned int used = (ctx->count[0] >> 3) & 0x3f;
    // Pads to 56 bytes modulo 64, so that the 8 length bytes end the block exactly and trigger the
    // last Transform. A fill of 3 takes 53 bytes; a fill of 56 has no room left for the length and
    // takes 64.
    const unsigned int padLen = used < 56 ? 56 - used : 120 - used;
    MD5Update(ctx, kPadding, padLen);
    MD5Update(ctx, bits, 8);

    for (int i = 0; i < 4; ++i)
        StoreLE(ctx->state[i], ctx->digest + 4 * i);
}

BYTE* CUtilAPI::MD5(const BYTE* data, unsigned int len, BYTE* out)
{
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, data, len);
    MD5Final(&ctx);
    BYTE* digest = out ? out : s_md5Digest;
    // Copied only after hashing is complete, so `out` may overlap `data`.
    memcpy(digest, ctx.digest, sizeof(ctx.digest));
    return digest;
}

void CUtilAPI::HexMD5(const BYTE* data, unsigned int len, std::string& out)
{
    BYTE digest[16];
    MD5(data, len, digest);
    // Each snprintf also writes a terminator that the next one overwrites; the last lands in
    // hex[32], hence 33 bytes.
    char hex[33];
    for (int i = 0; i < 16; ++i)
        snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    out.assign(hex, 32);
}
