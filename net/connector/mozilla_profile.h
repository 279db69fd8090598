// Finds the preference file of the current profile of a desktop browser of
// the Netscape, Mozilla or Firefox family under the user's home folder: the
// Netscape 4 preferences file, the prefs.js of the Firefox profile named in
// profiles.ini, or the prefs.js in the current profile's directory recorded
// in the Mozilla application registry. Only reads; every walk and size taken
// from a file is bounded. One thread; the registry file stays open with the
// object.
//
//   registry   = header:16 *OCTET                      ; little-endian
//   header     = magic:32 ("ADdv") verMajor:16 verMinor:16 avail:32 root:32
//   descriptor = location:32 name:32 namelen:16 type:16 left:32
//                down-or-valuebuf:32 value:32 valuelen:32 parent:32
#pragma once

#include <cstdio>
#include <string>

#include "base/types.h"

// The browser kinds of the browser proxy setting source.
class IBrowserProxySetting
{
public:
    typedef DWORD BrowseType;
    static constexpr BrowseType NETSCAPE4 = 1;
    static constexpr BrowseType MOZILLA = 2;
    static constexpr BrowseType FIREFOX = 3;
};

// A registry offset, or one of the standard key numbers.
typedef uint32_t REGOFF;
typedef uint32_t RKEY;

struct REGHDR {
    uint32_t magic = 0;
    uint16_t verMajor = 0;
    uint16_t verMinor = 0;
    REGOFF avail = 0;
    REGOFF root = 0;
};

struct REGFILE {
    FILE* fh = nullptr;
    REGHDR hdr;
    REGOFF rkeys[4] = {0, 0, 0, 0};
};

class CMozillaProfile
{
public:
    // Standard keys.
    static constexpr RKEY ROOTKEY_USERS = 1;
    static constexpr RKEY ROOTKEY_COMMON = 2;
    static constexpr RKEY ROOTKEY_CURRENT_USER = 3;
    static constexpr RKEY ROOTKEY_PRIVATE = 4;
    static constexpr RKEY ROOTKEY = 32;
    static constexpr RKEY ROOTKEY_VERSIONS = 33;

    explicit CMozillaProfile(IBrowserProxySetting::BrowseType type) : m_type(type) {}
    ~CMozillaProfile();
    CMozillaProfile(const CMozillaProfile&) = delete;
    CMozillaProfile& operator=(const CMozillaProfile&) = delete;

    // The full path of the current profile's preference file.
    BOOL GetCurrentProfileName(std::string& path);
    // The browser's folder under HOME, with the registry's name when asked.
    BOOL GetNativeRegName(std::string& name, BOOL withRegistry);
    // Netscape 4 keeps no registry here.
    BOOL Get4xNativeRegName(std::string& name);
    BOOL OpenWithoutRegName();
    BOOL OpenRegFile(const std::string& aFileName);
    BOOL GetCurrentProfileDirectory(std::string& dir);
    // The child key of `key` named `aKeyname` (case matters, no path parts).
    BOOL GetKey(RKEY key, LPCSTR aKeyname, RKEY& out);
    // The text value named `aValname` of `key`.
    BOOL GetString(RKEY key, LPCSTR aValname, std::string& out);

private:
    // HOME followed by "/.mozilla"; false without HOME.
    static bool MozillaFolder(std::string& folder);

    IBrowserProxySetting::BrowseType m_type;
    REGFILE m_newRegFile;
};
