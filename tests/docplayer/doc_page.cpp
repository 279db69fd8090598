/*
 * Builds the SWF bytes and XML text that the tests feed to the player, and gives them the recorded
 * log and a surface to read back. Rectangles become shape tags placed by name on a single frame,
 * while effects are joined as strings into one slide. Text goes into the XML as given, so callers
 * must pass well-formed pieces.
 */
#include "tests/docplayer/doc_page.h"

#include "platform/plugin_manager.h"

namespace {

// Sprites take the ids above the shapes'.
constexpr int kSpriteIds = 1000;

}  // namespace

std::string PageSwf(const std::vector<PageObject>& objects, const std::string& extraTags)
{
    // One number serves as shape id and depth. A sprite's id is 1000 more, so with sprites a page
    // can hold at most 1000 objects: shape 1001 would clash with the first object's sprite.
    std::string tags = SetBackgroundColorTag(255, 255, 255);
    int id = 1;
    for (const PageObject& o : objects) {
        SwfShapeRecords records(1, 0);
        records.MoveTo(o.x0, o.y0, 1);
        records.LineTo(o.x1, o.y0);
        records.LineTo(o.x1, o.y1);
        records.LineTo(o.x0, o.y1);
        records.LineTo(o.x0, o.y0);
        // SwfRect takes both x values before both y values, unlike PageObject's corners.
        tags += DefineShapeTag(32, id, SwfRect(o.x0, o.x1, o.y0, o.y1), StyleArray({SolidFillStyle(o.colour, 32)}),
                               StyleArray({}), records);
        int placed = id;
        if (o.sprite) {
            placed = id + kSpriteIds;
            SwfPlace inner;
            inner.character_id = id;
            tags += DefineSpriteTag(placed, 1, PlaceObject2Tag(inner) + ShowFrameTag());
        }
        SwfPlace place;
        place.depth = id;
        place.character_id = placed;
        place.name = o.name.c_str();
        tags += PlaceObject2Tag(place);
        ++id;
    }
    SwfHeader header;
    header.version = 9;
    // The extra tags follow the placements, so they can refer to ids and depths already in use,
    // and still belong to the first frame.
    return SwfFile(header, tags + extraTags + ShowFrameTag() + EndTag());
}

std::vector<PageObject> NumberedObjects(int n)
{
    std::vector<PageObject> objects;
    for (int i = 0; i < n; ++i) {
        // Each is 800 wide with a gap of 200. The eighth ends at 8000, the stage's right edge;
        // later ones lie outside it but are still placed.
        const int x0 = 200 + i * 1000;
        objects.push_back(PageObject{"mc_" + std::to_string(i + 1), x0, 1000, x0 + 800, 2000, SwfRgba{200, 0, 0}});
    }
    return objects;
}

std::vector<PageObject> DemoPageObjects()
{
    return {PageObject{"red", 400, 400, 3000, 3000, SwfRgba{220, 30, 30}},
            PageObject{"green", 4000, 1000, 7000, 5000, SwfRgba{30, 200, 60}}};
}

// Child text is not escaped, which lets a value hold nested elements such as path points.
std::string EffectXml(const std::vector<std::pair<std::string, std::string>>& children)
{
    std::string xml = "<Effect>";
    for (const auto& child : children)
        xml += "<" + child.first + ">" + child.second + "</" + child.first + ">";
    return xml + "</Effect>";
}

std::string SlideXml(const std::string& attributes, const std::vector<std::string>& effects)
{
    std::string xml = "<slide " + attributes + "><animations>";
    for (const std::string& effect : effects)
        xml += effect;
    return xml + "</animations></slide>";
}

SwfEffectArgs EffectArgs(const char* direction, float p)
{
    SwfEffectArgs a;
    a.x0 = 1000, a.y0 = 2000, a.x1 = 1100, a.y1 = 2050;
    a.W = 8000, a.H = 6000;
    a.direction = direction;
    a.p = p;
    return a;
}

bool RecordingSwfSink::Logged(const std::string& text, bool error) const
{
    for (const auto& line : lines) {
        if (line.first == error && line.second == text)
            return true;
    }
    return false;
}

// Searches both levels and returns copies in logged order, which survive clearing lines.
std::vector<std::string> RecordingSwfSink::LinesWith(const std::string& part) const
{
    std::vector<std::string> found;
    for (const auto& line : lines) {
        if (line.second.find(part) != std::string::npos)
            found.push_back(line.second);
    }
    return found;
}

PageSurface::PageSurface(int width, int height) : m_host("SWF_01(RGB)"), m_width(width), m_height(height)
{
    PluginManager::GetInstance()->ExportComponent(m_host.Component());
    m_host.CreateSurface(width, height);
}

// The component stays exported under its name; only its surface is replaced, at the same size.
void PageSurface::MakeAgain()
{
    m_host.DestroySurface();
    m_host.CreateSurface(m_width, m_height);
}
