/*
 * Decides from a name's extension what a file should be, then tests whether the bytes fit.
 * KindOfName picks the kind from a table, and CouldBe applies that kind's test to bytes in memory.
 * FileCouldBe loads just enough of a file for the same test: a short head for most kinds,
 * everything for XML. A pass means only that the start or outline fits, not that the file is
 * complete.
 */
#include "playback/cache/file_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/whole_file.h"
#include "base/xml_outline.h"

namespace {

constexpr size_t kTsPacket = 188;
// Sync bytes looked at: the first packets' ones that the bytes hold.
constexpr size_t kTsPackets = 2;
// What the look at a binary format or a playlist reads of a file.
constexpr size_t kHeadBytes = kTsPacket * kTsPackets + 1;

struct Extension
{
    // Lower case with its dot, because KindOfName lowers the name before comparing.
    const char* text;
    FileKind kind;
};

// No extension here is the ending of another, so the order of the entries does not affect the
// result.
const Extension kExtensions[] = {
    {".ts", FileKind::kTransportStream}, {".flv", FileKind::kFlv}, {".png", FileKind::kPng},
    {".jpg", FileKind::kJpeg},           {".jpeg", FileKind::kJpeg}, {".gif", FileKind::kGif},
    {".swf", FileKind::kSwf},            {".xml", FileKind::kXml},  {".m3u8", FileKind::kPlaylist},
};

bool StartsWith(const char* data, size_t size, const char* signature, size_t length)
{
    // The size is compared first, so memcmp never reads past the end of short data.
    return size >= length && std::memcmp(data, signature, length) == 0;
}

bool CouldBeTransportStream(const char* data, size_t size)
{
    if (size == 0) {
        return false;
    }
    // Looks at offsets 0 and 188 as far as the data reaches: 100 bytes are judged by the first
    // alone, 300 bytes by both. A short piece can therefore pass.
    for (size_t at = 0; at < size && at < kTsPacket * kTsPackets; at += kTsPacket) {
        if (static_cast<unsigned char>(data[at]) != 0x47) {
            return false;
        }
    }
    return true;
}

bool CouldBePlaylist(const char* data, size_t size)
{
    static const char kBom[] = "\xEF\xBB\xBF";
    static const char kTag[] = "#EXTM3U";
    // The sizeof counts the terminating zero, hence the minus one. A byte order mark moves the
    // start to 3; without one it stays 0.
    size_t at = StartsWith(data, size, kBom, sizeof(kBom) - 1) ? sizeof(kBom) - 1 : 0;
    while (at < size && std::isspace(static_cast<unsigned char>(data[at]))) {
        ++at;
    }
    return StartsWith(data + at, size - at, kTag, sizeof(kTag) - 1);
}

bool CouldBeXml(const char* data, size_t size)
{
    std::string root;
    if (!XmlOutline::WellFormedXmlRoot(data, size, &root)) {
        return false;
    }
    // Lowered so that "HTML" and "Html" are caught too. The unsigned char parameter keeps bytes
    // above 127 from reaching tolower as negative values.
    std::transform(root.begin(), root.end(), root.begin(), [](unsigned char c) { return std::tolower(c); });
    // A well-formed page of a portal is still a page.
    return root != "html";
}

// The first bytes of the regular file at path, at most `most`.
bool ReadHead(const std::string& path, size_t most, std::string& head)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a link.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    // The check is made on the open descriptor, so it concerns the very file that is read, even if
    // the path is replaced meanwhile.
    bool read = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (read) {
        head.resize(most);
        const ssize_t got = ::read(fd, &head[0], most);
        read = got >= 0;
        // Cut to what was read: a file shorter than `most` gives a shorter head, and an empty one
        // an empty head, which the signature tests reject.
        head.resize(read ? static_cast<size_t>(got) : 0);
    }
    close(fd);
    return read;
}

bool IsLink(const std::string& path)
{
    // lstat looks at the link itself, where stat would report its target.
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

FileKind KindOfName(const std::string& name)
{
    // Without a '?' find gives npos and substr takes the whole name. "Seg1.TS?x=1" becomes
    // "seg1.ts" and is a transport stream.
    std::string base = name.substr(0, name.find('?'));
    std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const Extension& extension : kExtensions) {
        const size_t length = std::strlen(extension.text);
        // Strictly longer, so a bare ".ts" with nothing before the dot is taken as it is.
        if (base.size() > length && base.compare(base.size() - length, length, extension.text) == 0) {
            return extension.kind;
        }
    }
    return FileKind::kAsItIs;
}

bool CouldBe(FileKind kind, const char* data, size_t size)
{
    switch (kind) {
    case FileKind::kAsItIs:
        return true;
    case FileKind::kTransportStream:
        return CouldBeTransportStream(data, size);
    case FileKind::kFlv:
        return StartsWith(data, size, "FLV", 3);
    case FileKind::kPng:
        // The first half of the 8-byte signature: a page's file is shown by
        // a decoder that checks the rest.
        return StartsWith(data, size, "\x89PNG", 4);
    case FileKind::kJpeg:
        return StartsWith(data, size, "\xFF\xD8\xFF", 3);
    case FileKind::kGif:
        return StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6);
    case FileKind::kSwf:
        return StartsWith(data, size, "FWS", 3) || StartsWith(data, size, "CWS", 3) ||
               StartsWith(data, size, "ZWS", 3);
    case FileKind::kXml:
        return CouldBeXml(data, size);
    case FileKind::kPlaylist:
        return CouldBePlaylist(data, size);
    }
    // Reached only by a value that is none of the enumerators.
    return false;
}

bool FileCouldBe(FileKind kind, const std::string& path)
{
    if (kind == FileKind::kAsItIs) {
        return true;
    }
    std::string bytes;
    if (kind == FileKind::kXml) {
        // The link test stands in for the O_NOFOLLOW of ReadHead, which this branch does not use.
        // XML needs the whole file, since well-formedness shows only at its end.
        return !IsLink(path) && ReadWholeFile(path, bytes) == 0 && CouldBe(kind, bytes);
    }
    return ReadHead(path, kHeadBytes, bytes) && CouldBe(kind, bytes);
}
