#include <cmath>
#include <cstdlib>
#include <cstring>

#include "VuzOrev/engine_context.h"
#include "base/xml.h"
#include "docplayer/effect_vocabulary.h"
#include "docplayer/swf_player_impl.h"
#include "docplayer/swf_player_turns.h"

using MorvexLibrary::GetTextSafe;
using MorvexLibrary::TiXmlDocument;
using MorvexLibrary::TiXmlElement;

namespace {

// Descriptions nest four levels; anything far deeper is not one.
constexpr unsigned int kMaxXmlDepth = 64;
// Pair and triple texts are read from their first 127 characters.
constexpr size_t kValueTextLimit = 127;

// The comma-separated numbers of a value text (libc atof each).
std::vector<float> SplitNumbers(const char* text)
{
    const std::string limited(text, strnlen(text, kValueTextLimit));
    std::vector<float> numbers;
    size_t begin = 0;
    for (;;) {
        const size_t comma = limited.find(',', begin);
        numbers.push_back(static_cast<float>(atof(limited.substr(begin, comma - begin).c_str())));
        if (comma == std::string::npos)
            return numbers;
        begin = comma + 1;
    }
}

SwfClipColor ReadColor(const char* text)
{
    const std::vector<float> numbers = SplitNumbers(text);
    SwfClipColor color;
    if (numbers.size() >= 3) {
        color.r = numbers[0];
        color.g = numbers[1];
        color.b = numbers[2];
    }
    return color;
}

// Values that are no finite numbers ("nan", "inf") read as 0.
float Finite(double value)
{
    return std::isfinite(value) ? static_cast<float>(value) : 0;
}

// Opacity comes in five levels.
float ReduceOpacity(float value)
{
    if (value < 0.25f)
        return 0;
    if (value < 0.5f)
        return 0.6f;
    if (value < 0.75f)
        return 0.7f;
    if (value < 1.0f)
        return 0.8f;
    return 1.0f;
}

const char* ChildText(const TiXmlElement* parent, const char* name)
{
    return GetTextSafe(parent->FirstChildElement(name));
}

const TiXmlElement* FindSlide(const TiXmlDocument& document)
{
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr)
        return nullptr;
    if (strcmp(root->Value(), "slide") == 0)
        return root;
    if (strcmp(root->Value(), "conf") != 0)
        return nullptr;
    const TiXmlElement* module = root->FirstChildElement("module");
    const TiXmlElement* docpage = module != nullptr ? module->FirstChildElement("docpage") : nullptr;
    return docpage != nullptr ? docpage->FirstChildElement("slide") : nullptr;
}

void ReadEffect(const TiXmlElement* effect, SwfPlayerClip* clip)
{
    clip->MovieClip = ChildText(effect, "MovieClip");
    clip->Trigger = ChildText(effect, "Trigger");
    clip->Type = ChildText(effect, "Type");
    clip->Direction = ChildText(effect, "Direction");
    clip->Speed = ChildText(effect, "Speed");
    clip->Forever = strcmp(ChildText(effect, "Forever"), "true") == 0;
    clip->IsExit = strcmp(ChildText(effect, "IsExit"), "true") == 0;
    clip->Amount = atoi(ChildText(effect, "Amount"));
    if (const TiXmlElement* path = effect->FirstChildElement("path")) {
        work_meter& work = current_work();
        for (const TiXmlElement* point = path->FirstChildElement("point"); point != nullptr && work.charge(1);
             point = point->NextSiblingElement("point")) {
            const std::vector<float> xy = SplitNumbers(GetTextSafe(point));
            // A point that is no finite offset is refused, not played.
            if (xy.size() >= 2 && std::isfinite(xy[0]) && std::isfinite(xy[1]))
                clip->path.push_back(PathPoint{xy[0], xy[1]});
        }
    }
    const std::vector<float> scale = SplitNumbers(ChildText(effect, "scaleto"));
    if (scale.size() >= 2) {
        clip->scaletoX = Finite(scale[0]);
        clip->scaletoY = Finite(scale[1]);
    }
    clip->rotationto = Finite(atof(ChildText(effect, "rotationto")));
    clip->ForeColor = ReadColor(ChildText(effect, "ForeColor"));
    clip->FontColor = ReadColor(ChildText(effect, "FontColor"));
    clip->boundTop = static_cast<float>(atof(ChildText(effect, "BoundTop")));
    clip->boundLeft = static_cast<float>(atof(ChildText(effect, "BoundLeft")));
    clip->boundWidth = static_cast<float>(atof(ChildText(effect, "BoundWidth")));
    clip->boundHeight = static_cast<float>(atof(ChildText(effect, "BoundHeight")));
    if (const TiXmlElement* set = effect->FirstChildElement("Set")) {
        const TiXmlElement* to = set->FirstChildElement("To");
        if (strcmp(ChildText(set, "Type"), "Opacity") == 0 && to != nullptr && to->GetText() != nullptr)
            clip->opacity = ReduceOpacity(static_cast<float>(atof(to->GetText())));
    }
}

}  // namespace

bool SwfPlayerImpl::ParseMovieXml(const std::string& text)
{
    Log(false, "Parse XML");
    // Parsing costs by the byte, whatever the bytes hold.
    if (!current_work().charge(kXmlByteTurns * static_cast<int64_t>(text.size())))
        return false;
    TiXmlDocument document;
    if (!MorvexLibrary::ParseXml(document, text, kMaxXmlDepth)) {
        Log(true, "Parse XML nesting deeper than %u", kMaxXmlDepth);
        return false;
    }
    if (document.Error()) {
        Log(true, "Parse XML errorCode(%d) row(%d) col(%d)", document.ErrorId(), document.ErrorRow(),
            document.ErrorCol());
        return false;
    }
    const TiXmlElement* slide = FindSlide(document);
    if (slide == nullptr)
        return true;
    if (const char* type = slide->Attribute("type"))
        rootType = type;
    if (const char* speed = slide->Attribute("Speed")) {
        rootSpeed = speed;
        CalcRootSpeed();
    }
    const TiXmlElement* animations = slide->FirstChildElement("animations");
    if (animations == nullptr)
        return true;
    work_meter& work = current_work();
    int k = 0;
    for (const TiXmlElement* effect = animations->FirstChildElement("Effect");
         effect != nullptr && work.charge(kClipTurns); effect = effect->NextSiblingElement("Effect")) {
        auto clip = std::make_unique<SwfPlayerClip>();
        ReadEffect(effect, clip.get());
        clip->number = ++k;
        m_clips.push_back(std::move(clip));
    }
    return true;
}

namespace {

// Steps of an effect at a speed: very fast, fast, normal, slow, very slow,
// any other word.
struct SpeedSteps {
    int steps[6];

    int Of(const std::string& speed) const
    {
        static const char* const kSpeeds[] = {"VeryFast", "Fast", "Normal", "Slow", "VerySlow"};
        for (int i = 0; i < 5; ++i) {
            if (speed == kSpeeds[i])
                return steps[i];
        }
        return steps[5];
    }
};

constexpr SpeedSteps kTransitionSteps = {{4, 8, 16, 24, 8, 8}};
constexpr SpeedSteps kUnregisteredSteps = {{4, 4, 4, 4, 4, 4}};
constexpr SpeedSteps kEmphasisSteps = {{8, 8, 8, 8, 8, 8}};
constexpr SpeedSteps kPathSteps = {{16, 16, 16, 24, 32, 16}};
constexpr SpeedSteps kEffectSteps = {{4, 8, 16, 24, 32, 16}};

}  // namespace

void SwfPlayerImpl::CalcRootSpeed()
{
    stepEnter = IsRegisteredRootType(rootType) ? kTransitionSteps.Of(rootSpeed) : 0;
}

void SwfPlayerImpl::CalcClipSpeed(SwfPlayerClip* clip)
{
    if (clip == nullptr)
        return;
    const SpeedSteps* table = &kEffectSteps;
    if (!IsRegisteredClipType(clip->Type))
        table = &kUnregisteredSteps;
    else if (IsEmphasisAnim(clip->Type.c_str()))
        table = &kEmphasisSteps;
    else if (IsPathAnim(clip->Type.c_str()))
        table = &kPathSteps;
    clip->ownLength = table->Of(clip->Speed);
}
