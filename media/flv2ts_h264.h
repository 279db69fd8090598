// Turns H.264 from FLV form (NAL units behind 4-byte lengths, parameter sets
// in an AVC decoder configuration record) into start-code form (Annex B),
// with the SPS and PPS in front of every key frame. A second entry turns TS
// NAL units into start-code access units for the HLS segmenter.
//
// Output goes into the converter's own 4 MiB buffer and stays valid until
// the next call. One thread at a time.
#pragma once

#include <memory>
#include <string>

#include "base/data_package.h"
#include "media/flv_tag.h"
#include "media/ts_tag.h"

class CFlv2TsH264
{
public:
    static constexpr DWORD MAX_BUF_SIZE = 4 * 1024 * 1024;

    CFlv2TsH264();
    CFlv2TsH264(const CFlv2TsH264&) = delete;
    CFlv2TsH264& operator=(const CFlv2TsH264&) = delete;

    // One FLV AVC payload (the video tag body after its 5 header bytes).
    // A configuration record gives null and 0; frames before the first
    // record are dropped with pOut and dwOutLen untouched.
    void TransferFlv(AVCPackageType type, const BYTE* buf, DWORD dwLen, BYTE*& pOut, DWORD& dwOutLen);
    void TransferFlv(AVCPackageType type, CDataPackage& data, BYTE*& pOut, DWORD& dwOutLen);
    // One TS NAL unit without start code: parameter sets are kept (null, 0),
    // slices come out in start-code form; other types leave the output alone.
    void TransferTsRaw(TsTagType type, const BYTE* buf, DWORD dwLen, BYTE*& pOut, DWORD& dwOutLen);
    void TransferTsRaw(TsTagType type, CDataPackage& data, BYTE*& pOut, DWORD& dwOutLen);

private:
    // Converts the NAL unit picked from buf (appending it to the buffer) and
    // reports the bytes after it; pRest stays null when nothing follows or
    // the payload is malformed.
    void TransferFlv_i(AVCPackageType type, const BYTE* buf, DWORD dwLen, DWORD& dwOutLen, const BYTE*& pRest,
                       DWORD& dwRestLen);
    void ParseAVCConfigure(const BYTE* buf, DWORD dwLen);
    // Appends prefix and NAL bytes at dwOutLen; FALSE (nothing appended) when
    // the buffer would overflow.
    BOOL AppendUnit(const std::string& prefix, const BYTE* nal, DWORD dwLen, DWORD& dwOutLen);

    std::unique_ptr<BYTE[]> m_pBuf;
    // Start-code parameter sets to put in front of a key frame, ending with a
    // start code for the unit that follows.
    std::string m_strPPS_SPS;
    BOOL m_bGetSPS;
};
