// Host stand-in for the platform's Node-API header: on this host the module
// is a Node add-on, so the calls and types are Node's own.
#pragma once

#include <node/node_api.h>
