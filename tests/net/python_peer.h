// A python3 program as a loopback peer of a network test: its output is
// unbuffered, so the ports it prints reach ReadLine at once.
#pragma once

#include <string>

#include "tests/support/loopback_peer.h"

class PythonPeer : public LoopbackPeer
{
public:
    explicit PythonPeer(const std::string& script) : LoopbackPeer({"python3", "-u", "-c", script}) {}
};
