/*
 * Gives codec tests a temporary folder, a way to run ffmpeg, and parsers that cut media files into
 * comparable pieces. ReadFlvTags splits an FLV file into tags, from which ReadAvcStream takes the
 * decoder record and the video units; SplitAdts cuts an AAC stream into frames. These parsers stop
 * at the first piece that does not fit and return what they have so far.
 */
#include "tests/media/codec_fixture.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

extern "C" {
#include <libavutil/md5.h>
}

extern char** environ;

CodecFixture::CodecFixture()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "strovik_codec_XXXXXX").string();
    // mkdtemp fills in the X's in place. If it fails, m_dir stays empty, which makes Ffmpeg return
    // false and the destructor skip the removal.
    if (mkdtemp(pattern.data())) {
        m_dir = pattern;
    }
}

CodecFixture::~CodecFixture()
{
    if (!m_dir.empty()) {
        // With an error code remove_all reports a failed removal instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

bool CodecFixture::Ffmpeg(const std::vector<std::string>& args) const
{
    if (m_dir.empty()) {
        return false;
    }
    std::vector<std::string> all = {"ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of all, which must not change until the process is
    // spawned.
    std::vector<char*> argv;
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    // Waits for the exit, so the output files are complete when this returns true.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty vector.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> ReadFileLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

namespace {

uint32_t BigEndian(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = v << 8 | p[i];
    }
    return v;
}

} // namespace

std::vector<FlvTag> ReadFlvTags(const std::vector<uint8_t>& file)
{
    std::vector<FlvTag> tags;
    // 13 bytes are the 9-byte header and the 4-byte size field behind it.
    if (file.size() < 13 || file[0] != 'F' || file[1] != 'L' || file[2] != 'V') {
        return tags;
    }
    // header, then the first previous-tag-size
    size_t pos = BigEndian(&file[5], 4) + 4;
    while (pos + 11 <= file.size()) {
        const int type = file[pos] & 0x1F;
        const uint32_t size = BigEndian(&file[pos + 1], 3);
        // A tag cut off by the end of the file is dropped.
        if (pos + 11 + size > file.size()) {
            break;
        }
        tags.push_back({type, std::vector<uint8_t>(file.begin() + pos + 11, file.begin() + pos + 11 + size)});
        // 11 bytes of tag header, the body and the 4-byte size behind it: a 5-byte body moves pos
        // by 20.
        pos += 11 + size + 4;
    }
    return tags;
}

AvcStream ReadAvcStream(const std::vector<FlvTag>& tags)
{
    AvcStream stream;
    for (const FlvTag& tag : tags) {
        // frame type and codec, AVC packet type, composition time, payload
        if (tag.type != 9 || tag.body.size() < 5 || (tag.body[0] & 0x0F) != 7) {
            continue;
        }
        std::vector<uint8_t> payload(tag.body.begin() + 5, tag.body.end());
        // Packet type 0 holds the decoder record, where a later one replaces an earlier; type 1
        // holds a picture. Other types are skipped.
        if (tag.body[1] == 0) {
            stream.record = payload;
        } else if (tag.body[1] == 1) {
            // A first body byte of 0x17 marks a key frame, 0x27 does not.
            stream.units.push_back({(tag.body[0] >> 4) == 1, payload});
        }
    }
    return stream;
}

std::vector<std::vector<uint8_t>> SplitAdts(const std::vector<uint8_t>& stream)
{
    std::vector<std::vector<uint8_t>> frames;
    size_t pos = 0;
    while (pos + 7 <= stream.size() && stream[pos] == 0xFF && (stream[pos + 1] & 0xF0) == 0xF0) {
        // The 13-bit length covers the header too: 0x80, 0x26, 0x7F give 38 << 3 | 3 = 307.
        const size_t len = (stream[pos + 3] & 0x03) << 11 | stream[pos + 4] << 3 | stream[pos + 5] >> 5;
        // A length of 0 would otherwise keep the loop in place for good.
        if (len < 7 || pos + len > stream.size()) {
            break;
        }
        frames.emplace_back(stream.begin() + pos, stream.begin() + pos + len);
        pos += len;
    }
    return frames;
}

std::vector<std::string> ReadFrameMd5(const std::string& path)
{
    std::vector<std::string> sums;
    for (const std::string& line : ReadFileLines(path)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Keeps what follows the last comma or blank, which is the checksum column. Without
        // either, npos + 1 is 0 and the whole line stays.
        sums.push_back(line.substr(line.find_last_of(", ") + 1));
    }
    return sums;
}

std::string Md5Hex(const uint8_t* data, size_t len)
{
    uint8_t sum[16];
    av_md5_sum(sum, data, len);
    std::ostringstream hex;
    for (uint8_t b : sum) {
        static const char kDigits[] = "0123456789abcdef";
        // High half first, in lower case: 0xAF gives "af".
        hex << kDigits[b >> 4] << kDigits[b & 15];
    }
    return hex.str();
}
