// One WebSocket frame (RFC 6455), to send or as the incremental decoder of a
// connection's received bytes. On the wire:
//
//   frame   = fin:1 rsv1:1 rsv2:1 rsv3:1 opcode:4 mask:1 len7:7
//             [len16:16 | len64:64] [masking-key:32] payload
//   len7    = 0..125 the length itself | 126 -> len16 | 127 -> len64
//
// Sending: build a frame (payload duplicated from the caller's package, which
// stays the caller's), Encode hands the wire chain out and gives the payload
// away with it. Receiving: one long-lived frame; Decode takes bytes in any
// pieces and answers 0 when a frame is ready, the owner reads it, and
// Continue releases it and decodes the next from what is buffered.
// Lives on its owner's thread, no lock.
#pragma once

#include <string>

#include "base/data_package.h"
#include "base/types.h"

class CWebSocketFrame
{
public:
    enum Opcode : unsigned char {
        OPCODE_CONTINUATION = 0,
        OPCODE_TEXT = 1,
        OPCODE_BINARY = 2,
        OPCODE_CLOSE = 8,
        OPCODE_PING = 9,
        OPCODE_PONG = 10,
    };
    // The close codes the decoder answers with.
    enum : int {
        CLOSE_PROTOCOL_ERROR = 1002,
        CLOSE_MESSAGE_TOO_BIG = 1009,
    };
    // Largest payload the decoder accepts; the command channel's messages
    // are far below it, and it keeps a hostile length from making the
    // connection buffer without end.
    static constexpr long long kMaxPayloadLength = 16 * 1024 * 1024;

    // An empty decoder.
    CWebSocketFrame();
    // A frame to send; payload (may be null) is duplicated. A non-zero mask
    // gives the frame a fresh random masking key.
    CWebSocketFrame(unsigned char type, unsigned char mask, CDataPackage* payload, unsigned char fin);
    ~CWebSocketFrame();
    CWebSocketFrame(const CWebSocketFrame&) = delete;
    CWebSocketFrame& operator=(const CWebSocketFrame&) = delete;

    // Sets the mask flag with a key from the system's random source.
    void SetMask();
    // Appends a duplicate of data to the payload.
    void SetPalyload(CDataPackage& data);
    // Makes this a close frame: code (big-endian) and reason as payload.
    void SetClose(WORD code, const std::string& reason);
    // out gets a new chain (header, then the payload, which the frame no
    // longer holds), ended by the caller with DestroyPackage. Returns 0, or
    // 10007 (out null) when out of memory.
    int Encode(CDataPackage*& out);

    // Buffers a duplicate of data (the caller's package is left alone) and
    // decodes: 0 a frame is ready, 10013 more bytes needed, 1002 protocol
    // error, 1009 payload above kMaxPayloadLength, 10007 out of memory.
    // After 0, call Continue before feeding again. After a failure the
    // decoder is not reset: the owner drops the connection.
    int Decode(CDataPackage& data);
    // Releases the frame just decoded and decodes the next from the
    // buffered bytes; 10013 when none are left.
    int Continue();

    unsigned char GetType() const { return m_opcode; }
    BOOL IsFin() const { return m_fin ? TRUE : FALSE; }
    // Null for an empty payload; owned by the frame until Continue or
    // destruction, so a caller that keeps it duplicates it.
    CDataPackage* GetPayload() const { return m_frame_rawdata; }

    // English text of a close code; empty (and an assertion) for codes
    // without one.
    static std::string GetReason(int code);
    // Masks or unmasks len bytes in place with the frame's key; returns 1.
    int Xor(unsigned char* data, unsigned int len) const;

private:
    enum Stage : int {
        STAGE_HEADER = 1,
        STAGE_LENGTH16 = 2,
        STAGE_LENGTH64 = 3,
        STAGE_MASK_KEY = 4,
        STAGE_PAYLOAD = 5,
    };

    int RunDecoder();
    int DecodeHeader();
    int DecodeLength(unsigned int width);
    void DecodeMaskKey();
    int DecodePayload();
    // Consumes len received bytes into out; the caller checked they are there.
    void ReadReceived(void* out, unsigned int len);
    // The bytes of chain, masked or unmasked, as one new package.
    CDataPackage* MaskedCopy(CDataPackage& chain) const;
    void SetStage(int stage, long long needLen);
    static void DestroyChain(CDataPackage*& chain);

    CDataPackage* m_recv_data = nullptr;
    int m_decode_stage = STAGE_HEADER;
    unsigned char m_fin = 0;
    unsigned char m_rsv1 = 0;
    unsigned char m_rsv2 = 0;
    unsigned char m_rsv3 = 0;
    unsigned char m_mask = 0;
    unsigned char m_opcode = 0;
    unsigned char m_mask_key[4] = {};
    long long m_payload_len = 0;
    long long m_need_len = 2;
    CDataPackage* m_frame_rawdata = nullptr;
    WORD m_close_code = 0;
};
