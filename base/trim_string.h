// Blank trimming shared by the proxy description and the HTTP stack (proxy
// hosts, header names and values, chunk-size lines). Only the space
// character is a blank: tab, CR and LF are kept. A text made only of blanks
// is left as it is.
#pragma once

#include <string>

struct CIsSpace
{
    bool operator()(char c) const { return c == ' '; }
};

template <class Pred>
void LTrimString(Pred pred, std::string& text)
{
    std::string::size_type first = 0;
    while (first < text.size() && pred(text[first])) {
        ++first;
    }
    if (first > 0 && first < text.size()) {
        text.erase(0, first);
    }
}

template <class Pred>
void RTrimString(Pred pred, std::string& text)
{
    std::string::size_type end = text.size();
    while (end > 0 && pred(text[end - 1])) {
        --end;
    }
    if (end > 0 && end < text.size()) {
        text.erase(end);
    }
}

template <class Pred>
void TrimString(Pred pred, std::string& text)
{
    LTrimString(pred, text);
    RTrimString(pred, text);
}
