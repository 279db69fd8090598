/*
 * Runs real programs through RunChildProcess and checks its result: the exit status, or -1 if the
 * program was killed or could not be started.
 */
#include "base/child_process.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

TEST(ChildProcessTest, ReturnsTheExitStatus)
{
    EXPECT_EQ(0, RunChildProcess({"true"}));
    EXPECT_EQ(3, RunChildProcess({"sh", "-c", "exit 3"}));
    EXPECT_EQ(-1, RunChildProcess({"sh", "-c", "kill -9 $$"}));
    EXPECT_EQ(-1, RunChildProcess({"strovik-no-such-program"}));
}

// Arguments reach the program as they are: no shell expands them.
TEST(ChildProcessTest, ArgumentsAreNotInterpreted)
{
    TempFolder folder;
    const std::string target = folder / "out";
    // A shell would split this at the blank, run the substitution and strip the quotes; the file
    // `injected` would betray it.
    const std::string odd = "a b;$(touch " + folder / "injected" + ")'\"";
    EXPECT_EQ(0,
              RunChildProcess({"python3", "-c", "import sys; open(sys.argv[1], 'w').write(sys.argv[2])", target, odd}));
    EXPECT_EQ(odd, ReadWholeFile(target));
    EXPECT_FALSE(std::filesystem::exists(folder / "injected"));
}
