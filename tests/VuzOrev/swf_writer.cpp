/*
 * Builds SWF files and their parts as byte strings for the tests, along with zlib streams and JPEG
 * pictures to put into them. Bit-packed records go through SwfBitWriter and come out padded to
 * whole bytes, so they can be joined with U8, U16 and U32 fields; SwfTag then puts a header before
 * such a body. SwfFile joins the tags and compresses them in one go, while CompressedSwfWriter
 * packs them piece by piece and writes the file header last, when the size is known. The JPEG
 * helpers run cjpeg and djpeg on files in a temporary folder.
 */
#include "tests/VuzOrev/swf_writer.h"

#include <zlib.h>

#include <cmath>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

// Puts the low bits of value in from the highest down, filling each byte from its high end. Zero
// bits write nothing.
void SwfBitWriter::Ub(uint32_t value, int bits)
{
    for (int i = bits - 1; i >= 0; --i) {
        // A byte is added when a bit needs it, not when the last one fills up, so no empty byte
        // trails the data. Bits left unused at the end stay 0 as padding.
        if (m_used_bits == 8) {
            m_bytes.push_back(0);
            m_used_bits = 0;
        }
        if ((value >> i) & 1)
            m_bytes.back() = static_cast<char>(m_bytes.back() | (0x80 >> m_used_bits));
        ++m_used_bits;
    }
}

void SwfBitWriter::Sb(int32_t value, int bits)
{
    // The value goes out in two's complement, so -1 in 4 bits is 1111. Full width has its own mask
    // because shifting a 32-bit 1 by 32 is undefined.
    Ub(static_cast<uint32_t>(value) & (bits == 32 ? 0xFFFFFFFFu : ((1u << bits) - 1)), bits);
}

std::string SwfBitWriter::Bytes() const
{
    return m_bytes;
}

// Finds the smallest signed width that holds every value. One bit holds -1 and 0, so 0 needs 1
// bit, 1 needs 2 and 300 needs 10; an empty list gives 1.
int SbBits(const std::vector<int32_t>& values)
{
    int bits = 1;
    for (int32_t v : values) {
        // The limits are computed in 64 bits so that a width of 32 or more does not overflow.
        while (v < -(int64_t(1) << (bits - 1)) || v >= (int64_t(1) << (bits - 1)))
            ++bits;
    }
    return bits;
}

std::string U8(int value)
{
    return std::string(1, static_cast<char>(value & 0xFF));
}

std::string U16(int value)
{
    // The low byte comes first. Negative values go out in two's complement: -10 becomes F6 FF.
    return U8(value) + U8(value >> 8);
}

std::string U32(uint32_t value)
{
    return U16(static_cast<int>(value & 0xFFFF)) + U16(static_cast<int>(value >> 16));
}

std::string SwfRect(int x_min, int x_max, int y_min, int y_max)
{
    SwfBitWriter w;
    // The four sides share one width, set by the largest. A side of 8000 needs 14 bits, so 0 to
    // 8000 by 0 to 6000 takes 5 + 56 = 61 bits, or 8 bytes.
    const int bits = SbBits({x_min, x_max, y_min, y_max});
    w.Ub(static_cast<uint32_t>(bits), 5);
    for (int v : {x_min, x_max, y_min, y_max})
        w.Sb(v, bits);
    return w.Bytes();
}

namespace {

// NBits:UB[5] then the two values as SB[NBits].
void PutPair(SwfBitWriter& w, int32_t a, int32_t b)
{
    const int bits = SbBits({a, b});
    w.Ub(static_cast<uint32_t>(bits), 5);
    w.Sb(a, bits);
    w.Sb(b, bits);
}

}  // namespace

std::string SwfMatrix(const SwfMatrixFields& m)
{
    SwfBitWriter w;
    // Scales and skews are 16.16 fixed point: -0.5 becomes -32768.
    const auto fixed = [](double v) { return static_cast<int32_t>(std::lround(v * 65536)); };
    // The two scales share one flag, so both are written when either differs from 1. The skews
    // work the same way.
    const bool has_scale = m.scale_x != 1 || m.scale_y != 1;
    w.Ub(has_scale, 1);
    if (has_scale)
        PutPair(w, fixed(m.scale_x), fixed(m.scale_y));
    const bool has_rotate = m.skew0 != 0 || m.skew1 != 0;
    w.Ub(has_rotate, 1);
    if (has_rotate)
        PutPair(w, fixed(m.skew0), fixed(m.skew1));
    // The translation has no flag; a width of 0 stands for none. A default matrix is thus seven
    // zero bits, in one byte.
    if (m.translate_x == 0 && m.translate_y == 0)
        w.Ub(0, 5);
    else
        PutPair(w, m.translate_x, m.translate_y);
    return w.Bytes();
}

std::string SwfCxform(const std::vector<int32_t>& mult, const std::vector<int32_t>& add, bool with_alpha)
{
    std::vector<int32_t> all(mult);
    // Factors and terms share one width, so it is measured over both groups. Its field has 4 bits,
    // which allows 15 at most.
    all.insert(all.end(), add.begin(), add.end());
    const int bits = all.empty() ? 1 : SbBits(all);
    SwfBitWriter w;
    // The flag for the terms comes first, although their values follow the factors.
    w.Ub(!add.empty(), 1);
    w.Ub(!mult.empty(), 1);
    w.Ub(static_cast<uint32_t>(bits), 4);
    const size_t channels = with_alpha ? 4 : 3;
    for (const std::vector<int32_t>* group : {&mult, &add}) {
        // Values beyond the channel count are dropped but none are added, so a group that is not
        // empty needs three values, or four with alpha.
        for (size_t i = 0; i < group->size() && i < channels; ++i)
            w.Sb((*group)[i], bits);
    }
    return w.Bytes();
}

std::string SwfTag(int code, const std::string& body, bool long_form)
{
    // The low 6 bits hold the length and 63 marks the long form, so 62 is the longest short body.
    // Code 9 with 3 bytes gives 0x0243.
    if (!long_form && body.size() < 0x3F)
        return U16((code << 6) | static_cast<int>(body.size())) + body;
    return SwfTagHeader(code, body.size()) + body;
}

// Writes the long header alone, for a body that the caller adds separately. The size goes out as
// given.
std::string SwfTagHeader(int code, size_t body_size)
{
    return U16((code << 6) | 0x3F) + U32(static_cast<uint32_t>(body_size));
}

namespace {

std::string FrameHeader(const SwfHeader& header)
{
    return SwfRect(header.x_min, header.x_max, header.y_min, header.y_max) + U16(header.rate_8_8) +
           U16(header.frames);
}

std::string FileHeader(const SwfHeader& header, uint64_t body_size)
{
    // The 8 bytes of signature, version and length count too. The length is that of the
    // uncompressed file even when the body is packed.
    return std::string(header.compressed ? "CWS" : "FWS") + U8(header.version) +
           U32(static_cast<uint32_t>(8 + body_size));
}

}  // namespace

std::string SwfFile(const SwfHeader& header, const std::string& tags)
{
    // The frame header is compressed along with the tags, while the 8 bytes before it stay plain.
    // No End tag is added here.
    const std::string body = FrameHeader(header) + tags;
    const std::string head = FileHeader(header, body.size());
    return header.compressed ? head + Deflate(body) : head + body;
}

std::string OneFrameOnStage(int x_min, int x_max, int y_min, int y_max)
{
    SwfHeader header;
    header.x_min = x_min;
    header.x_max = x_max;
    header.y_min = y_min;
    header.y_max = y_max;
    return SwfFile(header, ShowFrameTag());
}

std::string Deflate(const std::string& data)
{
    // This bound covers the worst case, so one call is enough. compress2 then sets size to the
    // bytes really used.
    uLongf size = compressBound(data.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(data.data()), data.size(),
              Z_BEST_COMPRESSION);
    packed.resize(size);
    return packed;
}

// Unpacks what one inflate call can give, up to 1 MiB; output past that is left off.
std::string InflateAtOnce(const std::string& packed)
{
    z_stream z = {};
    inflateInit(&z);
    std::string out(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    // This flush mode does not demand the end of the stream, so input that stops early still gives
    // the bytes decoded so far.
    inflate(&z, Z_SYNC_FLUSH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

ZlibParts ZlibPartsOf(const std::string& data)
{
    z_stream z = {};
    // Negative window bits ask for bare deflate blocks without zlib's header and checksum, which
    // are added by hand below so that a test can place other bytes between the two parts.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string blocks(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&blocks[0]);
    z.avail_out = static_cast<uInt>(blocks.size());
    deflate(&z, Z_FINISH);
    blocks.resize(z.total_out);
    deflateEnd(&z);
    // The inner call returns the checksum's start value. The trailer takes it high byte first,
    // unlike the SWF numbers.
    const uint32_t adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()),
                                   static_cast<uInt>(data.size()));
    return {"\x78\xDA", blocks + U8(adler >> 24) + U8((adler >> 16) & 0xFF) + U8((adler >> 8) & 0xFF) +
                             U8(adler & 0xFF)};
}

std::string EmptyDeflateBlocks(size_t bytes, bool fixed_code)
{
    // Four fixed-code blocks of ten bits fill five bytes exactly, so the
    // blocks after them start on a byte either way.
    const std::string five =
        fixed_code ? std::string("\x02\x08\x20\x80\x00", 5) : std::string("\x00\x00\x00\xFF\xFF", 5);
    std::string blocks;
    blocks.reserve(bytes);
    // The result is a whole number of five-byte groups, so asking for 12 bytes gives 10.
    for (size_t at = 0; at + five.size() <= bytes; at += five.size())
        blocks += five;
    return blocks;
}

CompressedSwfWriter::CompressedSwfWriter(const SwfHeader& header) : m_header(header)
{
    // The copy is marked compressed whatever the caller set, so that the signature matches the
    // packed body.
    m_header.compressed = true;
    deflateInit(&m_zlib, Z_BEST_COMPRESSION);
    // The frame header must be the first thing packed, as it opens the body.
    Add(FrameHeader(m_header));
}

CompressedSwfWriter::~CompressedSwfWriter()
{
    deflateEnd(&m_zlib);
}

void CompressedSwfWriter::Add(const std::string& piece, size_t times)
{
    // A large body can be made from a small repeated piece, since just the packed output is kept
    // in memory.
    for (size_t i = 0; i < times; ++i)
        Deflate(piece, Z_NO_FLUSH);
}

std::string CompressedSwfWriter::Finish()
{
    // Z_FINISH ends the stream, so nothing can be added after this and Finish() is for one call.
    Deflate(EndTag(), Z_FINISH);
    return FileHeader(m_header, m_body_size) + m_packed;
}

void CompressedSwfWriter::Deflate(const std::string& piece, int flush)
{
    // Counts the unpacked bytes, which the length field of the file header needs.
    m_body_size += piece.size();
    m_zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    m_zlib.avail_in = static_cast<uInt>(piece.size());
    Bytef out[64 << 10];
    do {
        m_zlib.next_out = out;
        m_zlib.avail_out = sizeof(out);
        deflate(&m_zlib, flush);
        m_packed.append(reinterpret_cast<const char*>(out), sizeof(out) - m_zlib.avail_out);
    } while (m_zlib.avail_out == 0);
}

std::string PpmImage(int width, int height)
{
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red grows from left to right and green from top to bottom, each from 0 to 255; at
            // width 3 red is 0, 127, 255. The max keeps a side of one pixel from dividing by zero.
            ppm.push_back(static_cast<char>(x * 255 / std::max(1, width - 1)));
            ppm.push_back(static_cast<char>(y * 255 / std::max(1, height - 1)));
            ppm.push_back(static_cast<char>((x * 7 + y * 13) & 0xFF));
        }
    }
    return ppm;
}

std::string CjpegOf(const TempFolder& folder, int width, int height, const std::vector<std::string>& args)
{
    // The file names are fixed, so a second call with the same folder overwrites the first
    // picture.
    const std::string ppm = folder / "in.ppm";
    const std::string jpg = folder / "out.jpg";
    WriteWholeFile(ppm, PpmImage(width, height));
    std::vector<std::string> argv = {"cjpeg"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"-outfile", jpg, ppm});
    // A failed run gives an empty string, which callers can tell from a picture.
    return RunProgram(argv) ? ReadWholeFile(jpg) : std::string();
}

std::string DjpegPixels(const TempFolder& folder, const std::string& jpeg)
{
    const std::string jpg = folder / "djpeg-in.jpg";
    const std::string ppm = folder / "djpeg-out.ppm";
    WriteWholeFile(jpg, jpeg);
    if (!RunProgram({"djpeg", "-rgb", "-ppm", "-outfile", ppm, jpg}))
        return std::string();
    // "P6\n<w> <h>\n255\n": the pixels follow the third line break.
    const std::string data = ReadWholeFile(ppm);
    size_t pos = 0;
    for (int i = 0; i < 3 && pos != std::string::npos; ++i)
        pos = data.find('\n', pos) + 1;
    return data.substr(pos);
}

JpegSplit SplitJpeg(const std::string& jpeg)
{
    const std::string soi = "\xFF\xD8";
    const std::string eoi = "\xFF\xD9";
    // Both parts open with a start-of-image marker, so each can be read as a stream of its own.
    JpegSplit split{soi, soi};
    size_t pos = 2;
    while (pos + 4 <= jpeg.size()) {
        const unsigned char marker = static_cast<unsigned char>(jpeg[pos + 1]);
        if (marker == 0xDA) {  // start of scan: the rest is image data
            split.image += jpeg.substr(pos);
            break;
        }
        // The length is stored high byte first and counts its own two bytes but not the marker's.
        // A length of 67 therefore makes a segment of 69 bytes.
        const size_t length = (static_cast<unsigned char>(jpeg[pos + 2]) << 8) | static_cast<unsigned char>(jpeg[pos + 3]);
        const std::string segment = jpeg.substr(pos, 2 + length);
        (marker == 0xDB || marker == 0xC4 ? split.tables : split.image) += segment;
        pos += 2 + length;
    }
    // The tables need an end marker of their own; the image part takes its from the rest copied at
    // the scan.
    split.tables += eoi;
    return split;
}

std::string ShowFrameTag()
{
    return SwfTag(1, "");
}

std::string EndTag()
{
    return SwfTag(0, "");
}

std::string RemoveObject2Tag(int depth)
{
    return SwfTag(28, U16(depth));
}

std::string SetBackgroundColorTag(int r, int g, int b)
{
    return SwfTag(9, U8(r) + U8(g) + U8(b));
}

std::string DefineSpriteTag(int id, int frames, const std::string& tags)
{
    // The sprite's own End tag is added here, so tags must not bring one.
    return SwfTag(39, U16(id) + U16(frames) + tags + EndTag());
}

// Optional parts are marked absent by -1, a null name or an empty string or list. The flags must
// go out in this order, high bit first, and the fields below follow in an order of their own.
std::string PlaceObject2Tag(const SwfPlace& place)
{
    const bool has_cxform = !place.cxform_mult.empty() || !place.cxform_add.empty();
    SwfBitWriter flags;
    flags.Ub(!place.clip_actions.empty(), 1);
    flags.Ub(place.clip_depth >= 0, 1);
    flags.Ub(place.name != nullptr, 1);
    flags.Ub(place.ratio >= 0, 1);
    flags.Ub(has_cxform, 1);
    flags.Ub(place.has_matrix, 1);
    flags.Ub(place.character_id >= 0, 1);
    flags.Ub(place.move, 1);
    std::string body = flags.Bytes() + U16(place.depth);
    if (place.character_id >= 0)
        body += U16(place.character_id);
    if (place.has_matrix)
        body += SwfMatrix(place.matrix);
    // The colour transform of this tag has alpha, so a group that is not empty needs four values.
    if (has_cxform)
        body += SwfCxform(place.cxform_mult, place.cxform_add, true);
    if (place.ratio >= 0)
        body += U16(place.ratio);
    if (place.name != nullptr)
        body += std::string(place.name) + '\0';
    if (place.clip_depth >= 0)
        body += U16(place.clip_depth);
    return SwfTag(26, body + place.clip_actions);
}

std::string PlaceObjectTag(int character_id, int depth, const SwfMatrixFields& matrix, const std::string& cxform)
{
    // The colour transform comes as finished bytes at the end of the body, so an empty string
    // simply leaves it out.
    return SwfTag(4, U16(character_id) + U16(depth) + SwfMatrix(matrix) + cxform);
}
