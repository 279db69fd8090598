// The document player: shows one courseware page at a time, a SWF movie with
// an optional XML description that animates the movie's named objects in
// steps (entrance, emphasis and exit effects, motion paths) after the page's
// slide transition. The host drives it: it opens and closes pages, asks for
// draws, and calls CallOnTimer while the player has asked for timer calls.
// Every call on the host's drawing thread. The player keeps an engine context
// of its own, so two players never see, draw with or free each other's
// movies, bitmaps and textures.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VuzOrev/engine_context.h"
#include "docplayer/swf_effect_args.h"
#include "docplayer/swf_mask_shape.h"
#include "docplayer/swf_player_base.h"
#include "docplayer/swf_player_clip.h"

class display_info;
class movie_def_impl;
class movie_interface;
class render_handler;

class SwfPlayerImpl : public SwfPlayerBase
{
public:
    SwfPlayerImpl();
    ~SwfPlayerImpl() override;

    SwfPlayerImpl(const SwfPlayerImpl&) = delete;
    SwfPlayerImpl& operator=(const SwfPlayerImpl&) = delete;

    // SwfPlayerBase
    void SetSink(SwfPlayerSink* sink) override { m_sink = sink; }
    bool InitRender(const std::string& name) override;
    void FreeRender() override;
    bool IsFileLoad() override { return m_loaded; }
    bool OpenFile(void* swf, int swfSize, void* xml, int xmlSize, int id) override;
    bool OpenFile(const char* szSwfUrl, const char* szXmlUrl, int id) override;
    void CloseFile() override;
    bool ReOpenFile() override;
    void Draw(void* context) override;
    bool Draw2Buffer(void*, int, int, int, int) override { return false; }
    void SetViewPort(float x, float y, float width, float height) override;
    void GetViewPort(float* x, float* y, float* width, float* height) override;
    void SetBkColor(int red, int green, int blue) override;
    int GetFrameCount() override { return static_cast<int>(m_clips.size()) + 1; }
    void GotoFrame(float) override {}
    bool IsBitmapFontEnable() override;
    void EnableBitmapFont(bool enable) override;
    void CallOnTimer() override;
    void GotoAnimation(int number, bool animated) override;
    int NextAnimation() override;
    int PrevAnimation() override;
    int GetVersion() override { return m_version; }
    void SetOrgSize(int width, int height) override;
    int GetOrgWidth() override;
    int GetOrgHeight() override;
    void LockAspectRatio(bool) override {}
    bool IsAspectRatioLocked() override { return false; }
    void SetLimitTextureCount(int limit) override { m_textureLimit = limit; }
    int PreReadTextureCount(void* data, int size) override;
    int PreReadTextureCount(const char* path) override;
    // The pen and coordinate operations are kept for the host and do nothing.
    void ClientToPage(double*, double*) override {}
    void PageToClient(double*, double*) override {}
    void DrawLine(unsigned long, double, double, double, double, int) override {}
    void DrawRect(unsigned long, double, double, double, double, int) override {}
    void DrawSolidRect(unsigned long, double, double, double, double) override {}
    void DrawPolyline(unsigned long, double*, int, int) override {}
    void DrawText(unsigned long, double, double, const char*, const char*, int) override {}
    void DrawPointer(double, double) override {}
    void DrawPen(double, double) override {}
    void DrawNurbc(unsigned long, double*, int, int) override {}
    void DrawDashLine(unsigned long, double, double, double, double, int) override {}
    void DrawArrowLine(unsigned long, double, double, double, double, int) override {}
    void DrawEllipse(unsigned long, double, double, double, double, int) override {}
    void DrawArrow(double, double) override {}
    void DrawPicture(double, double, double, double, char*, double, double) override {}
    void SetAnniSaveFlg(bool flag) override { m_anniSaveFlg = flag; }
    bool GetAnniSaveFlg() override { return m_anniSaveFlg; }
    int GetAutoTrigger() override { return autoPlay ? 1 : 0; }

    // Drawing and dumps.
    void CallDraw(void* context, int, int, int, int);
    void PrintAllTexture();
    void PrintAllCharcter();

    // Description and vocabulary.
    bool ParseMovieXml(const std::string& text);
    void RegisteredRootType(const std::string& name) { m_rootTypes.insert(name); }
    void RegisteredClipType(const std::string& name) { m_clipTypes.insert(name); }
    bool IsRegisteredRootType(const std::string& name) const { return m_rootTypes.count(name) != 0; }
    bool IsRegisteredClipType(const std::string& name) const { return m_clipTypes.count(name) != 0; }
    void CalcRootSpeed();
    void CalcClipSpeed(SwfPlayerClip* clip);

    // Steps, groups and the timer.
    void CalcClipStep();
    void CalcGroupClipMap();
    int GetGroupCount() const { return static_cast<int>(m_stepHeads.size()) + 1; }
    int GetStepBeginByGroup(int index) const;
    int GetStepEndByGroup(int index) const;
    int GetGroupByStep(int step) const;
    void GotoGroup(int group, bool animated);
    int NextGroup();
    int PrevGroup();
    void CallSetTimer();
    void CallKillTimer();
    bool IsTimerRunning() const { return m_timerRunning; }
    void TestAutoTrigger();
    std::string PosAndVisibleStr() const;

    // Binding and per-step display.
    void ParseMovieClipInfo();
    void Calc_DisplayInfo(int number, const std::string& name, display_info* info);
    void ParseClipFirstVisible();
    void ProcessChangeForDraw();
    // Slide transition covers and clip effects for the current step.
    void BuildRootMask();
    void BuildClipMask(SwfPlayerClip* clip);

    // Slide transition covers over the frame (x1, y1)-(x2, y2) at progress p,
    // appended to the root mask list.
    void BuildMask_BlindsVertical(float x1, float y1, float x2, float y2, float p);
    void BuildMask_BlindsHorizontal(float x1, float y1, float x2, float y2, float p);
    void BuildMask_CheckerboardAcross(float x1, float y1, float x2, float y2, float p);
    void BuildMask_CheckerboardDown(float x1, float y1, float x2, float y2, float p);
    void BuildMask_CoverDown(float x1, float y1, float x2, float y2, float p);
    void BuildMask_CoverUp(float x1, float y1, float x2, float y2, float p);
    void BuildMask_CoverLeft(float x1, float y1, float x2, float y2, float p);
    void BuildMask_CoverRight(float x1, float y1, float x2, float y2, float p);
    void BuildMask_CoverLeftUp(float x1, float y1, float x2, float y2, float p);
    void BuildMask_CoverLeftDown(float x1, float y1, float x2, float y2, float p);
    void BuildMask_CoverRightUp(float x1, float y1, float x2, float y2, float p);
    void BuildMask_CoverRightDown(float x1, float y1, float x2, float y2, float p);
    void BuildMask_BoxOut(float x1, float y1, float x2, float y2, float p);
    void BuildMask_BoxIn(float x1, float y1, float x2, float y2, float p);
    void BuildMask_SplitHorizontalIn(float x1, float y1, float x2, float y2, float p);
    void BuildMask_SplitHorizontalOut(float x1, float y1, float x2, float y2, float p);
    void BuildMask_SplitVerticalIn(float x1, float y1, float x2, float y2, float p);
    void BuildMask_SplitVerticalOut(float x1, float y1, float x2, float y2, float p);
    void BuildMask_Wedge(float x1, float y1, float x2, float y2, float p);
    void BuildMask_CombHorizontal(float x1, float y1, float x2, float y2, float p);
    void BuildMask_CombVertical(float x1, float y1, float x2, float y2, float p);
    void BuildMask_Dissolve(float x1, float y1, float x2, float y2, float p);
    void BuildMask_RandomBarsHorizontal(float x1, float y1, float x2, float y2, float p);
    void BuildMask_RandomBarsVertical(float x1, float y1, float x2, float y2, float p);
    void BuildMask_StripsLeftDown(float x1, float y1, float x2, float y2, float p);
    void BuildMask_StripsLeftUp(float x1, float y1, float x2, float y2, float p);
    void BuildMask_StripsRightDown(float x1, float y1, float x2, float y2, float p);
    void BuildMask_StripsRightUp(float x1, float y1, float x2, float y2, float p);
    void BuildMask_Wheel1Spoke(float x1, float y1, float x2, float y2, float p);
    void BuildMask_Wheel2Spokes(float x1, float y1, float x2, float y2, float p);

    // Clip effects: each changes the display-state copy and appends its mask
    // pieces to the clip mask list.
    void BuildClip_RandomBars(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Plus(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Dissolve(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Strips(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Checkerboard(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Box(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Blinds(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Split(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Wipe(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Peek(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Wedge(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Diamond(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Circle(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Wheel(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Flash(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Appear(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Fly(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Fade(display_info* info, const SwfEffectArgs& args);
    void BuildClip_FadedZoom(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Zoom(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Swivel(display_info* info, const SwfEffectArgs& args);
    void BuildClip_FadedSwivel(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Ascend(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Descend(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Spinner(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Expand(display_info* info, const SwfEffectArgs& args);
    void BuildClip_GrowAndTurn(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Stretch(display_info* info, const SwfEffectArgs& args);
    void BuildClip_RiseUp(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Stretchy(display_info* info, const SwfEffectArgs& args);
    void BuildClip_CenterRevolve(display_info* info, const SwfEffectArgs& args);
    void BuildClip_ArcUp(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Pinwheel(display_info* info, const SwfEffectArgs& args);
    void BuildClip_Lighten(display_info* info, float r, float g, float b, float p);
    void BuildClip_Darken(display_info* info, float r, float g, float b, float p);
    void BuildClip_ComplementaryColor(display_info* info, float r, float g, float b, float p);
    void BuildClip_ComplementaryColor2(display_info* info, float r, float g, float b, float p);
    void BuildClip_Desaturate(display_info* info, float r, float g, float b, float p);
    void BuildClip_ContrastingColor(display_info* info, float r, float g, float b, float p);
    // The three colour floats are ignored.
    void BuildClip_Transparency(display_info* info, float opacity, float r, float g, float b, float p);
    // Angles in degrees; the float after the start angle is ignored.
    void BuildClip_Spin(display_info* info, float x0, float y0, float x1, float y1, float start, float, float end,
                        float p);
    // Sizes in percent; the two floats after the rectangle are ignored.
    void BuildClip_GrowShrink(display_info* info, float x0, float y0, float x1, float y1, float, float,
                              float startX, float startY, float endX, float endY, float p);
    void BuildClip_FlashBulb(display_info* info, float x0, float y0, float x1, float y1, float, float,
                             float startX, float startY, float peakX, float peakY, float r, float g, float b,
                             float p);

    // The colour the colour effects tint with: the fore colour, or the font
    // colour when the fore colour is black or white; clamped to 0 ... 255.
    static SwfClipColor EffectColour(const SwfPlayerClip& clip);

    // Motion paths: the path fitted to the effect's length (in place), then
    // the object moved to the point of the elapsed steps.
    void BuildClip_Path(display_info* info, std::vector<PathPoint>& path, int elapsed, int length, const char* name);
    void Calc_PathStraight(display_info* info, std::vector<PathPoint>& path, int length);
    void Calc_PathArc(display_info* info, std::vector<PathPoint>& path, int length);
    void BuildClip_PathSpring(display_info* info, std::vector<PathPoint>& path, int length);
    void BuildClip_PathHeartbeat(display_info* info, std::vector<PathPoint>& path, int length);
    void BuildClip_PathCommon(display_info* info, std::vector<PathPoint>& path, int elapsed);
    // Smooths the curved presets' paths once a description is read.
    void BsplinePaths();

    // Covers drawn over the page.
    void DrawMaskVector(void* context, float* vertices, int components, int vertexCount);
    void DrawMaskBox(void* context, float x1, float y1, float x2, float y2);

    // Read access for the host's diagnostics and tests.
    const std::vector<std::unique_ptr<SwfPlayerClip>>& Clips() const { return m_clips; }
    const std::vector<SwfPlayerClip*>& StepHeads() const { return m_stepHeads; }
    const std::map<int, int>& GroupByClip() const { return m_mapGroupByClip; }
    const std::map<int, int>& ClipByGroup() const { return m_mapClipByGroup; }
    const std::map<std::string, bool>& VisibleMap() const { return m_visible; }
    const std::vector<SwfMaskShape>& RootMasks() const { return m_rootMasks; }
    const std::vector<SwfMaskShape>& ClipMasks() const { return m_clipMasks; }
    movie_interface* RootMovie() const { return m_root; }
    // The engine calls on the root movie act on this context (engine_scope).
    engine_context* EngineContext() { return &m_engine; }
    int CurrentStep() const { return m_step; }
    int WindowBegin() const { return m_windowBegin; }
    int WindowEnd() const { return m_windowEnd; }
    int StepMovie() const { return stepMovie; }
    int StepEnter() const { return stepEnter; }
    const std::string& RootType() const { return rootType; }
    bool IsJpeg() const { return m_isJpeg; }
    bool IsBmp() const { return m_isBmp; }

    int DocumentId() const { return m_docId; }
    SwfPlayerSink* Sink() const { return m_sink; }

private:
    // A log line "(<document id>)vorne <text>".
    void Log(bool error, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Says once a page where its frames, advances or steps were first cut:
    // after it opened, and after each frame drawn.
    void LogCut();
    // The page's build and close steps.
    bool DelayBufferOpen();
    void DelayBufferClose();
    // The end state of a clip that is not running at step t.
    void WriteClipEndState(SwfPlayerClip* clip, int t);
    bool YieldsToOtherClip(const SwfPlayerClip* clip, int t) const;
    void LogClipState(const SwfPlayerClip* clip);
    // Visits every clip of the step tree, group by group.
    template <class Visit>
    void ForEachInTree(Visit visit) const
    {
        for (SwfPlayerClip* head : m_stepHeads)
            VisitGroup(head, visit);
    }
    void FreeFlaggedTextures();
    // A surface made again brings a new context without the handler's
    // program and textures: the handler makes them again there.
    void FollowSurfaceContext();
    void AddCover(double a, double b, double c, double d);
    void BuildStrips(float x1, float y1, float x2, float y2, float p, bool fromRight, bool fromDown);
    // Clip mask pieces: a rectangle [xa, xb] x [ya, yb] in Z order (xa ya,
    // xb ya, xa yb, xb yb) or N order (xa ya, xa yb, xb ya, xb yb), a strip
    // of floats, and the zero-area piece that hides the whole object.
    void AddPieceZ(double xa, double xb, double ya, double yb);
    void AddPieceN(double xa, double xb, double ya, double yb);
    void AddPiece(const std::vector<float>& floats);
    void AddZeroPiece(float x, float y);
    // Runs the builder of the clip's effect.
    void SelectClipBuilder(SwfPlayerClip& clip, display_info* info, const SwfEffectArgs& args);

    std::set<std::string> m_rootTypes;
    std::set<std::string> m_clipTypes;
    std::string rootType;
    std::string rootSpeed;
    std::vector<std::unique_ptr<SwfPlayerClip>> m_clips;
    std::vector<SwfPlayerClip*> m_stepHeads;
    std::map<std::string, std::vector<SwfPlayerClip*>> m_sharedTargets;
    bool autoPlay = false;
    int stepMovie = 0;
    int stepEnter = 0;
    int m_windowBegin = 0;
    int m_windowEnd = 0;
    int m_step = 0;
    std::map<int, int> m_mapClipByGroup;
    std::map<int, int> m_mapGroupByClip;
    std::vector<SwfMaskShape> m_rootMasks;
    std::vector<SwfMaskShape> m_clipMasks;
    std::map<std::string, bool> m_firstVisible;
    std::map<std::string, bool> m_visible;
    bool m_textureDump = false;
    bool m_textureFree = false;
    bool m_anniSaveFlg = false;
    bool m_timerRunning = false;
    SwfPlayerSink* m_sink = nullptr;
    int m_bkRed = 0;
    int m_bkGreen = 0;
    int m_bkBlue = 0;
    float m_viewX = 0;
    float m_viewY = 0;
    float m_viewWidth = 400.0f;
    float m_viewHeight = 300.0f;
    // The engine's objects of this player; declared before the movie so it
    // outlives it.
    engine_context m_engine;
    movie_def_impl* m_def = nullptr;
    movie_interface* m_root = nullptr;
    render_handler* m_render = nullptr;
    // The surface context the handler's objects live in; 0 before any.
    uint64_t m_contextSerial = 0;
    bool m_isJpeg = false;
    bool m_isBmp = false;
    std::string m_swfData;
    std::string m_xmlData;
    bool m_loaded = false;
    int m_docId = 0;
    std::string m_buildText;
    int m_version = 0;
    int m_orgWidth = 0;
    int m_orgHeight = 0;
    int m_textureLimit = 0;
};

// Formats a line (printf rules, cut to 1023 characters) and hands it to the
// player's sink; without a player or a sink the line is dropped.
void log_str(SwfPlayerImpl* player, bool error, const char* format, ...) __attribute__((format(printf, 3, 4)));
