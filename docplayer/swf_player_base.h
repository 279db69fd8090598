// The document player's interface to its host, and the host's callback
// interface. The host makes a player with CreateSwfPlayer, gives it a sink,
// and calls every operation (and the sink is called back) on one thread, the
// one that draws with the page surface's EGL context. The player does not
// own the sink; the host keeps it alive as long as the player.
#pragma once

#include <string>

#include "base/export.h"

class SwfPlayerBase;

class SwfPlayerSink
{
public:
    virtual ~SwfPlayerSink() = default;

    virtual void OnBeginDraw(SwfPlayerBase* player) = 0;
    virtual void OnEndDraw(SwfPlayerBase* player) = 0;
    // From now on call CallOnTimer periodically, until OnKillTimer.
    virtual void OnSetTimer(SwfPlayerBase* player) = 0;
    virtual void OnKillTimer(SwfPlayerBase* player) = 0;
    // The page's look changed: call Draw.
    virtual void NeedDraw(SwfPlayerBase* player) = 0;
    virtual void OnOpenComplete(SwfPlayerBase* player, int id) = 0;
    virtual void OnOutputLog(bool error, const char* text) = 0;
};

class SwfPlayerBase
{
public:
    virtual ~SwfPlayerBase() = default;

    virtual void SetSink(SwfPlayerSink* sink) = 0;
    virtual bool InitRender(const std::string& name) = 0;
    virtual void FreeRender() = 0;
    virtual bool IsFileLoad() = 0;
    virtual bool OpenFile(void* swf, int swfSize, void* xml, int xmlSize, int id) = 0;
    virtual bool OpenFile(const char* szSwfUrl, const char* szXmlUrl, int id) = 0;
    virtual void CloseFile() = 0;
    virtual bool ReOpenFile() = 0;
    virtual void Draw(void* context) = 0;
    virtual bool Draw2Buffer(void* buffer, int x, int y, int width, int height) = 0;
    virtual void SetViewPort(float x, float y, float width, float height) = 0;
    virtual void GetViewPort(float* x, float* y, float* width, float* height) = 0;
    virtual void SetBkColor(int red, int green, int blue) = 0;
    virtual int GetFrameCount() = 0;
    virtual void GotoFrame(float frame) = 0;
    virtual bool IsBitmapFontEnable() = 0;
    virtual void EnableBitmapFont(bool enable) = 0;
    virtual void CallOnTimer() = 0;
    virtual void GotoAnimation(int number, bool animated) = 0;
    virtual int NextAnimation() = 0;
    virtual int PrevAnimation() = 0;
    virtual int GetVersion() = 0;
    virtual void SetOrgSize(int width, int height) = 0;
    virtual int GetOrgWidth() = 0;
    virtual int GetOrgHeight() = 0;
    virtual void LockAspectRatio(bool lock) = 0;
    virtual bool IsAspectRatioLocked() = 0;
    virtual void SetLimitTextureCount(int limit) = 0;
    virtual int PreReadTextureCount(void* data, int size) = 0;
    virtual int PreReadTextureCount(const char* path) = 0;
    virtual void ClientToPage(double* x, double* y) = 0;
    virtual void PageToClient(double* x, double* y) = 0;
    virtual void DrawLine(unsigned long color, double x1, double y1, double x2, double y2, int width) = 0;
    virtual void DrawRect(unsigned long color, double x1, double y1, double x2, double y2, int width) = 0;
    virtual void DrawSolidRect(unsigned long color, double x1, double y1, double x2, double y2) = 0;
    virtual void DrawPolyline(unsigned long color, double* points, int count, int width) = 0;
    virtual void DrawText(unsigned long color, double x, double y, const char* text, const char* font,
                          int size) = 0;
    virtual void DrawPointer(double x, double y) = 0;
    virtual void DrawPen(double x, double y) = 0;
    virtual void DrawNurbc(unsigned long color, double* points, int count, int width) = 0;
    virtual void DrawDashLine(unsigned long color, double x1, double y1, double x2, double y2, int width) = 0;
    virtual void DrawArrowLine(unsigned long color, double x1, double y1, double x2, double y2, int width) = 0;
    virtual void DrawEllipse(unsigned long color, double x1, double y1, double x2, double y2, int width) = 0;
    virtual void DrawArrow(double x, double y) = 0;
    virtual void DrawPicture(double x1, double y1, double x2, double y2, char* path, double width,
                             double height) = 0;
    virtual void SetAnniSaveFlg(bool flag) = 0;
    virtual bool GetAnniSaveFlg() = 0;
    virtual int GetAutoTrigger() = 0;
};

// A new player the caller frees with DestorySwfPlayer.
STROVIK_EXTERN_C SwfPlayerBase* CreateSwfPlayer();
// Does nothing for null.
STROVIK_EXTERN_C void DestorySwfPlayer(SwfPlayerBase* player);
