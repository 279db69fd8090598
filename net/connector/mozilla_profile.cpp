/*
 * Turns a browser kind into the path of its preference file. Netscape 4 needs only HOME, and
 * Firefox also reads profiles.ini; Mozilla goes through the binary registry. There OpenRegFile
 * checks the header and looks up the four standard keys, and GetKey and GetString then walk
 * descriptors from those keys: `down` leads to a key's first child, `value` to its first entry,
 * and `left` to the next sibling in either chain. The lookups share the open file in m_newRegFile,
 * so OpenRegFile must have succeeded before them.
 */
#include "net/connector/mozilla_profile.h"

#include <cstdlib>
#include <cstring>

#include "base/byte_stream.h"
#include "base/data_package.h"
#include "base/endian_convertor.h"
#include "base/log_wrapper.h"

namespace {

typedef CByteStreamT<CDataPackage, CLittleEndianConvertor> CRegStream;

// Read little-endian, the file's first bytes 41 44 64 76 ("ADdv") give this number.
const uint32_t MAGIC_NUMBER = 0x76644441;
const uint16_t MAJOR_VERSION = 2;
const REGOFF HDRRESERVE = 128;
const size_t HEADER_SIZE = 16;
// The stored fields add up to this: two 16-bit ones (namelen, type) and seven 32-bit ones, 4 + 28
// = 32. It must match the reads in nr_ReadDesc.
const size_t DESC_SIZE = 32;
const uint16_t REGTYPE_ENTRY = 0x10;
const uint16_t REGTYPE_DELETED = 0x80;
// Contains the REGTYPE_ENTRY bit, so a text value also passes the entry test in nr_ReadDesc.
const uint16_t REGTYPE_ENTRY_STRING_UTF = 0x11;
const size_t MAXREGNAMELEN = 512;
const size_t VALUE_BUFFER_LEN = 2048;
const size_t PROFILES_INI_MAX = 16384;
const size_t HOME_MAX = 255;

enum { KEY_VERSIONS, KEY_USERS, KEY_COMMON, KEY_PRIVATE };

// A descriptor in memory. `down` and `valuebuf` share one stored word, so at least one of them is
// 0 after a read.
struct REGDESC {
    REGOFF location = 0;
    REGOFF name = 0;
    uint16_t namelen = 0;
    uint16_t type = 0;
    REGOFF left = 0;
    REGOFF down = 0;
    REGOFF value = 0;
    uint32_t valuelen = 0;
    uint32_t valuebuf = 0;
    REGOFF parent = 0;
};

// Reads at an absolute offset, so callers need not care where the last read left the file. A short
// read is a failure: true means that all `length` bytes are there.
bool nr_ReadFile(REGFILE* reg, REGOFF offset, size_t length, void* buffer)
{
    if (fseek(reg->fh, static_cast<long>(offset), SEEK_SET) != 0) {
        RV_LOG_WARN("nr_ReadFile, seek failed, offset=" << offset);
        return false;
    }
    if (fread(buffer, 1, length, reg->fh) != length) {
        RV_LOG_WARN("nr_ReadFile, short read, offset=" << offset << ", len=" << length);
        return false;
    }
    return true;
}

bool nr_ReadDesc(REGFILE* reg, REGOFF offset, REGDESC* desc)
{
    RV_ASSERT(offset >= HDRRESERVE);
    RV_ASSERT(offset < reg->hdr.avail);
    char bytes[DESC_SIZE];
    if (!nr_ReadFile(reg, offset, sizeof(bytes), bytes)) {
        return false;
    }
    CDataPackage data(sizeof(bytes), bytes, CDataPackage::DONT_DELETE, sizeof(bytes));
    CRegStream stream(data);
    uint32_t downOrBuf = 0;
    stream >> desc->location >> desc->name >> desc->namelen >> desc->type >> desc->left >> downOrBuf >>
        desc->value >> desc->valuelen >> desc->parent;
    // The type decides what the shared word means: a buffer size for an entry, the first child for
    // a key. An entry therefore never appears to have children.
    const bool entry = (desc->type & REGTYPE_ENTRY) != 0;
    desc->down = entry ? 0 : downOrBuf;
    desc->valuebuf = entry ? downOrBuf : 0;
    // Each descriptor stores its own offset. Comparing the two rejects an offset that points into
    // the middle of other data.
    if (!stream.IsGood() || desc->location != offset) {
        RV_LOG_WARN("nr_ReadDesc, bad descriptor, offset=" << offset);
        return false;
    }
    if ((desc->type & REGTYPE_DELETED) != 0) {
        RV_LOG_WARN("nr_ReadDesc, deleted, offset=" << offset);
        return false;
    }
    return true;
}

// `namelen` counts the terminator: "Users" is stored with 6, and buf[5] is set to zero. That is
// why a length equal to `buflen` still fits. A length of 0 reads nothing and gives an empty name.
bool nr_ReadName(REGFILE* reg, const REGDESC* desc, size_t buflen, char* buf)
{
    RV_ASSERT(desc->name > 0);
    RV_ASSERT(desc->name < reg->hdr.avail);
    RV_ASSERT(buflen > 0);
    RV_ASSERT(buf);
    if (desc->namelen > buflen || buflen == 0 || buf == nullptr) {
        RV_LOG_WARN("nr_ReadName, too long, len=" << desc->namelen);
        return false;
    }
    if (!nr_ReadFile(reg, desc->name, desc->namelen, buf)) {
        return false;
    }
    // The stored terminator is not trusted.
    buf[desc->namelen > 0 ? desc->namelen - 1 : 0] = '\0';
    return true;
}

// A sibling chain is followed at most as many nodes as the file can hold:
// a chain that loops ends there.
bool nr_FindAtLevel(REGFILE* reg, REGOFF offset, const char* name, REGDESC* desc, REGOFF* prev)
{
    // `avail` is the real file length, set in OpenRegFile: a file of 3200 bytes allows 100 nodes.
    const size_t maxNodes = reg->hdr.avail / DESC_SIZE;
    REGOFF last = 0;
    for (size_t visited = 0; offset != 0; ++visited) {
        if (visited >= maxNodes) {
            RV_LOG_WARN("nr_FindAtLevel, the chain loops, name=" << name);
            return false;
        }
        // A sibling that cannot be read, or is marked deleted, ends the whole search as not found,
        // since its `left` link is not followed.
        if (!nr_ReadDesc(reg, offset, desc)) {
            return false;
        }
        char found[MAXREGNAMELEN];
        if (!nr_ReadName(reg, desc, sizeof(found), found)) {
            return false;
        }
        if (strcmp(found, name) == 0) {
            if (prev != nullptr) {
                *prev = last;
            }
            return true;
        }
        last = offset;
        offset = desc->left;
    }
    return false;
}

// Searches the direct children of `parent` only, one level down. A key without children has `down`
// 0, so the walk ends at once with false.
bool nr_Find(REGFILE* reg, REGOFF parent, const char* name, REGDESC* desc, REGOFF* prev, REGOFF* parentOut)
{
    REGDESC parentDesc;
    if (!nr_ReadDesc(reg, parent, &parentDesc)) {
        return false;
    }
    if (!nr_FindAtLevel(reg, parentDesc.down, name, desc, prev)) {
        return false;
    }
    if (parentOut != nullptr) {
        *parentOut = parent;
    }
    return true;
}

// Maps a key to a descriptor offset, 0 meaning no such key. The standard numbers reach 33 at most
// and real offsets start at 128, so the two cannot be confused; numbers between them that name no
// key also give 0.
REGOFF nr_TranslateKey(REGFILE* reg, RKEY key)
{
    switch (key) {
    case CMozillaProfile::ROOTKEY:
        return reg->hdr.root;
    case CMozillaProfile::ROOTKEY_VERSIONS:
        return reg->rkeys[KEY_VERSIONS];
    case CMozillaProfile::ROOTKEY_USERS:
        return reg->rkeys[KEY_USERS];
    case CMozillaProfile::ROOTKEY_COMMON:
        return reg->rkeys[KEY_COMMON];
    case CMozillaProfile::ROOTKEY_PRIVATE:
        return reg->rkeys[KEY_PRIVATE];
    case CMozillaProfile::ROOTKEY_CURRENT_USER:
        // There is no current-user key here; the 0 makes GetKey and GetString report failure.
        RV_ASSERT(FALSE);
        return 0;
    default:
        return key >= HDRRESERVE ? key : 0;
    }
}

// Finds (never adds) the child key `name` of `parent`.
bool nr_RegAddKey(REGFILE* reg, REGOFF parent, const char* name, REGOFF* out)
{
    REGDESC desc;
    if (parent == 0 || !nr_Find(reg, parent, name, &desc, nullptr, nullptr)) {
        RV_LOG_WARN("nr_RegAddKey, not found, name=" << name);
        return false;
    }
    *out = desc.location;
    return true;
}

// All four keys must exist under the root, or the file is refused. The first one missing ends the
// chain.
bool nr_InitStdRkeys(REGFILE* reg)
{
    const REGOFF root = reg->hdr.root;
    return nr_RegAddKey(reg, root, "Users", &reg->rkeys[KEY_USERS]) &&
           nr_RegAddKey(reg, root, "Common", &reg->rkeys[KEY_COMMON]) &&
           nr_RegAddKey(reg, root, "Version Registry", &reg->rkeys[KEY_VERSIONS]) &&
           nr_RegAddKey(reg, root, "Private Arenas", &reg->rkeys[KEY_PRIVATE]);
}

void CloseRegFile(REGFILE& reg)
{
    if (reg.fh != nullptr) {
        fclose(reg.fh);
    }
    // Resets the offsets and header as well as the handle, so nothing from this file is used with
    // the next, and a null handle lets OpenRegFile run again.
    reg = REGFILE();
}

// HOME, cut to its first 255 characters; false without it.
bool Home(std::string& home)
{
    const char* value = getenv("HOME");
    if (value == nullptr) {
        return false;
    }
    home.assign(value, strnlen(value, HOME_MAX));
    return true;
}

// Up to `max` bytes of a text file; empty when it cannot be read.
std::string ReadTextHead(const std::string& path, size_t max)
{
    FILE* file = fopen(path.c_str(), "r");
    if (file == nullptr) {
        return std::string();
    }
    std::string text(max, '\0');
    // The text starts at full size as the read buffer and is then cut to the bytes that arrived.
    text.resize(fread(&text[0], 1, max, file));
    fclose(file);
    return text;
}

} // namespace

CMozillaProfile::~CMozillaProfile()
{
    CloseRegFile(m_newRegFile);
}

bool CMozillaProfile::MozillaFolder(std::string& folder)
{
    if (!Home(folder)) {
        return false;
    }
    folder += "/.mozilla";
    return true;
}

// TRUE means that the path could be built; whether the preference file exists is not checked.
BOOL CMozillaProfile::GetCurrentProfileName(std::string& path)
{
    if (m_type == IBrowserProxySetting::NETSCAPE4) {
        if (!Home(path)) {
            return FALSE;
        }
        path += "/.netscape/preferences.js";
        return TRUE;
    }
    if (m_type == IBrowserProxySetting::FIREFOX) {
        std::string base;
        if (!MozillaFolder(base)) {
            return FALSE;
        }
        path = base;
        // Only the first profile counts; its line ends at the line feed.
        const std::string ini = ReadTextHead(base + "/firefox/profiles.ini", PROFILES_INI_MAX);
        const size_t key = ini.find("Path=");
        // The line feed must lie within the part that was read. "Path=Profiles/abc.default" and a
        // line feed give HOME/.mozilla/firefox/Profiles/abc.default/prefs.js; without such a line
        // the path is HOME/.mozilla/prefs.js.
        const size_t end = key == std::string::npos ? key : ini.find('\n', key);
        if (end != std::string::npos) {
            const size_t start = key + strlen("Path=");
            path += "/firefox/" + ini.substr(start, end - start);
        }
        path += "/prefs.js";
        return TRUE;
    }
    std::string dir;
    if (!OpenWithoutRegName() || !GetCurrentProfileDirectory(dir)) {
        return FALSE;
    }
    path = dir + "/prefs.js";
    return TRUE;
}

BOOL CMozillaProfile::GetNativeRegName(std::string& name, BOOL withRegistry)
{
    if (m_type == IBrowserProxySetting::NETSCAPE4) {
        return Get4xNativeRegName(name);
    }
    if (!MozillaFolder(name)) {
        RV_LOG_ERROR_THIS("no HOME");
        return FALSE;
    }
    if (withRegistry) {
        name += "/appreg";
    }
    return TRUE;
}

BOOL CMozillaProfile::Get4xNativeRegName(std::string& /*name*/)
{
    RV_LOG_ERROR_THIS("no registry for this browser");
    return FALSE;
}

BOOL CMozillaProfile::OpenWithoutRegName()
{
    std::string name;
    return GetNativeRegName(name, TRUE) && OpenRegFile(name);
}

BOOL CMozillaProfile::OpenRegFile(const std::string& aFileName)
{
    // One file per object: the handle stays set after a successful open, so a second open is
    // refused. A failed open clears it and may be repeated.
    if (aFileName.empty() || m_newRegFile.fh != nullptr) {
        RV_ASSERT_FAILED("!aFileName.empty() && !m_newRegFile.fh");
        return FALSE;
    }
    REGFILE& reg = m_newRegFile;
    reg.fh = fopen(aFileName.c_str(), "rb");
    if (reg.fh == nullptr) {
        RV_LOG_WARN_THIS("FileName=" << aFileName);
        return FALSE;
    }
    char bytes[HEADER_SIZE];
    if (!nr_ReadFile(&reg, 0, sizeof(bytes), bytes)) {
        CloseRegFile(reg);
        return FALSE;
    }
    CDataPackage data(sizeof(bytes), bytes, CDataPackage::DONT_DELETE, sizeof(bytes));
    CRegStream stream(data);
    stream >> reg.hdr.magic >> reg.hdr.verMajor >> reg.hdr.verMinor >> reg.hdr.avail >> reg.hdr.root;
    if (reg.hdr.magic != MAGIC_NUMBER) {
        RV_LOG_WARN_THIS("magic=" << reg.hdr.magic);
        CloseRegFile(reg);
        return FALSE;
    }
    // Major versions 0 and 1 pass; 2 and above are refused.
    if (reg.hdr.verMajor >= MAJOR_VERSION) {
        RV_LOG_WARN_THIS("verMajor=" << reg.hdr.verMajor);
        CloseRegFile(reg);
        return FALSE;
    }
    const long length = fseek(reg.fh, 0, SEEK_END) == 0 ? ftell(reg.fh) : -1;
    // Offsets are 32 bits wide, so a longer file could not be addressed.
    if (length < 0 || static_cast<unsigned long>(length) > UINT32_MAX) {
        RV_LOG_WARN_THIS("Len=" << length);
        CloseRegFile(reg);
        return FALSE;
    }
    // Replaces the header's own figure with the measured length before the first descriptor is
    // read, because the range checks and the sibling limit depend on it.
    reg.hdr.avail = static_cast<REGOFF>(length);
    if (!nr_InitStdRkeys(&reg)) {
        RV_LOG_WARN_THIS("nr_InitStdRkeys");
        CloseRegFile(reg);
        return FALSE;
    }
    return TRUE;
}

// Follows names through the registry: the key "Profiles" under the common key holds the text
// "CurrentProfile". If that text is "default", the child key "default" of "Profiles" is looked up,
// and its "directory" text is the result.
BOOL CMozillaProfile::GetCurrentProfileDirectory(std::string& dir)
{
    if (m_newRegFile.fh == nullptr) {
        RV_LOG_ERROR_THIS("no registry open");
        return FALSE;
    }
    if (m_type != IBrowserProxySetting::MOZILLA) {
        RV_LOG_ERROR_THIS("no registry for type=" << m_type);
        return FALSE;
    }
    RKEY profiles = 0;
    std::string name;
    if (!GetKey(ROOTKEY_COMMON, "Profiles", profiles) || !GetString(profiles, "CurrentProfile", name)) {
        return FALSE;
    }
    REGDESC desc;
    // `profiles` is already a descriptor offset from GetKey, so it needs no translation here.
    if (!nr_Find(&m_newRegFile, profiles, name.c_str(), &desc, nullptr, nullptr) ||
        !GetString(desc.location, "directory", dir)) {
        RV_LOG_ERROR_THIS("no directory for the current profile");
        return FALSE;
    }
    return TRUE;
}

// `out` receives the child's descriptor offset, which can be passed back as `key` to go a level
// deeper or to GetString. It is left unchanged on failure.
BOOL CMozillaProfile::GetKey(RKEY key, LPCSTR aKeyname, RKEY& out)
{
    if (aKeyname == nullptr || m_newRegFile.fh == nullptr) {
        RV_ASSERT_FAILED("aKeyname && m_newRegFile.fh");
        return FALSE;
    }
    const REGOFF parent = nr_TranslateKey(&m_newRegFile, key);
    REGDESC desc;
    if (parent == 0 || !nr_Find(&m_newRegFile, parent, aKeyname, &desc, nullptr, nullptr)) {
        return FALSE;
    }
    out = desc.location;
    return TRUE;
}

BOOL CMozillaProfile::GetString(RKEY key, LPCSTR aValname, std::string& out)
{
    if (aValname == nullptr || m_newRegFile.fh == nullptr) {
        RV_ASSERT_FAILED("aValname && m_newRegFile.fh");
        return FALSE;
    }
    const REGOFF offset = nr_TranslateKey(&m_newRegFile, key);
    REGDESC desc;
    if (offset == 0 || !nr_ReadDesc(&m_newRegFile, offset, &desc)) {
        return FALSE;
    }
    REGDESC entry;
    // A key's values form a sibling chain like its children, so the same search serves both.
    if (!nr_FindAtLevel(&m_newRegFile, desc.value, aValname, &entry, nullptr)) {
        return FALSE;
    }
    if (entry.type != REGTYPE_ENTRY_STRING_UTF) {
        return FALSE;
    }
    // The largest length accepted is 2047, terminator included, so the read below always fits the
    // buffer.
    if (entry.valuelen >= VALUE_BUFFER_LEN) {
        RV_ASSERT_FAILED("desc.valuelen < buflen");
        return FALSE;
    }
    // Without this, the length minus one below would wrap around to a huge number.
    if (entry.valuelen == 0) {
        return FALSE;
    }
    char buffer[VALUE_BUFFER_LEN];
    if (!nr_ReadFile(&m_newRegFile, entry.value, entry.valuelen, buffer)) {
        return FALSE;
    }
    // The stored length counts the terminator: "default" is stored with 8, and 7 characters are
    // copied.
    out.assign(buffer, entry.valuelen - 1);
    return TRUE;
}
