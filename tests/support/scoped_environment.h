// Environment variables a test sets, put back as they were when the scope
// ends, however the test ends (a failed assertion returns early).
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Variables to set: a value sets one, nullopt removes it.
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Applies an environment and restores the previous one when it goes.
class ScopedEnvironment
{
public:
    explicit ScopedEnvironment(const Environment& environment)
    {
        for (const auto& variable : environment) {
            const char* old = getenv(variable.first.c_str());
            m_saved.emplace_back(variable.first, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
            Apply(variable);
        }
    }
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            Apply(*it);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    static void Apply(const Environment::value_type& variable)
    {
        if (variable.second) {
            setenv(variable.first.c_str(), variable.second->c_str(), 1);
        } else {
            unsetenv(variable.first.c_str());
        }
    }

    Environment m_saved;
};
