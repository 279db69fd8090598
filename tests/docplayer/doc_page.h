// What the document player's tests share: pages of named rectangles written
// as SWF, descriptions written as XML, a sink that records every callback,
// and the page surface read back after a draw.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "docplayer/swf_effect_args.h"
#include "docplayer/swf_player_base.h"
#include "ohos_host/xcomponent_host.h"
#include "tests/VuzOrev/swf_shape_writer.h"

// A solid rectangle in twips, placed under its instance name; as a sprite
// holding the rectangle it can take mask polygons.
struct PageObject {
    std::string name;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    SwfRgba colour;
    bool sprite = false;
};

// A page of 400 x 300 pixels (8000 x 6000 twips) with the objects at depths
// 1, 2, ... and the extra tags before its one frame ends.
std::string PageSwf(const std::vector<PageObject>& objects, const std::string& extraTags = "");
// n objects "mc_1" ... "mc_<n>", side by side.
std::vector<PageObject> NumberedObjects(int n);
// The objects of the demo's document page: "red" and "green" rectangles.
std::vector<PageObject> DemoPageObjects();

// One "Effect" element with the children given as (name, text).
std::string EffectXml(const std::vector<std::pair<std::string, std::string>>& children);
// A "slide" with the attributes (written as given) and the effects.
std::string SlideXml(const std::string& attributes, const std::vector<std::string>& effects);

// An effect on the object (1000, 2000)-(1100, 2050) on an 8000 x 6000 stage.
SwfEffectArgs EffectArgs(const char* direction, float p);

class RecordingSwfSink : public SwfPlayerSink
{
public:
    void OnBeginDraw(SwfPlayerBase*) override { ++beginDraws; }
    void OnEndDraw(SwfPlayerBase*) override { ++endDraws; }
    void OnSetTimer(SwfPlayerBase*) override { ++setTimers; }
    void OnKillTimer(SwfPlayerBase*) override { ++killTimers; }
    void NeedDraw(SwfPlayerBase*) override { ++needDraws; }
    void OnOpenComplete(SwfPlayerBase*, int id) override { openedIds.push_back(id); }
    void OnOutputLog(bool error, const char* text) override { lines.emplace_back(error, text); }

    // Whether a line (of that level) is exactly text.
    bool Logged(const std::string& text, bool error) const;
    // The lines that contain part.
    std::vector<std::string> LinesWith(const std::string& part) const;

    int beginDraws = 0;
    int endDraws = 0;
    int setTimers = 0;
    int killTimers = 0;
    int needDraws = 0;
    std::vector<int> openedIds;
    std::vector<std::pair<bool, std::string>> lines;
};

// The document player's surface, 400 x 300 unless told, exported to the
// render layer.
class PageSurface
{
public:
    explicit PageSurface(int width = 400, int height = 300);

    OhosHost::PresentedFrame Presented() const { return m_host.Presented(); }
    // Destroys the surface and creates it again, as a page hidden and shown.
    void MakeAgain();

private:
    OhosHost::XComponentHost m_host;
    int m_width;
    int m_height;
};
