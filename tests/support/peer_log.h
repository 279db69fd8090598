// A server writes a request's log line after its answer went out, so a
// client can hold an answer whose line is not there yet: a test reads a
// peer's log once the lines it knows were answered are in it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The lines of the log that `wanted` holds for, once `count` of them are
// written or the suites' patience ran out.
std::vector<std::string> LoggedLines(const std::function<std::string()>& log,
                                     const std::function<bool(const std::string&)>& wanted, size_t count);

// For LoggedLines: every line, or the lines holding `part`.
bool AnyLine(const std::string& line);
std::function<bool(const std::string&)> Holding(const std::string& part);
