/*
 * Tests CWebSocketFrame in both directions: frames are encoded to wire bytes, checked bit by bit,
 * and decoded again from streams cut into pieces. The helpers carry the data: EncodeFrame turns a
 * payload into wire bytes, Feed hands bytes to a decoder, and DecodeAll collects the frames as
 * Decoded values that can be compared. Further tests cover refused headers, masking, payload
 * ownership and close frames. The last two exchange files of frames with a Python script, which
 * relies on Pattern giving the same payloads on both sides.
 */
#include "http/web_socket_frame.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/util_api.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

// Debian's python3, which has python3-websockets.
const char kPython[] = "/usr/bin/python3";
// The macro is joined to the literal behind it, so the build must define it as a quoted string.
const char kPeerScript[] = STROVIK_SOURCE_DIR "/tests/http/web_socket_peer.py";

// The payload the python peer makes for a length: byte j = 31 j + length.
std::string Pattern(size_t length)
{
    std::string bytes(length, '\0');
    for (size_t j = 0; j < length; ++j) {
        // Adding the length makes payloads of different lengths differ from the first byte on:
        // Pattern(3) is 3, 34, 65. As 31 is odd, the bytes repeat only after 256, so a shifted or
        // swapped block shows up.
        bytes[j] = static_cast<char>((31 * j + length) & 0xFF);
    }
    return bytes;
}

// A package over the bytes of a string, which must outlive it.
class BytesPackage : public CDataPackage
{
public:
    explicit BytesPackage(const std::string& bytes)
        : CDataPackage(static_cast<DWORD>(bytes.size()), bytes.data(), 0, static_cast<DWORD>(bytes.size()))
    {
    }
};

// A null chain counts as an empty payload, so callers can compare without a check of their own.
std::string Flat(const CDataPackage* chain)
{
    return chain ? chain->FlattenPackage() : std::string();
}

// The wire bytes of a frame.
std::string EncodeFrame(CWebSocketFrame& frame)
{
    CDataPackage* out = nullptr;
    EXPECT_EQ(RV_OK, frame.Encode(out));
    const std::string bytes = Flat(out);
    // The encoded package belongs to the caller, who destroys it once its bytes are copied out.
    if (out) {
        out->DestroyPackage();
    }
    return bytes;
}

// An empty payload goes in as null, not as a package of length 0. The package is declared before
// the frame and so outlives it.
std::string EncodeFrame(unsigned char type, unsigned char mask, const std::string& payload, unsigned char fin = 1)
{
    BytesPackage data(payload);
    CWebSocketFrame frame(type, mask, payload.empty() ? nullptr : &data, fin);
    return EncodeFrame(frame);
}

// The local package ends with this call, so a later Continue or GetPayload relies on the decoder
// having kept the bytes it still needs.
int Feed(CWebSocketFrame& decoder, const std::string& bytes)
{
    BytesPackage data(bytes);
    const int rv = decoder.Decode(data);
    EXPECT_EQ(bytes.size(), data.GetPackageLength()) << "the caller's package is left as it was";
    return rv;
}

struct Decoded
{
    int opcode;
    bool fin;
    std::string payload;
    bool operator==(const Decoded& other) const
    {
        return opcode == other.opcode && fin == other.fin && payload == other.payload;
    }
};

// Prints the length in place of the payload, so a mismatch in a 64 KiB frame stays readable.
std::ostream& operator<<(std::ostream& os, const Decoded& frame)
{
    return os << "{op " << frame.opcode << " fin " << frame.fin << " len " << frame.payload.size() << "}";
}

// Copies the decoder's present frame; call it before Continue, which moves on to the next one.
Decoded Current(const CWebSocketFrame& decoder)
{
    return {decoder.GetType(), decoder.IsFin() == TRUE, Flat(decoder.GetPayload())};
}

// Feeds stream in pieces of `piece` bytes and collects every frame; a piece
// that completes no frame must answer 10013.
std::vector<Decoded> DecodeAll(const std::string& stream, size_t piece)
{
    CWebSocketFrame decoder;
    std::vector<Decoded> frames;
    // The piece size must not be 0, or the loop would never advance. The last piece may be
    // shorter, since substr stops at the end.
    for (size_t at = 0; at < stream.size(); at += piece) {
        int rv = Feed(decoder, stream.substr(at, piece));
        // One piece can complete several frames, so the decoder is drained before more is fed. An
        // error code ends this loop too and then fails the check for 10013.
        while (rv == RV_OK) {
            frames.push_back(Current(decoder));
            rv = decoder.Continue();
        }
        EXPECT_EQ(RV_ERROR_PARTIAL_DATA, rv);
    }
    return frames;
}

// The key of a masked frame on the wire.
std::string WireKey(const std::string& wire)
{
    // Drops the mask bit to get the 7-bit length. 126 announces two more length bytes, which puts
    // the key at 4; 127 announces eight, which puts it at 10. The frame must be masked, or the
    // bytes found there are payload.
    const unsigned char len7 = static_cast<unsigned char>(wire[1]) & 0x7F;
    const size_t at = len7 == 126 ? 4 : len7 == 127 ? 10 : 2;
    return wire.substr(at, 4);
}

struct LengthCase
{
    size_t length;
    unsigned char len7;
    size_t headerLength;  // without the key
};

TEST(WebSocketFrameTest, EncodesTheShortestLengthFormAndDecodesItBack)
{
    // The lengths sit on both sides of each change of form: 125 and 126, 65535 and 65536.
    const LengthCase cases[] = {
        {0, 0, 2}, {125, 125, 2}, {126, 126, 4}, {65535, 126, 4}, {65536, 127, 10},
    };
    for (const LengthCase& c : cases) {
        for (unsigned char mask : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "length " << c.length << " mask " << int(mask));
            const std::string payload = Pattern(c.length);
            const std::string wire = EncodeFrame(CWebSocketFrame::OPCODE_BINARY, mask, payload);
            // A mask adds the four key bytes: 126 bytes masked take 4 + 4 + 126 = 134 on the wire.
            const size_t header = c.headerLength + (mask ? 4 : 0);
            ASSERT_EQ(header + c.length, wire.size());
            // 0x80 is the final-fragment bit and 2 the binary opcode.
            EXPECT_EQ(0x82, static_cast<unsigned char>(wire[0]));
            EXPECT_EQ((mask ? 0x80 : 0) | c.len7, static_cast<unsigned char>(wire[1]));
            if (c.len7 == 126) {
                EXPECT_EQ(c.length, static_cast<unsigned char>(wire[2]) * 256u + static_cast<unsigned char>(wire[3]));
            }
            if (c.len7 == 127) {
                // 65536 is 0x10000, so the sixth of the eight big-endian bytes is 1. These bytes
                // fit that length alone; another case with the 64-bit form needs its own. The
                // explicit 8 keeps the zero bytes, at which a plain literal would end.
                EXPECT_EQ(std::string("\0\0\0\0\0\1\0\0", 8), wire.substr(2, 8));
            }
            std::string body = wire.substr(header);
            if (mask) {
                const std::string key = WireKey(wire);
                for (size_t j = 0; j < body.size(); ++j) {
                    body[j] ^= key[j % 4];
                }
            }
            EXPECT_EQ(payload, body);
            EXPECT_EQ(std::vector<Decoded>({{CWebSocketFrame::OPCODE_BINARY, true, payload}}),
                      DecodeAll(wire, wire.size()));
        }
    }
}

TEST(WebSocketFrameTest, DecodesAStreamFedByteByByteAsWhenFedWhole)
{
    // A masked 16-bit-length frame whose key comes byte by byte, an empty
    // ping, a fragment and a close, all in one stream.
    const std::string stream = EncodeFrame(CWebSocketFrame::OPCODE_TEXT, 1, Pattern(200)) +
                               EncodeFrame(CWebSocketFrame::OPCODE_PING, 0, "") +
                               EncodeFrame(CWebSocketFrame::OPCODE_TEXT, 1, "abc", 0) +
                               EncodeFrame(CWebSocketFrame::OPCODE_CONTINUATION, 0, "defg");
    // Fragments come out as separate frames with their own opcode and fin; the decoder does not
    // join them.
    const std::vector<Decoded> expected = {
        {CWebSocketFrame::OPCODE_TEXT, true, Pattern(200)},
        {CWebSocketFrame::OPCODE_PING, true, ""},
        {CWebSocketFrame::OPCODE_TEXT, false, "abc"},
        {CWebSocketFrame::OPCODE_CONTINUATION, true, "defg"},
    };
    EXPECT_EQ(expected, DecodeAll(stream, stream.size()));
    EXPECT_EQ(expected, DecodeAll(stream, 1));
    // The first frame takes 4 + 4 + 200 = 208 bytes, so with pieces of 3 the 70th holds its last
    // byte and the whole two-byte ping: one piece completes two frames.
    EXPECT_EQ(expected, DecodeAll(stream, 3));
}

TEST(WebSocketFrameTest, ContinueDecodesTheNextBufferedFrame)
{
    CWebSocketFrame decoder;
    ASSERT_EQ(RV_OK, Feed(decoder, EncodeFrame(CWebSocketFrame::OPCODE_TEXT, 0, "one") +
                                       EncodeFrame(CWebSocketFrame::OPCODE_PONG, 0, "")));
    EXPECT_EQ("one", Flat(decoder.GetPayload()));
    ASSERT_EQ(RV_OK, decoder.Continue());
    EXPECT_EQ(CWebSocketFrame::OPCODE_PONG, decoder.GetType());
    EXPECT_EQ(nullptr, decoder.GetPayload()) << "an empty payload is null";
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, decoder.Continue());
}

// A null warning means that the log is not checked for that case.
struct RefusedCase
{
    const char* name;
    std::string header;
    int result;
    const char* warning;
};

TEST(WebSocketFrameTest, RefusesBrokenAndOversizedHeaders)
{
    using std::string;
    // Each case is a bare header, so the refusal must come before any payload arrives. 0xC1 is
    // fin, rsv1 and text; 0x91 is fin, rsv3 and text. The 4 GiB length has 32 zero low bits and
    // would look like 0 if cut to 32 bits. The last length is 0x01000001, or 16777217.
    const RefusedCase cases[] = {
        {"rsv1", string("\xC1\x00", 2), 1002, nullptr},
        {"rsv3", string("\x91\x00", 2), 1002, nullptr},
        {"ping with 16-bit length", string("\x89\x7E\x00\x05", 4), 1002,
         "illegal control frame longer than 125 bytes"},
        {"fragmented ping", string("\x09\x00", 2), 1002, "Control frames must not be fragmented."},
        {"length with its top bit", string("\x82\x7F\x80\0\0\0\0\0\0\1", 10), 1002, nullptr},
        {"4 GiB length", string("\x82\x7F\0\0\0\1\0\0\0\0", 10), 1009, nullptr},
        {"one byte above the limit", string("\x82\x7F\0\0\0\0\1\0\0\1", 10), 1009, nullptr},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // A new decoder for each case keeps one refusal from influencing the next.
        CWebSocketFrame decoder;
        EXPECT_EQ(c.result, Feed(decoder, c.header));
        if (c.warning) {
            EXPECT_EQ(1u, log.Count(c.warning));
        }
    }
}

TEST(WebSocketFrameTest, TakesAPayloadAtTheLimit)
{
    // The limit itself is still accepted, the counterpart of the refused length one byte above it.
    const std::string payload = Pattern(CWebSocketFrame::kMaxPayloadLength);
    BytesPackage data(payload);
    CWebSocketFrame frame(CWebSocketFrame::OPCODE_BINARY, 0, &data, 1);
    const std::string wire = EncodeFrame(frame);
    CWebSocketFrame decoder;
    ASSERT_EQ(RV_OK, Feed(decoder, wire));
    EXPECT_EQ(payload, Flat(decoder.GetPayload()));
}

TEST(WebSocketFrameTest, MaskingTwiceRestoresEveryByte)
{
    CWebSocketFrame frame(CWebSocketFrame::OPCODE_TEXT, 1, nullptr, 1);
    // Encoding the frame first reveals its key on the wire; the checks below rely on Xor using
    // that same key afterwards.
    const std::string key = WireKey(EncodeFrame(frame));
    // Lengths 0 to 9 cover every remainder modulo 4 and up to two full rounds of the key. Each
    // call starts again at key byte 0.
    for (unsigned int length = 0; length <= 9; ++length) {
        std::string bytes = Pattern(length);
        EXPECT_EQ(1, frame.Xor(reinterpret_cast<unsigned char*>(&bytes[0]), length));
        for (unsigned int j = 0; j < length; ++j) {
            EXPECT_EQ(static_cast<char>(Pattern(length)[j] ^ key[j % 4]), bytes[j]) << "length " << length;
        }
        frame.Xor(reinterpret_cast<unsigned char*>(&bytes[0]), length);
        EXPECT_EQ(Pattern(length), bytes);
    }
}

TEST(WebSocketFrameTest, MaskingKeysAreRandomAndEmptyMaskedFramesCarryOne)
{
    // The set drops duplicates. Two distinct keys among the 16 are enough, so a chance repeat does
    // not fail the test.
    std::set<std::string> keys;
    for (int i = 0; i < 16; ++i) {
        const std::string wire = EncodeFrame(CWebSocketFrame::OPCODE_TEXT, 1, "");
        ASSERT_EQ(6u, wire.size()) << "two header bytes and the key";
        EXPECT_EQ(std::string("\x81\x80", 2), wire.substr(0, 2));
        keys.insert(WireKey(wire));
    }
    EXPECT_GT(keys.size(), 1u) << "frames masked within one second share no key";
}

TEST(WebSocketFrameTest, EncodeGivesThePayloadAway)
{
    const std::string text = "hello";
    BytesPackage data(text);
    CWebSocketFrame frame(CWebSocketFrame::OPCODE_TEXT, 0, &data, 1);
    EXPECT_EQ(std::string("\x81\x05", 2) + text, EncodeFrame(frame));
    // The first Encode took the payload out of the frame, so a second one writes a header with
    // length 0.
    EXPECT_EQ(std::string("\x81\x00", 2), EncodeFrame(frame));
    EXPECT_EQ(text, data.FlattenPackage()) << "the caller keeps its package";
}

TEST(WebSocketFrameTest, CloseFramesCarryTheCodeAndReason)
{
    CWebSocketFrame away(CWebSocketFrame::OPCODE_TEXT, 0, nullptr, 1);
    away.SetClose(1001, "");
    // 0x88 is fin with the close opcode, 2 is the payload length, and 0x03E9 is 1001 in big-endian
    // order.
    EXPECT_EQ(std::string("\x88\x02\x03\xE9", 4), EncodeFrame(away));

    LogCapture log;
    const std::string old = "old";
    BytesPackage data(old);
    // This frame already holds a payload when SetClose is called: that is logged once, and the
    // close payload takes its place. The length 5 is two code bytes plus the three of "bye".
    CWebSocketFrame bye(CWebSocketFrame::OPCODE_TEXT, 0, &data, 1);
    bye.SetClose(1000, "bye");
    EXPECT_EQ(1u, log.Count("!m_frame_rawdata"));
    EXPECT_EQ(std::string("\x88\x05\x03\xE8", 4) + "bye", EncodeFrame(bye));
}

TEST(WebSocketFrameTest, GetReasonKnowsTheTableOnly)
{
    EXPECT_EQ("Internal Server Error", CWebSocketFrame::GetReason(1011));
    EXPECT_EQ("Normal connection closure", CWebSocketFrame::GetReason(1000));
    EXPECT_EQ("TLS Handshake Failed", CWebSocketFrame::GetReason(1015));
    // Capturing starts after the known codes, so the one assertion counted comes from 1012, which
    // also yields an empty text.
    LogCapture log;
    EXPECT_EQ("", CWebSocketFrame::GetReason(1012));
    EXPECT_EQ(1u, log.Count("Assert failed"));
}

// Frames both ways between this class and python3-websockets.
struct PeerCase
{
    int opcode;
    int fin;
    size_t length;
};

// The lengths cover all three length forms. The text frame without fin and the continuation after
// it form one fragmented message; 9 and 10 are a ping and a pong.
const PeerCase kPeerCases[] = {
    {1, 1, 5}, {2, 1, 0}, {2, 1, 125}, {2, 1, 126}, {1, 0, 65535}, {0, 1, 65536}, {9, 1, 4}, {10, 1, 0},
};

// Builds the script's argument for a frame: {1, 0, 65535} with mask 1 becomes "1:0:65535:1".
std::string CaseArgument(const PeerCase& c, int mask)
{
    std::ostringstream os;
    os << c.opcode << ":" << c.fin << ":" << c.length << ":" << mask;
    return os.str();
}

TEST(WebSocketFrameTest, DecodesWhatPythonWebsocketsWrites)
{
    TempFolder folder;
    for (int mask : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "mask " << mask);
        std::vector<std::string> argv = {kPython, kPeerScript, "encode", folder / "frames"};
        std::vector<Decoded> expected;
        // Arguments and expected frames grow in the same loop, so their order matches the order in
        // the stream.
        for (const PeerCase& c : kPeerCases) {
            argv.push_back(CaseArgument(c, mask));
            expected.push_back({c.opcode, c.fin == 1, Pattern(c.length)});
        }
        ASSERT_TRUE(RunProgram(argv));
        const std::string stream = ReadWholeFile(folder / "frames");
        EXPECT_EQ(expected, DecodeAll(stream, 1000));
        EXPECT_EQ(expected, DecodeAll(stream, 7));
    }
}

TEST(WebSocketFrameTest, PythonWebsocketsReadsWhatThisWrites)
{
    TempFolder folder;
    for (unsigned char mask : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "mask " << int(mask));
        std::string stream;
        std::string expected;
        for (const PeerCase& c : kPeerCases) {
            const std::string payload = Pattern(c.length);
            stream += EncodeFrame(static_cast<unsigned char>(c.opcode), mask, payload,
                                  static_cast<unsigned char>(c.fin));
            std::string md5;
            CUtilAPI::HexMD5(reinterpret_cast<const BYTE*>(payload.data()), static_cast<unsigned int>(payload.size()),
                             md5);
            // One line per frame, with opcode, fin, length and the MD5 of the unmasked payload,
            // which keeps large binary payloads out of the compared text.
            expected += std::to_string(c.opcode) + " " + std::to_string(c.fin) + " " + std::to_string(c.length) +
                        " " + md5 + "\n";
        }
        WriteWholeFile(folder / "frames", stream);
        std::string output;
        ASSERT_TRUE(RunProgram({kPython, kPeerScript, "decode", folder / "frames", mask ? "1" : "0"}, &output));
        EXPECT_EQ(expected, output);
    }
}

}  // namespace
