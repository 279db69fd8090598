/*
 * Fetches a log anew at each look and filters its lines, until enough wanted ones are there or the
 * wait ends.
 */
#include "tests/support/peer_log.h"

#include <sstream>

#include "tests/support/patience.h"
#include "tests/support/wait_for.h"

namespace {

std::vector<std::string> Matching(const std::string& text, const std::function<bool(const std::string&)>& wanted)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        if (wanted(line))
            lines.push_back(line);
    return lines;
}

}  // namespace

std::vector<std::string> LoggedLines(const std::function<std::string()>& log,
                                     const std::function<bool(const std::string&)>& wanted, size_t count)
{
    std::vector<std::string> lines;
    // The result is not needed: after a time-out, lines holds what the last look found, and the
    // caller sees that it is fewer than count.
    WaitFor(
        [&] {
            lines = Matching(log(), wanted);
            return lines.size() >= count;
        },
        kWait);
    return lines;
}

bool AnyLine(const std::string&)
{
    return true;
}

std::function<bool(const std::string&)> Holding(const std::string& part)
{
    // Captured by copy, as the predicate may outlive the argument.
    return [part](const std::string& line) { return line.find(part) != std::string::npos; };
}
