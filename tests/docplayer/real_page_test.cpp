// Real pages as the document player shows them: each row makes its page at
// test time, the player opens it from its bytes (which loads it and advances
// it once) and draws it twice at 2048 x 1536 on a GL surface with bitmap
// fonts on; the row then checks the pixels the page should show. No page may
// be cut short or refused. A row is what the page is, how to make it, and
// how to check what is drawn: add one for any page that must draw whole.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "docplayer/swf_player_impl.h"
#include "tests/VuzOrev/gl_test_surface.h"
#include "tests/VuzOrev/swf_font_writer.h"
#include "tests/docplayer/doc_page.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr int kDrawnWidth = 2048;
constexpr int kDrawnHeight = 1536;

// The page open in the player, drawn on the test's GL surface.
class ShownPage
{
public:
    ShownPage(SwfPlayerImpl& player, GlTestSurface& surface, const TempFolder& folder)
        : m_player(player), m_surface(surface), m_folder(folder)
    {
    }

    const TempFolder& Folder() const { return m_folder; }
    // The player's draw at the drawn size, read back: RGBA rows from the top.
    std::vector<uint8_t> Draw() { return DrawAt(kDrawnWidth, kDrawnHeight); }
    // The player's draw in a viewport of that size at the surface's top
    // left, read back.
    std::vector<uint8_t> DrawAt(int width, int height)
    {
        m_surface.Clear(0, 0, 0, 255);
        m_player.SetViewPort(0, static_cast<float>(m_surface.height() - height), static_cast<float>(width),
                             static_cast<float>(height));
        m_player.Draw(nullptr);
        const std::vector<uint8_t> whole = m_surface.ReadPixels();
        std::vector<uint8_t> drawn;
        for (int y = 0; y < height; ++y) {
            const auto row = whole.begin() + static_cast<std::ptrdiff_t>(y) * m_surface.width() * 4;
            drawn.insert(drawn.end(), row, row + width * 4);
        }
        return drawn;
    }

private:
    SwfPlayerImpl& m_player;
    GlTestSurface& m_surface;
    const TempFolder& m_folder;
};

struct RealPage
{
    const char* what;
    // The page's bytes, written with the tools into the folder; empty when
    // a tool failed.
    std::function<std::string(const TempFolder&)> make;
    // Checks what the page shows, once opened and drawn twice.
    std::function<void(ShownPage&)> check;
};

// A deck's page with a whole font embedded: the first 3,000 glyphs of
// DejaVu Sans with their layout, and a line of text of glyphs from all
// over the font, 64 pixels high (the size glyph textures are made for, so
// that where a glyph lies in its texture changes no pixel).
constexpr int kWholeFontGlyphs = 3000;
const std::vector<int> kTextGlyphs = {36, 70, 600, 1023, 1030, 1500, 2047, 2050, 2500, 2999};

const std::vector<GlyphOutline>& WholeFont()
{
    static const std::vector<GlyphOutline> font = DejaVuFirstGlyphs(kWholeFontGlyphs);
    return font;
}

std::string FontPage(const std::vector<GlyphOutline>& font, const std::vector<int>& text)
{
    SwfHeader header;
    header.version = 8;
    header.x_max = kDrawnWidth * 20;
    header.y_max = kDrawnHeight * 20;
    SwfPlace place;
    place.character_id = 2;
    return SwfFile(header, SetBackgroundColorTag(255, 255, 255) + DefineFont2Tag(48, 1, "DejaVu Sans", font, true) +
                               DefineTextTag(11, 2, 1, 1280, 200, 1800, {0, 0, 0}, font, text) +
                               PlaceObject2Tag(place) + ShowFrameTag() + EndTag());
}

std::string WholeFontPage(const TempFolder&)
{
    return WholeFont().size() == kWholeFontGlyphs ? FontPage(WholeFont(), kTextGlyphs) : std::string();
}

class RealPageTest : public ::testing::Test
{
protected:
    RealPageTest() : surface(kDrawnWidth, kDrawnHeight) { player.SetSink(&sink); }

    // The page's text as drawn from a font of just the glyphs it uses, by a
    // player of its own: the same pixels, and some ink.
    void DrawnAsInAFontOfItsGlyphs(ShownPage& page)
    {
        std::vector<GlyphOutline> used;
        std::vector<int> indices;
        for (int index : kTextGlyphs) {
            indices.push_back(static_cast<int>(used.size()));
            used.push_back(WholeFont()[static_cast<size_t>(index)]);
        }
        std::string own = FontPage(used, indices);
        RecordingSwfSink otherSink;
        SwfPlayerImpl other;
        other.SetSink(&otherSink);
        ASSERT_TRUE(other.OpenFile(&own[0], static_cast<int>(own.size()), nullptr, 0, 1));
        const std::vector<uint8_t> expected = ShownPage(other, surface, page.Folder()).Draw();
        const std::vector<uint8_t> drawn = page.Draw();
        ASSERT_EQ(expected.size(), drawn.size());
        int ink = 0;
        int differing = 0;
        for (size_t i = 0; i < drawn.size(); i += 4) {
            ink += expected[i] < 128 ? 1 : 0;
            differing += expected[i] != drawn[i] ? 1 : 0;
        }
        EXPECT_GT(ink, 1000);
        EXPECT_EQ(0, differing);
    }

    GlTestSurface surface;
    RecordingSwfSink sink;
    SwfPlayerImpl player;
};

}  // namespace

TEST_F(RealPageTest, PagesDrawWholeWhatTheyShow)
{
    ASSERT_TRUE(surface.ok());
    ASSERT_TRUE(player.IsBitmapFontEnable());
    const RealPage pages[] = {
        {"a whole font of 3,000 glyphs", WholeFontPage, [this](ShownPage& page) { DrawnAsInAFontOfItsGlyphs(page); }},
    };
    for (const RealPage& page : pages) {
        SCOPED_TRACE(page.what);
        TempFolder folder;
        std::string bytes = page.make(folder);
        ASSERT_FALSE(bytes.empty());
        sink.lines.clear();
        EXPECT_TRUE(player.OpenFile(&bytes[0], static_cast<int>(bytes.size()), nullptr, 0, 1));
        ShownPage shown(player, surface, folder);
        shown.Draw();
        page.check(shown);
        EXPECT_EQ(std::vector<std::string>{}, sink.LinesWith("cut short"));
        EXPECT_EQ(std::vector<std::string>{}, sink.LinesWith("refused"));
        player.CloseFile();
    }
}
