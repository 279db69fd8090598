// The readers a harness is named for, and how often the inputs reached
// each: a harness declares each reader once, at namespace scope, and marks
// it where the reader has taken bytes of the input, by what it made of them
// rather than by a call's result code. The corpus replay
// (replay_main.cpp) fails when a harness declares none, when no input
// reached one of them, when its corpus has no table beside it
// (corpus/<harness>.reach, written by make_seeds.py), or when an input did
// not reach a reader that the table names for it or has no line there
// (only inputs that once failed, repro-*, need none), so that a harness or
// a seed that stops short of its reader fails instead of passing clean.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

class CFuzzReader
{
public:
    explicit CFuzzReader(const char* name) : m_name(name) { All().push_back(this); }
    CFuzzReader(const CFuzzReader&) = delete;
    CFuzzReader& operator=(const CFuzzReader&) = delete;

    void Reached() { ++m_reached; }
    const char* Name() const { return m_name; }
    size_t TimesReached() const { return m_reached; }

    // Every reader the program declares.
    static std::vector<const CFuzzReader*>& All()
    {
        static std::vector<const CFuzzReader*> all;
        return all;
    }

private:
    const char* m_name;
    std::atomic<size_t> m_reached{0};
};
