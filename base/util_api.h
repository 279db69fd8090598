// Static helpers shared by the whole library: MD5, Base64, URL and XML
// escaping, plain-text XML scanners, UTF-8, files and folders, host addresses.
// Every function may run on any thread; the few that keep a process-wide
// buffer say so.
#pragma once

#include <string>

#include "base/types.h"

class CUtilAPI
{
public:
    // State of one MD5 computation (RFC 1321); the result is read from `digest`
    // after MD5Final.
    struct MD5_CTX
    {
        DWORD count[2];  // bits fed so far, low word first
        DWORD state[4];
        BYTE buffer[64];  // bytes of the current, incomplete block
        BYTE digest[16];
    };

    static void MD5Init(MD5_CTX* ctx);
    static void MD5Update(MD5_CTX* ctx, const BYTE* data, unsigned int len);
    static void MD5Final(MD5_CTX* ctx);
    // Digest into `out` (16 bytes); with `out` null into a process-wide buffer
    // that the next such call overwrites.
    static BYTE* MD5(const BYTE* data, unsigned int len, BYTE* out);
    // `out` = the digest as 32 lower-case hex digits.
    static void HexMD5(const BYTE* data, unsigned int len, std::string& out);

    // Standard alphabet with '=' padding and no line breaks; `out` is replaced.
    static void Base64Encoder(const BYTE* data, DWORD len, std::string& out);
    // Skips leading blanks and tabs and stops at the first byte outside the
    // alphabet ('=' included); `out` is replaced.
    static void Base64Decoder(const char* text, std::string& out);

    // Form encoding: letters, digits and "*-._" stay, a blank becomes '+',
    // everything else "%XX". Null or empty input: RV_ERROR_FAILURE.
    static int URLEncode(const BYTE* data, unsigned int len, std::string& out);
    static int URLDecode(const char* text, std::string& out);
    // The value of `name`=... in a URL or query; RV_ERROR_NOT_FOUND without it.
    static int GetURLParameter(const std::string& url, const std::string& name, std::string& value);

    // Escapes the five XML special characters.
    static int XMLSCEncode(const std::string& in, std::string& out);
    // Undoes XMLSCEncode; any other entity gives RV_ERROR_INVALID_STATE.
    static int XMLSCDecode(const std::string& in, std::string& out);
    // Plain-text scanners (no parsing); callers rely on their exact matching
    // rules, odd as they are: see the definitions.
    static int XMLGetElement(const std::string& xml, unsigned int& pos, const std::string& name, std::string& out,
                             BOOL withTags);
    static int XMLGetAttribute(const std::string& xml, const std::string& name, std::string& value);

    // Last occurrence of `sub` in `text`, ignoring case; null when none.
    static const char* GetLastSubStrNoCase(const char* text, const char* sub);
    // A copy the caller frees with delete[]; null for null.
    static char* CopyString(const char* text);

    // Length of the UTF-8 sequence `lead` begins (1..6), -1 for a
    // continuation byte.
    static int GetUTF8Len(BYTE lead);
    // Decodes one sequence of `len` bytes (1..6) without checking them.
    static void UTF82Unicode(const BYTE* seq, int len, DWORD& code);
    // Decodes `text` into at most `max` code values, or only counts the
    // characters when `codes` is null. Returns the number of characters.
    static int UTF82Unicode(const std::string& text, DWORD* codes, int max);
    // Encodes one value (up to 0x7FFFFFFF, six-byte form); `len` is the room in
    // `out` on entry (at least 6) and the bytes written on return.
    static void Unicode2UTF8(DWORD code, BYTE* out, int& len);
    // Appends the encoding of `count` values to `out`.
    static BOOL Unicode2UTF8(const DWORD* codes, int count, std::string& out);
    static BOOL IsLegalUTF8(const std::string& text, BOOL noControls);
    static BOOL IsEmoji(DWORD code);
    // The XML 1.0 character range, without the emoji of IsEmoji.
    static BOOL IsValidXMLChar(DWORD code);
    // Overwrites, in place, every character XML does not allow with blanks.
    static void UnLegalXMLUTF82Space(std::string& text);

    // Empties an absolute folder (never "/", never through a symlink) and
    // removes it too with `bRemoveFolder`.
    static int RemoveAllFiles(const std::string& path, BOOL bRemoveFolder);
    static BOOL IsFileExist(const std::string& path);
    // Copies through `to` + ".1" renamed into place; FALSE on any failure.
    static BOOL CopyFile(const std::string& from, const std::string& to, BOOL bFailIfExists);
    // The run folder's "cache" folder, created on first use; process-wide.
    static const char* GetCacheTmpPath();
    static const char* GetMaxFreeSpaceDisk();
    static BOOL IsUSBDisk(const char* path);

    // The host's own IPv4 address in network byte order; 0 on failure.
    static DWORD GetLocalIP();
    // "a.b.c.d" as the host-order number a<<24 | b<<16 | c<<8 | d; 0 when
    // there are fewer than three dots.
    static DWORD GetIPValue(const char* text);
    static int GetMacAddress(std::string& out);
    static void GetMachineInfo(std::string&, std::string&, unsigned int&, unsigned int&);
    static int InitBoxEnv();
};
