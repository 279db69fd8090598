// Builds SWF bytes for the engine's tests, from the format's own rules: bit
// fields, RECT/MATRIX/CXFORM records, tags, whole FWS and CWS files, and JPEG
// data (made by cjpeg) split into the tables and image datastreams that SWF
// bitmap tags carry.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

class TempFolder;

// Bit fields most significant bit first; Bytes() pads the last byte with 0.
class SwfBitWriter
{
public:
    void Ub(uint32_t value, int bits);
    void Sb(int32_t value, int bits);
    std::string Bytes() const;

private:
    std::string m_bytes;
    int m_used_bits = 8;
};

// Fewest bits that hold every value as SB[n].
int SbBits(const std::vector<int32_t>& values);

std::string U8(int value);
std::string U16(int value);
std::string U32(uint32_t value);

std::string SwfRect(int x_min, int x_max, int y_min, int y_max);

struct SwfMatrixFields
{
    double scale_x = 1, scale_y = 1;
    double skew0 = 0, skew1 = 0;
    int translate_x = 0, translate_y = 0;
};
std::string SwfMatrix(const SwfMatrixFields& m);

// Terms in SWF units: multiply terms in 255ths, add terms in channel units.
// Three or four channels; an empty list leaves that group out.
std::string SwfCxform(const std::vector<int32_t>& mult, const std::vector<int32_t>& add, bool with_alpha);

// A tag with its header; the long form even for short bodies when asked.
std::string SwfTag(int code, const std::string& body, bool long_form = false);
// The long-form header of a tag whose body is written apart.
std::string SwfTagHeader(int code, size_t body_size);

struct SwfHeader
{
    bool compressed = false;
    int version = 6;
    int x_min = 0, x_max = 8000, y_min = 0, y_max = 6000;
    int rate_8_8 = 12 << 8;
    int frames = 1;
};
// Header, frame rectangle, rate, count and tags; the declared length is the
// uncompressed size. A compressed file deflates everything after 8 bytes.
std::string SwfFile(const SwfHeader& header, const std::string& tags);
// A file of one empty frame on that stage rectangle (twips), which may be
// empty or inverted.
std::string OneFrameOnStage(int x_min, int x_max, int y_min, int y_max);
// A zlib stream of the data.
std::string Deflate(const std::string& data);
// What zlib makes of a stream that may end early, inflated in one call (at
// most 1 MB).
std::string InflateAtOnce(const std::string& packed);

// A compressed file whose body is deflated as it is added, for bodies of
// tens of megabytes that a test need not hold: the frame header first,
// then the pieces in order, then an End tag. The declared length is the
// body's.
class CompressedSwfWriter
{
public:
    explicit CompressedSwfWriter(const SwfHeader& header);
    ~CompressedSwfWriter();

    CompressedSwfWriter(const CompressedSwfWriter&) = delete;
    CompressedSwfWriter& operator=(const CompressedSwfWriter&) = delete;

    void Add(const std::string& piece, size_t times = 1);
    // The whole file; nothing may be added afterwards.
    std::string Finish();

private:
    void Deflate(const std::string& piece, int flush);

    SwfHeader m_header;
    z_stream m_zlib = {};
    std::string m_packed;
    uint64_t m_body_size = 0;
};
// A zlib stream cut where deflate blocks that yield nothing may go in: its
// head, then (after any such blocks) the data's own blocks and checksum.
struct ZlibParts
{
    std::string head;
    std::string tail;
};
ZlibParts ZlibPartsOf(const std::string& data);
// `bytes` (rounded down to five) of deflate blocks that yield nothing:
// stored blocks of length 0, or fixed-code blocks holding only their end.
std::string EmptyDeflateBlocks(size_t bytes, bool fixed_code);

// A binary PPM of a smooth colour pattern.
std::string PpmImage(int width, int height);
// cjpeg of PpmImage(width, height) with the extra arguments; empty on failure.
std::string CjpegOf(const TempFolder& folder, int width, int height,
                    const std::vector<std::string>& args = std::vector<std::string>());
// djpeg -ppm of a JPEG file: the PPM's pixel bytes (header dropped).
std::string DjpegPixels(const TempFolder& folder, const std::string& jpeg);

// A JPEG file cut into a tables-only datastream (SOI DQT DHT EOI) and an
// abbreviated image datastream (everything else).
struct JpegSplit
{
    std::string tables;
    std::string image;
};
JpegSplit SplitJpeg(const std::string& jpeg);

// Timeline tags.
std::string ShowFrameTag();
std::string EndTag();
std::string RemoveObject2Tag(int depth);
std::string SetBackgroundColorTag(int r, int g, int b);
// DefineSprite with its own tags (an End tag is appended).
std::string DefineSpriteTag(int id, int frames, const std::string& tags);

// The fields of a PlaceObject2; absent ones are left out with their flags.
struct SwfPlace
{
    int depth = 1;
    int character_id = -1;  // -1: no character
    bool move = false;
    bool has_matrix = false;
    SwfMatrixFields matrix;
    std::vector<int32_t> cxform_mult;  // four terms with alpha, or none
    std::vector<int32_t> cxform_add;
    int ratio = -1;          // -1: none
    const char* name = nullptr;
    int clip_depth = -1;     // -1: none
    std::string clip_actions;
};
std::string PlaceObject2Tag(const SwfPlace& place);
// PlaceObject: character, depth, matrix, and an RGB colour transform when given.
std::string PlaceObjectTag(int character_id, int depth, const SwfMatrixFields& matrix, const std::string& cxform = "");
