// What a file of a recording is, by its name, and whether bytes can be that
// file: a network that answers any address with a page of its own (a
// hotel's or a train's portal) must not leave that page in the cache under
// the name of a segment, a part, a picture or an index. The look is cheap:
// a format's own signature at the start (two packets' sync bytes of a
// transport stream), and for XML the whole document's outline.
#pragma once

#include <cstddef>
#include <string>

enum class FileKind {
    kAsItIs,           // a name no check is known for: taken as it comes
    kTransportStream,  // .ts
    kFlv,              // .flv
    kPng,              // .png
    kJpeg,             // .jpg, .jpeg
    kGif,              // .gif
    kSwf,              // .swf
    kXml,              // .xml
    kPlaylist,         // .m3u8
};

// The kind a name's extension says (case ignored; a query after '?' is not
// part of it).
FileKind KindOfName(const std::string& name);

// Whether the bytes can be a file of the kind: its first bytes for a binary
// format and a playlist, all of it for XML (a well-formed document whose
// root is not an HTML page). Bytes that are empty can be no file but one
// taken as it is.
bool CouldBe(FileKind kind, const char* data, size_t size);
inline bool CouldBe(FileKind kind, const std::string& bytes)
{
    return CouldBe(kind, bytes.data(), bytes.size());
}

// The same of the regular file at path (not followed through a link),
// reading only what the look needs; false when it cannot be read.
bool FileCouldBe(FileKind kind, const std::string& path);
