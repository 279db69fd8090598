// Runs part of a test in a fresh copy of the test program, for code whose
// process-wide state is found once and kept (the run folder, the logger and
// its files). The copy runs the test again from its start, so everything
// before the call must come out the same in both; SharedTempFolder gives
// both the same folder.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_folder.h"

// Runs `body` and prints its failures to stderr; returns how many failed.
template <class Body>
int RunReportingFailures(Body& body)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(&results);
        body();
    }
    int failures = 0;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& result = results.GetTestPartResult(i);
        if (result.failed()) {
            ++failures;
            fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?", result.line_number(),
                    result.message());
        }
    }
    return failures;
}

// The copy starts with `environment` applied, so that state found at its
// start (the test main starts the library's threads and logger) sees it.
// Failures inside `body` fail the test and show in its output; the copy
// ends through exit(), so the library's exit handlers run, but nothing
// outside `body` is destroyed: a peer process the copy starts belongs in
// `body` (a live one would hold the test's pipe open, and the test with it).
template <class Body>
void RunInFreshProcess(const Environment& environment, Body body)
{
    ScopedEnvironment scoped(environment);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunReportingFailures(body) == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// The test makes the folder and names it in the environment; the copy
// started by RunInFreshProcess finds it there and leaves it alone.
class SharedTempFolder
{
public:
    SharedTempFolder()
    {
        if (const char* shared = getenv(kVariable)) {
            m_path = shared;
            return;
        }
        m_folder = std::make_unique<TempFolder>();
        m_path = m_folder->Path();
        setenv(kVariable, m_path.c_str(), 1);
    }
    ~SharedTempFolder()
    {
        if (m_folder) {
            unsetenv(kVariable);
        }
    }
    SharedTempFolder(const SharedTempFolder&) = delete;
    SharedTempFolder& operator=(const SharedTempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    static constexpr const char* kVariable = "STROVIK_TEST_SHARED_FOLDER";
    std::unique_ptr<TempFolder> m_folder;
    std::string m_path;
};
