// The browser profile reader against a temporary HOME: Netscape and Firefox
// paths, and application registries laid out here byte for byte.
#include "net/connector/mozilla_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_folder.h"

namespace {

// An application registry: a root key with the four standard keys, and
// whatever keys and values a test adds. Descriptors are laid out as they are
// made; links are patched until Bytes().
class Registry
{
public:
    struct Node {
        uint32_t location = 0;
        std::string name;
        uint16_t type = 0;
        uint32_t left = 0;
        uint32_t downOrBuf = 0;
        uint32_t value = 0;
        std::string valueBytes;
        uint32_t parent = 0;
        uint32_t lastChild = 0;
        uint32_t lastValue = 0;
    };

    explicit Registry(bool withPrivateArenas = true)
    {
        m_root = Add("/", 0, 0, std::string());
        for (const char* name : {"Users", "Common", "Version Registry", "Private Arenas"}) {
            if (withPrivateArenas || std::string(name) != "Private Arenas") {
                Key(m_root, name);
            }
        }
    }

    uint32_t Root() const { return m_root; }
    uint32_t Key(uint32_t parent, const std::string& name)
    {
        const uint32_t key = Add(name, 0, parent, std::string());
        Link(At(parent).lastChild, At(parent).downOrBuf, key);
        At(parent).lastChild = key;
        return key;
    }
    // A value entry; type 0x11 is text, whose bytes end with a zero.
    uint32_t Value(uint32_t key, const std::string& name, const std::string& bytes, uint16_t type = 0x11)
    {
        const uint32_t entry = Add(name, type, key, bytes);
        Link(At(key).lastValue, At(key).value, entry);
        At(key).lastValue = entry;
        return entry;
    }
    Node& At(uint32_t location)
    {
        for (Node& node : m_nodes) {
            if (node.location == location) {
                return node;
            }
        }
        return m_nodes.front();
    }

    std::string Bytes(uint32_t magic = 0x76644441, uint16_t verMajor = 1)
    {
        std::string out(m_end, '\0');
        Put(out, 0, magic);
        Put(out, 4, verMajor);
        Put(out, 8, m_end);
        Put(out, 12, m_root);
        for (const Node& node : m_nodes) {
            const uint32_t at = node.location;
            const uint32_t name = at + 32;
            const uint32_t valuePos = name + static_cast<uint32_t>(node.name.size() + 1);
            const bool entry = (node.type & 0x10) != 0;
            Put(out, at, at);
            Put(out, at + 4, name);
            Put(out, at + 8, static_cast<uint16_t>(node.name.size() + 1));
            Put(out, at + 10, node.type);
            Put(out, at + 12, node.left);
            Put(out, at + 16, entry ? static_cast<uint32_t>(node.valueBytes.size()) : node.downOrBuf);
            Put(out, at + 20, entry ? valuePos : node.value);
            Put(out, at + 24, static_cast<uint32_t>(node.valueBytes.size()));
            Put(out, at + 28, node.parent);
            out.replace(name, node.name.size(), node.name);
            out.replace(valuePos, node.valueBytes.size(), node.valueBytes);
        }
        return out;
    }

private:
    uint32_t Add(const std::string& name, uint16_t type, uint32_t parent, const std::string& value)
    {
        Node node;
        node.location = m_end;
        node.name = name;
        node.type = type;
        node.valueBytes = value;
        node.parent = parent;
        m_nodes.push_back(node);
        m_end += static_cast<uint32_t>(32 + name.size() + 1 + value.size());
        return node.location;
    }
    void Link(uint32_t last, uint32_t& first, uint32_t added)
    {
        if (last == 0) {
            first = added;
        } else {
            At(last).left = added;
        }
    }
    template <class Int>
    static void Put(std::string& out, uint32_t at, Int value)
    {
        for (size_t i = 0; i < sizeof(Int); ++i) {
            out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    }

    std::vector<Node> m_nodes;
    uint32_t m_end = 128;
    uint32_t m_root = 0;
};

std::string Text(const std::string& text)
{
    return text + std::string(1, '\0');
}

class MozillaProfileTest : public ::testing::Test
{
protected:

    // Writes the registry where the reader looks for it.
    void Install(const std::string& bytes)
    {
        std::filesystem::create_directories(m_home / ".mozilla");
        WriteWholeFile(m_home / ".mozilla/appreg", bytes);
    }
    // A registry whose current profile "work" lives in `dir`.
    static Registry WithProfile(const std::string& dir, uint32_t* profiles = nullptr)
    {
        Registry reg;
        const uint32_t users = reg.At(reg.Root()).downOrBuf;
        const uint32_t key = reg.Key(reg.At(users).left, "Profiles");
        reg.Value(key, "CurrentProfile", Text("work"));
        reg.Value(reg.Key(key, "work"), "directory", Text(dir));
        if (profiles != nullptr) {
            *profiles = key;
        }
        return reg;
    }

    TempFolder m_home;
    const ScopedEnvironment m_environment{{{"HOME", m_home.Path()}}};
};

TEST_F(MozillaProfileTest, NetscapeAndFirefoxPathsFollowHome)
{
    std::string path;
    EXPECT_TRUE(CMozillaProfile(IBrowserProxySetting::NETSCAPE4).GetCurrentProfileName(path));
    EXPECT_EQ(m_home.Path() + "/.netscape/preferences.js", path);

    path.clear();
    EXPECT_TRUE(CMozillaProfile(IBrowserProxySetting::FIREFOX).GetCurrentProfileName(path));
    EXPECT_EQ(m_home.Path() + "/.mozilla/prefs.js", path);

    // Only the first profile counts.
    std::filesystem::create_directories(m_home / ".mozilla/firefox");
    WriteWholeFile(m_home / ".mozilla/firefox/profiles.ini",
                   "[Profile0]\nName=default\nIsRelative=1\nPath=ab12.default\n\n"
                   "[Profile1]\nPath=other\n");
    path.clear();
    EXPECT_TRUE(CMozillaProfile(IBrowserProxySetting::FIREFOX).GetCurrentProfileName(path));
    EXPECT_EQ(m_home.Path() + "/.mozilla/firefox/ab12.default/prefs.js", path);

    unsetenv("HOME");
    for (const auto type : {IBrowserProxySetting::NETSCAPE4, IBrowserProxySetting::FIREFOX,
                            IBrowserProxySetting::MOZILLA}) {
        EXPECT_FALSE(CMozillaProfile(type).GetCurrentProfileName(path)) << type;
    }
}

TEST_F(MozillaProfileTest, RegistryGivesTheCurrentProfilesPrefs)
{
    Install(WithProfile("/home/u/.mozilla/default/x1y2").Bytes());
    std::string path;
    EXPECT_TRUE(CMozillaProfile(IBrowserProxySetting::MOZILLA).GetCurrentProfileName(path));
    EXPECT_EQ("/home/u/.mozilla/default/x1y2/prefs.js", path);

    // Another browser kind reads no registry.
    CMozillaProfile firefox(IBrowserProxySetting::FIREFOX);
    ASSERT_TRUE(firefox.OpenWithoutRegName());
    EXPECT_FALSE(firefox.GetCurrentProfileDirectory(path));
}

TEST_F(MozillaProfileTest, MalformedRegistriesDoNotOpen)
{
    const struct {
        const char* name;
        std::string bytes;
        const char* logLine;
    } cases[] = {
        {"other magic", Registry().Bytes(0x76644442), "magic="},
        {"major version 2", Registry().Bytes(0x76644441, 2), "verMajor=2"},
        {"no Private Arenas", Registry(false).Bytes(), "nr_InitStdRkeys"},
        {"cut in the header", Registry().Bytes().substr(0, 10), ""},
        {"cut in a descriptor", Registry().Bytes().substr(0, 140), "nr_InitStdRkeys"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Install(c.bytes);
        CMozillaProfile profile(IBrowserProxySetting::MOZILLA);
        EXPECT_FALSE(profile.OpenWithoutRegName());
        EXPECT_LE(1u, log.Count(c.logLine));
        std::string dir;
        EXPECT_FALSE(profile.GetCurrentProfileDirectory(dir));
    }
}

TEST_F(MozillaProfileTest, LookupsAreExactTypedAndBounded)
{
    uint32_t profiles = 0;
    Registry reg = WithProfile("/p", &profiles);
    reg.Value(profiles, "binary", Text("not text"), 0x14);
    reg.Value(profiles, "huge", Text(std::string(2047, 'a')));
    reg.Value(profiles, "largest", Text(std::string(2046, 'b')));
    // A sibling chain that comes back to its start.
    const uint32_t loopKey = reg.Key(reg.Root(), "Loop");
    const uint32_t a = reg.Key(loopKey, "a");
    reg.At(reg.Key(loopKey, "b")).left = a;
    Install(reg.Bytes());

    LogCapture log;
    CMozillaProfile profile(IBrowserProxySetting::MOZILLA);
    ASSERT_TRUE(profile.OpenWithoutRegName());
    RKEY key = 0;
    EXPECT_FALSE(profile.GetKey(CMozillaProfile::ROOTKEY_COMMON, "profiles", key));
    ASSERT_TRUE(profile.GetKey(CMozillaProfile::ROOTKEY_COMMON, "Profiles", key));
    EXPECT_EQ(profiles, key);

    std::string value;
    EXPECT_FALSE(profile.GetString(key, "binary", value));
    EXPECT_FALSE(profile.GetString(key, "huge", value));
    EXPECT_EQ(1u, log.Count("desc.valuelen < buflen"));
    ASSERT_TRUE(profile.GetString(key, "largest", value));
    EXPECT_EQ(std::string(2046, 'b'), value);

    RKEY loop = 0;
    ASSERT_TRUE(profile.GetKey(CMozillaProfile::ROOTKEY, "Loop", loop));
    EXPECT_FALSE(profile.GetKey(loop, "c", key));
    EXPECT_EQ(1u, log.Count("the chain loops"));

    // The reserved key number is refused.
    EXPECT_FALSE(profile.GetKey(CMozillaProfile::ROOTKEY_CURRENT_USER, "Profiles", key));
}

} // namespace
