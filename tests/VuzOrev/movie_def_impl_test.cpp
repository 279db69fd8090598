/*
 * Checks how SWF bytes become a movie_def_impl, what that definition then holds, and which bytes
 * are refused. Most tests build a file in memory from tag writers and hand it to Load, which goes
 * through the creation functions and their checks; some call read on a definition directly, to see
 * the reader's own answer without them. Loaded tags, sprites and bitmaps belong to the engine
 * context of the fixture, so they outlive the definition that read them and go with
 * free_all_resource. Several tests also make an instance and advance it, so that accepted data is
 * played as well as parsed.
 */
#include "VuzOrev/movie_def_impl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "VuzOrev/bitmap_character.h"
#include "VuzOrev/bitmap_info.h"
#include "VuzOrev/create_movie.h"
#include "VuzOrev/execute_tag.h"
#include "VuzOrev/movie_root.h"
#include "VuzOrev/sprite_definition.h"
#include "VuzOrev/sprite_instance.h"
#include "VuzOrev/tag_loader.h"
#include "VuzOrev/vz_file.h"
#include "tests/VuzOrev/engine_fixture.h"
#include "tests/VuzOrev/swf_shape_writer.h"
#include "tests/support/media_tool.h"
#include "tests/support/temp_folder.h"

namespace {

// Three frames: a sprite placed, moved and removed, a background colour, an
// ignored tag 24, an unknown tag 12 and a ShowFrame with a body.
std::string ThreeFrames()
{
    // The order of the tags decides the playlists: the placement falls before the first ShowFrame,
    // the move before the second and the removal before the third. With the background colour that
    // gives lists of 2, 1 and 1 entries; the sprite definition and tags 24 and 12 add none.
    SwfPlace place;
    place.character_id = 1;
    place.name = "s";
    SwfPlace move;
    move.move = true;
    move.has_matrix = true;
    move.matrix.translate_x = 40;
    return DefineSpriteTag(1, 1, ShowFrameTag()) + SetBackgroundColorTag(10, 20, 30) + PlaceObject2Tag(place) +
           SwfTag(24, "ignored") + ShowFrameTag() + SwfTag(12, "unknown") + PlaceObject2Tag(move) +
           SwfTag(1, "xx") + RemoveObject2Tag(1) + ShowFrameTag() + EndTag();
}

// Every field starts at -1, a value no good header gives, so a test can tell a field that was
// written from one left alone.
struct Info
{
    int version = -1, width = -1, height = -1, frames = -1;
    float rate = -1;
    // The rate is compared exactly, which works because equal header bytes decode to the same
    // float.
    bool operator==(const Info& o) const
    {
        return version == o.version && width == o.width && height == o.height && frames == o.frames &&
               rate == o.rate;
    }
};

// The bytes are taken by value because the query wants a pointer to mutable memory, and the
// caller's string must stay as it was.
Info InfoOf(std::string bytes)
{
    Info info;
    get_movie_info_mem(&bytes[0], static_cast<int>(bytes.size()), &info.version, &info.width, &info.height,
                       &info.rate, &info.frames);
    return info;
}

// Reads bytes straight into a definition, without the creation checks.
bool ReadDirectly(const std::string& swf)
{
    // The vz_file works on this copy's buffer, so the copy is declared first and outlives both the
    // file and the definition.
    std::string bytes(swf);
    vz_file in(vz_file::memory_buffer, static_cast<int>(bytes.size()), &bytes[0]);
    movie_def_impl def;
    return def.read(&in);
}

// A memory file that counts the bytes its reads deliver.
class CountingFile
{
public:
    explicit CountingFile(std::string bytes)
        : m_bytes(std::move(bytes)), m_memory(vz_file::memory_buffer, static_cast<int>(m_bytes.size()), &m_bytes[0])
    {
    }

    vz_file* file() { return &m_counted; }
    int64_t delivered() const { return m_delivered; }
    int64_t size() const { return static_cast<int64_t>(m_bytes.size()); }

private:
    // The handle passed to the callbacks is the CountingFile itself, so each static function gets
    // back to its object through this cast.
    static CountingFile* of(void* handle) { return static_cast<CountingFile*>(handle); }
    static int read(void* dst, int bytes, void* handle)
    {
        // Bytes are counted each time they are delivered, so a stretch that is read twice after a
        // seek counts twice. That is what lets a total above the file's size reveal a restart.
        const int got = of(handle)->m_memory.read_bytes(dst, bytes);
        of(handle)->m_delivered += got;
        return got;
    }
    static int write(const void*, int, void*) { return 0; }
    static int seek(int pos, void* handle) { return of(handle)->m_memory.set_position(pos); }
    static int seek_to_end(void* handle) { return of(handle)->m_memory.go_to_end(); }
    static int tell(void* handle) { return of(handle)->m_memory.get_position(); }
    static bool eof(void* handle) { return of(handle)->m_memory.get_eof(); }

    // This must stay declared before m_memory, which is constructed with a pointer into its
    // buffer; members are initialised in the order of their declaration.
    std::string m_bytes;
    vz_file m_memory;
    // The initialiser stores this as the handle. A copied or moved CountingFile would keep calling
    // back into the old object, so use it only where it was built.
    vz_file m_counted{this, read, write, seek, seek_to_end, tell, eof, nullptr};
    int64_t m_delivered = 0;
};

class MovieDefTest : public EngineFixture
{
};

}  // namespace

TEST_F(MovieDefTest, PlainAndCompressedTwinsReadAlike)
{
    // The first 8 bytes (signature, version and length) are never compressed. Comparing from byte
    // 8 on proves that the second file really has a packed body, so the equal results below mean
    // something.
    const std::string plain = TestMovie(3, ThreeFrames());
    const std::string packed = TestMovie(3, ThreeFrames(), true);
    ASSERT_NE(plain.substr(8), packed.substr(8));
    const Info info = InfoOf(plain);
    EXPECT_TRUE(info == InfoOf(packed));
    EXPECT_EQ(6, info.version);
    EXPECT_EQ(400, info.width);
    EXPECT_EQ(300, info.height);
    EXPECT_FLOAT_EQ(4, info.rate);
    EXPECT_EQ(3, info.frames);

    for (const std::string& swf : {plain, packed}) {
        std::unique_ptr<movie_def_impl> def = Load(swf);
        ASSERT_NE(nullptr, def);
        EXPECT_EQ(3, def->get_loading_frame());
        EXPECT_EQ(2u, def->get_playlist(0).size());  // background and place
        EXPECT_EQ(1u, def->get_playlist(1).size());
        EXPECT_EQ(1u, def->get_playlist(2).size());
        EXPECT_STREQ("remove_object_2", def->get_playlist(2)[0]->get_tag_name());
        EXPECT_STREQ("sprite_character", def->get_character_def(1)->get_tag_name());
        EXPECT_EQ(nullptr, def->get_character_def(2));
        EXPECT_EQ(nullptr, def->get_font(7));
        EXPECT_EQ(400, def->get_width());
    }
    // Each of the two loads left 2 + 1 + 1 = 4 tags, and all 8 are still held although both
    // definitions have been destroyed by now.
    EXPECT_EQ(8u, m_context.m_all_execute_tag.size());
    free_all_resource();
    EXPECT_TRUE(m_context.m_all_execute_tag.empty());
    EXPECT_TRUE(m_context.m_all_sprite_definition.empty());
    // Calling it again with nothing left must also work.
    free_all_resource();
}

// JPEG decoders read ahead of their tag and the movie reader goes back to
// the tag's end; the JPEG3 loader goes back to the alpha plane. Over a
// compressed body each such step must not inflate it again from the start.
TEST_F(MovieDefTest, CompressedBodiesAreInflatedOnceHoweverTheirReadersSeek)
{
    TempFolder folder;
    const std::string jpeg = CjpegOf(folder, 16, 8);
    const JpegSplit split = SplitJpeg(jpeg);
    ASSERT_FALSE(split.image.empty());
    // Tag 8 carries the JPEG tables once for the whole movie, and the tag 6 images below hold only
    // their own image data, so this one has to come before them.
    std::string tags = SwfTag(77, std::string(256 << 10, '\0'), true) + SwfTag(8, split.tables, true);
    constexpr int kEach = 20;
    for (int i = 0; i < kEach; ++i) {
        // Each round takes three ids, 1 to 3 for i = 0 and 58 to 60 for i = 19. None is used
        // twice, so the count expected below is 3 * 20 = 60 bitmaps.
        tags += SwfTag(6, U16(3 * i + 1) + split.image, true);
        tags += SwfTag(21, U16(3 * i + 2) + jpeg, true);
        // The 32-bit size after the id says where the JPEG ends and the deflated alpha plane
        // begins; the plane has one byte a pixel, 16 * 8 = 128.
        tags += SwfTag(35, U16(3 * i + 3) + U32(static_cast<uint32_t>(jpeg.size())) + jpeg +
                               Deflate(std::string(16 * 8, '\x80')),
                       true);
    }
    // This test calls read itself instead of a creation function, so it has to see to the tag
    // loaders first.
    ensure_loaders_registered();
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "CWS" : "FWS");
        CountingFile in(TestMovie(1, tags + ShowFrameTag() + EndTag(), compressed));
        movie_def_impl def;
        EXPECT_TRUE(def.read(in.file()));
        EXPECT_EQ(3 * kEach, def.get_bitmap_count());
        // Only the compressed file has this bound. Going back in a plain file simply reads some
        // bytes again, which may push the total above the size, while inflating in one pass needs
        // each packed byte once.
        if (compressed) {
            EXPECT_LE(in.delivered(), in.size());
        }
        free_all_resource();
    }
}

TEST_F(MovieDefTest, PaddingAfterTheDataIsToleratedUpTo32Bytes)
{
    // The zeros go after the finished file, so in the compressed case they lie outside the deflate
    // data.
    for (bool compressed : {false, true}) {
        const std::string swf = TestMovie(3, ThreeFrames(), compressed);
        EXPECT_NE(nullptr, Load(swf + std::string(32, '\0'))) << compressed;
        EXPECT_EQ(nullptr, Load(swf + std::string(33, '\0'))) << compressed;
    }
}

TEST_F(MovieDefTest, SizesRoundUpForTheStageAndToNearestForTheInfo)
{
    SwfHeader header;
    // 10001 twips are 500.05 pixels at 20 twips a pixel: rounded up that is 501, rounded to
    // nearest it is 500.
    header.x_max = 10001;
    const std::string swf = SwfFile(header, ShowFrameTag() + EndTag());
    std::unique_ptr<movie_def_impl> def = Load(swf);
    ASSERT_NE(nullptr, def);
    EXPECT_EQ(501, def->get_width());
    EXPECT_EQ(500, InfoOf(swf).width);

    // For data that is not SWF the version is set to 0 and the width is not touched, so callers
    // must test the version before they use the rest.
    const Info none = InfoOf("GIF89a and then some");
    EXPECT_EQ(0, none.version);
    EXPECT_EQ(-1, none.width);
}

TEST_F(MovieDefTest, TagCountEstimatesTextures)
{
    // None of these tags defines a bitmap, yet an estimate of 2 is expected: the figure follows
    // from how many tags there are, not from their kinds.
    std::string tags;
    for (int i = 0; i < 43; ++i)
        tags += SwfTag(24, "x");
    std::string swf = TestMovie(1, tags + ShowFrameTag() + EndTag());
    EXPECT_EQ(2, movie_def_impl::count_movie_mem_tag(&swf[0], static_cast<int>(swf.size())));
    std::string gif = "GIF89a-----------";
    EXPECT_EQ(-1, movie_def_impl::count_movie_mem_tag(&gif[0], static_cast<int>(gif.size())));
    // The header still states the full length, but the last 3 bytes are gone. The answer is the
    // same -1 as for data that is not SWF, so a caller cannot tell the two apart.
    std::string cut = swf.substr(0, swf.size() - 3);
    EXPECT_EQ(-1, movie_def_impl::count_movie_mem_tag(&cut[0], static_cast<int>(cut.size())));
}

TEST_F(MovieDefTest, AnEarlyEndTagStopsTheRead)
{
    SwfPlace place;
    place.character_id = 1;
    const std::string swf =
        TestMovie(1, DefineSpriteTag(1, 1, ShowFrameTag()) + ShowFrameTag() + EndTag() + PlaceObject2Tag(place));
    std::string bytes(swf);
    // The steps of ReadDirectly are repeated here because the definition is needed afterwards, to
    // see that the placement behind the End tag was not read.
    vz_file in(vz_file::memory_buffer, static_cast<int>(bytes.size()), &bytes[0]);
    movie_def_impl def;
    EXPECT_TRUE(def.read(&in));
    EXPECT_TRUE(def.get_playlist(0).empty());
    // The tag scan of the creation functions takes it for a file cut short.
    EXPECT_EQ(nullptr, Load(swf));
}

TEST_F(MovieDefTest, MalformedFilesAreRefused)
{
    SwfPlace place;
    place.character_id = 1;
    const std::string sprite = DefineSpriteTag(1, 1, ShowFrameTag());
    struct Case
    {
        const char* what;
        std::string swf;
        // Why the creation functions refused it.
        const char* reason;
    };
    const char* const stage = "a stage of zero or negative size";
    // The inverted stages have a maximum below their minimum: 50 - 100 gives a width of -50 twips.
    // The refused sprite declares no frames and has an empty body as well; one that declares none
    // but holds a ShowFrame is accepted, as the timeline test shows.
    const Case cases[] = {
        {"no frames", TestMovie(0, sprite + EndTag()), "no frames"},
        {"no width", OneFrameOnStage(0, 0, 0, 6000), stage},
        {"no height", OneFrameOnStage(0, 8000, 0, 0), stage},
        {"an inverted width", OneFrameOnStage(100, 50, 0, 6000), stage},
        {"an inverted height", OneFrameOnStage(0, 8000, 6000, -6000), stage},
        {"sprite without frames", TestMovie(1, DefineSpriteTag(2, 0, "") + ShowFrameTag()), "sprite without frames"},
        {"not swf", "GWS\x06" + std::string(40, '\0'), "its tags do not end where its bytes do"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nullptr, Load(c.swf)) << c.what;
        EXPECT_STREQ(c.reason, current_page_budget().get_refusal()) << c.what;
        EXPECT_FALSE(ReadDirectly(c.swf)) << c.what;
    }

    // Without a render handler no tag is read, but the header values are
    // there, and the creation functions hand the movie out.
    set_render_handler(nullptr);
    EXPECT_FALSE(ReadDirectly(TestMovie(3, ThreeFrames())));
    std::unique_ptr<movie_def_impl> bare = Load(TestMovie(3, ThreeFrames()));
    ASSERT_NE(nullptr, bare);
    EXPECT_EQ(3, bare->get_frame_count());
    EXPECT_EQ(nullptr, bare->get_character_def(1));
}

TEST_F(MovieDefTest, TimelinesHoldEveryFrameTheyShowOrGiveTags)
{
    SwfPlace place;
    place.character_id = 1;
    const std::string sprite = DefineSpriteTag(1, 1, ShowFrameTag());
    struct Case
    {
        const char* what;
        std::string swf;
        int frames;
        int sprite_frames;
    };
    // The declared count is only a lower bound. Two ShowFrames under a count of 0 make 2 frames,
    // and a control tag behind the only ShowFrame of a one-frame movie opens a second frame to
    // hold it. Sprites follow the same rule with their own count.
    const Case cases[] = {
        {"no frames declared", TestMovie(0, sprite + PlaceObject2Tag(place) + ShowFrameTag() + ShowFrameTag()), 2, 1},
        {"control tag after the last frame", TestMovie(1, sprite + ShowFrameTag() + PlaceObject2Tag(place)), 2, 1},
        {"sprite tag after its last frame",
         TestMovie(1, DefineSpriteTag(1, 1, ShowFrameTag() + PlaceObject2Tag(place)) + ShowFrameTag()), 1, 2},
        {"sprite without frames declared", TestMovie(1, DefineSpriteTag(1, 0, ShowFrameTag()) + ShowFrameTag()), 1, 1},
    };
    for (const Case& c : cases) {
        std::unique_ptr<movie_def_impl> def = Load(c.swf + EndTag());
        ASSERT_NE(nullptr, def) << c.what;
        EXPECT_EQ(c.frames, def->get_frame_count()) << c.what;
        auto* defined = dynamic_cast<sprite_definition*>(def->get_character_def(1));
        ASSERT_NE(nullptr, defined) << c.what;
        EXPECT_EQ(c.sprite_frames, defined->get_frame_count()) << c.what;
        std::unique_ptr<movie_interface> root(def->create_instance());
        // The test movies run at 4 frames a second, so each step lasts one frame and four steps go
        // past the end of these one- and two-frame timelines.
        for (int i = 0; i < 4; ++i) {
            root->advance(0.25f);
            root->display();
        }
    }
}

TEST_F(MovieDefTest, DefinitionsInsideASpriteAreLeftOut)
{
    SwfShapeRecords records(1, 0);
    records.MoveTo(0, 0, 1);
    records.LineTo(100, 0);
    records.LineTo(0, 100);
    const std::string shape =
        DefineShapeTag(2, 3, SwfRect(0, 100, 0, 100), StyleArray({SolidFillStyle({255, 0, 0}, 2)}), StyleArray({}),
                       records);
    const std::string inner = DefineSpriteTag(4, 1, ShowFrameTag());
    // This places character 3, which is defined only inside the sprite and therefore left out. The
    // placement still has to stay in the sprite's playlist.
    SwfPlace place;
    place.character_id = 3;
    const std::string swf =
        TestMovie(1, DefineSpriteTag(1, 1, shape + inner + PlaceObject2Tag(place) + ShowFrameTag()) + ShowFrameTag());
    std::unique_ptr<movie_def_impl> def = Load(swf + EndTag());
    ASSERT_NE(nullptr, def);
    EXPECT_EQ(nullptr, def->get_character_def(3));
    EXPECT_EQ(nullptr, def->get_character_def(4));
    // The sprite keeps its control tags.
    auto* sprite = dynamic_cast<sprite_definition*>(def->get_character_def(1));
    ASSERT_NE(nullptr, sprite);
    EXPECT_EQ(1u, sprite->get_playlist(0).size());
}

TEST_F(MovieDefTest, EveryTruncationLoadsOrFails)
{
    // The size of the uncompressed body after the 8-byte header, against which the output of a cut
    // deflate stream is measured below.
    const size_t body_size = TestMovie(3, ThreeFrames()).size() - 8;
    for (bool compressed : {false, true}) {
        const std::string swf = TestMovie(3, ThreeFrames(), compressed);
        for (size_t size = 0; size < swf.size(); ++size) {
            const std::string cut = swf.substr(0, size);
            // A compressed file cut in its checksum, or in the last bits of
            // its deflate data, still holds every tag.
            const bool holds_every_tag = compressed && size > 8 && InflateAtOnce(cut.substr(8)).size() == body_size;
            // For the plain file the flag is false at every size, so each proper prefix of it must
            // be refused on both paths.
            if (!holds_every_tag) {
                EXPECT_EQ(nullptr, Load(cut)) << size;
                EXPECT_FALSE(ReadDirectly(cut)) << size;
            }
            // The same data claiming to be whole: read as far as it goes, and played.
            if (size < 8)
                continue;
            // Bytes 4 to 7 are the length field, replaced here by the size of the cut. Shorter
            // cuts were skipped above because they have no complete field, and substr(8) would
            // throw on them.
            const std::string claimed = cut.substr(0, 4) + U32(static_cast<uint32_t>(size)) + cut.substr(8);
            // The result is ignored on purpose: such data may be read or refused, but the call has
            // to return.
            ReadDirectly(claimed);
            if (std::unique_ptr<movie_def_impl> def = Load(claimed)) {
                std::unique_ptr<movie_interface> root(def->create_instance());
                // Five steps of one frame each run past the three frames, and the jump back to
                // frame 0 then makes the timeline go backwards before it is drawn.
                for (int i = 0; i < 5; ++i)
                    root->advance(0.25f);
                root->goto_frame(0);
                root->display();
            }
        }
    }
}

// ffmpeg's SWF muxer: FLV video in video-stream tags (which the engine does
// not read, so nothing is shown), or each JPEG frame as a bitmap under a
// header that counts no frames.
TEST_F(MovieDefTest, FfmpegWrittenFilesLoadWithEveryFrame)
{
    TempFolder folder;
    const struct
    {
        // One second of video at 5 frames a second gives 5 frames for either codec, and with mjpeg
        // also 5 bitmaps, one a frame.
        const char* codec;
        int bitmaps;
    } cases[] = {{"flv1", 0}, {"mjpeg", 5}};
    for (const auto& c : cases) {
        const std::string path = folder / (std::string(c.codec) + ".swf");
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x24:rate=5", "-t", "1", "-c:v", c.codec, "-f",
                            "swf", path}));
        int version = -1;
        int width = -1;
        get_movie_info(path.c_str(), &version, &width, nullptr, nullptr, nullptr);
        EXPECT_GT(version, 0) << c.codec;
        EXPECT_EQ(32, width) << c.codec;
        std::unique_ptr<movie_def_impl> def(create_movie(path.c_str()));
        ASSERT_NE(nullptr, def) << c.codec;
        EXPECT_EQ(5, def->get_frame_count()) << c.codec;
        EXPECT_EQ(c.bitmaps, def->get_bitmap_count()) << c.codec;
        std::unique_ptr<movie_interface> root(def->create_instance());
        for (int frame = 0; frame < 5; ++frame) {
            root->advance(0.2f);
            root->display();
        }
    }
    // Streamed to a pipe the muxer cannot go back to write the sizes.
    std::string piped;
    ASSERT_TRUE(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=5",
                            "-t", "1", "-f", "swf", "pipe:1"},
                           &piped));
    EXPECT_EQ(nullptr, Load(piped));
}

TEST_F(MovieDefTest, BitmapCharactersListTheirBitmaps)
{
    movie_def_impl def;
    bitmap_info* first = ::create_bitmap_info_rgb(nullptr);
    bitmap_info* second = ::create_bitmap_info_rgb(nullptr);
    bitmap_character* a = new bitmap_character(first);
    bitmap_character* b = new bitmap_character(second);
    // The context's set is what free_all_resource works from, so the characters are entered here
    // by hand, as no loader has made them.
    m_context.m_all_bitmap_character.insert(a);
    m_context.m_all_bitmap_character.insert(b);
    def.add_bitmap_character(5, a);
    // Reusing an id changes what the id finds, here b, but does not drop the earlier bitmap from
    // the list. Both are therefore still counted, in the order they were added.
    def.add_bitmap_character(5, b);
    EXPECT_EQ(b, def.get_bitmap_character(5));
    ASSERT_EQ(2, def.get_bitmap_count());
    EXPECT_EQ(first, def.get_bitmap_info(0));
    EXPECT_EQ(second, def.get_bitmap_info(1));
    free_all_resource();
    // One deletion for each bitmap, including the one whose id was taken over.
    EXPECT_EQ(2, m_handler.m_deleted_bitmaps);
}
