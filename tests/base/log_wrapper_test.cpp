/*
 * Checks the logger through the lines it writes, along with the recorder that builds their text,
 * the trimming of signatures and the registration of modules. Tests on the fixture log through the
 * macros and search LogCapture; the recorder tests fill a local buffer and look at that directly.
 * The level belongs to one shared logger, so the fixture sets it back to 8 after each test.
 */
#include "base/log_wrapper.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/log_capture.h"

// Outside the anonymous namespace, so both compilers name it alike.
class CFoo
{
public:
    int Bar()
    {
        RV_LOG_INFO_THIS("value=" << 42);
        // Gives the line of the macro just above; a line added between the two would make the
        // expected number wrong.
        return __LINE__ - 1;
    }
};

namespace {

std::string Record(void (*fill)(CLogWrapper::CRecorder&))
{
    char buffer[4096];
    CLogWrapper::CRecorder recorder(buffer, sizeof(buffer));
    fill(recorder);
    // The string is built from the recorder's text while the local buffer still exists.
    return static_cast<char*>(recorder);
}

class LogWrapperTest : public ::testing::Test
{
protected:
    void TearDown() override { CLogWrapper::Instance()->SetLogLevel(8); }
    LogCapture m_capture;
};

}  // namespace

TEST_F(LogWrapperTest, ObjectLineHasThePlatformShape)
{
    CFoo foo;
    const int line = foo.Bar();
    const auto lines = m_capture.Matching("CFoo::Bar");
    ASSERT_EQ(1u, lines.size());
    // The log line holds the object's address, so the expected text has to be made at run time
    // with the same %p form.
    char self[32];
    std::snprintf(self, sizeof(self), "%p", static_cast<void*>(&foo));
    EXPECT_EQ(std::string("RAVLO level=2,logModule=0,message=[this=") + self + "][" + "CFoo::Bar:" +
                  std::to_string(line) + "][value=42]!",
              lines[0]);
}

TEST_F(LogWrapperTest, LevelFilterDropsLinesAboveTheCurrentLevel)
{
    struct Case {
        int level;
        size_t written;
    };
    // A line is written when its level is not above the current one. Info is 2, so at 1 the error
    // and the warning remain, and at 0 the error alone.
    for (const Case& c : {Case{8, 3}, Case{1, 2}, Case{0, 1}}) {
        // Without this the counts would add up over the rounds, to 3, 5 and 6.
        m_capture.Clear();
        CLogWrapper::Instance()->SetLogLevel(c.level);
        RV_LOG_ERROR("filter-probe");
        RV_LOG_WARN("filter-probe");
        RV_LOG_INFO("filter-probe");
        EXPECT_EQ(c.written, m_capture.Count("filter-probe")) << "level " << c.level;
    }
}

TEST_F(LogWrapperTest, AssertionLogsExpressionFileAndLineAndContinues)
{
    int after = 0;
    const int value = 3;
    RV_ASSERT(value == 4);
    // Must directly follow the assertion, whose line number it works out.
    const int line = __LINE__ - 1;
    after = 1;
    EXPECT_EQ(1, after);
    const auto lines = m_capture.Matching("Assert failed");
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("level=0,"));
    EXPECT_NE(std::string::npos,
              lines[0].find(std::string(__FILE__) + ":" + std::to_string(line) + " Assert failed: value == 4]"));
    // The log shows FALSE as written, not the value it stands for, so the macro must turn its
    // argument into text before expanding it.
    RV_ASSERT(FALSE);
    EXPECT_EQ(1u, m_capture.Count("Assert failed: FALSE"));
}

TEST_F(LogWrapperTest, AssertReturnLeavesTheFunction)
{
    // The macro returns from the function around it, so a lambda gives it one to leave without
    // ending the test.
    auto check = [](int v) -> int {
        RV_ASSERT_RETURN(v > 0, RV_ERROR_INVALID_ARG);
        return RV_OK;
    };
    EXPECT_EQ(RV_ERROR_INVALID_ARG, check(0));
    EXPECT_EQ(RV_OK, check(1));
    EXPECT_EQ(1u, m_capture.Count("Assert failed: v > 0"));
}

TEST(RecorderTest, Insertions)
{
    struct Case {
        const char* name;
        void (*fill)(CLogWrapper::CRecorder&);
        const char* expected;
    };
    // HEX lasts for one integer: the second 255 is decimal again. A double does not use it up, so
    // 31 after 1.5 still comes out as 1f.
    const Case cases[] = {
        {"hex then decimal", [](CLogWrapper::CRecorder& r) { r << CLogWrapper::HEX << 255 << "," << 255; }, "ff,255"},
        {"null pointer", [](CLogWrapper::CRecorder& r) { r << static_cast<const void*>(nullptr); }, "0x0"},
        {"pointer", [](CLogWrapper::CRecorder& r) { r << reinterpret_cast<const void*>(0xABC0); }, "0xabc0"},
        {"char is numeric", [](CLogWrapper::CRecorder& r) { r << 'A'; }, "65"},
        {"double keeps hex flag",
         [](CLogWrapper::CRecorder& r) { r << CLogWrapper::HEX << 1.5 << "," << 31u; }, "1.500000,1f"},
        {"null text", [](CLogWrapper::CRecorder& r) { r << "a" << static_cast<const char*>(nullptr) << "b"; }, "ab"},
        {"64-bit", [](CLogWrapper::CRecorder& r) { r << -1LL << "," << 18446744073709551615ULL; },
         "-1,18446744073709551615"},
        {"string", [](CLogWrapper::CRecorder& r) { r << std::string("s") << 2.0f; }, "s2.000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, Record(c.fill)) << c.name;
    }
}

TEST(RecorderTest, LinesAreCutAt4032Characters)
{
    // Exactly at the limit, so no character may be lost; 4032 leaves 64 bytes of the 4096-byte
    // buffer unused.
    const std::string exact(4032, 'x');
    const std::string longer(5000, 'y');
    char buffer[4096];
    CLogWrapper::CRecorder recorder(buffer, sizeof(buffer));
    recorder << exact.c_str();
    EXPECT_EQ(exact, static_cast<char*>(recorder));
    recorder.reset();
    // The long text already fills the line, so "tail" must be dropped whole and not replace its
    // end.
    recorder << longer << "tail";
    EXPECT_EQ(longer.substr(0, 4032), static_cast<char*>(recorder));
}

TEST(LogWrapperMethodNameTest, CutsSignatures)
{
    // The result runs from the last space before the first parenthesis up to that parenthesis,
    // which is why the star stays attached in the third case. Text without a parenthesis comes
    // back whole.
    const std::pair<const char*, const char*> cases[] = {
        {"int CSemaphoreWrapper::Lock()", "CSemaphoreWrapper::Lock"},
        {"CConditionVarWrapper::CConditionVarWrapper(CMutexWrapper &)", "CConditionVarWrapper::CConditionVarWrapper"},
        {"T *CSmartPointer<IHttpRequest>::operator->() const [T = IHttpRequest]",
         "*CSmartPointer<IHttpRequest>::operator->"},
        {"no parenthesis here", "no parenthesis here"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, methodName(c.first));
    }
}

TEST(LogWrapperModuleTest, RegisterModuleBounds)
{
    // 0 and 17 lie just outside the accepted range, and 16 is its highest id.
    EXPECT_EQ(RV_ERROR_INVALID_ARG, CLogWrapper::Instance()->RegisterModule(0, "zero"));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, CLogWrapper::Instance()->RegisterModule(17, "seventeen"));
    EXPECT_EQ(RV_OK, CLogWrapper::Instance()->RegisterModule(16, "sixteen"));
}
