// JS functions that drive the binding's real native sinks as their players
// do: drive<Kind>Sink(jsSink, calls) makes the sink over the JS object, makes
// each call [operation, ...native arguments] of the list on it in order (JS
// values read as the operation's parameter types; records from objects,
// byte buffers from Buffers) and deletes the sink at once, its JS calls
// still queued.
#pragma once

#include "napi/js_function_table.h"

void AddSinkDrivers(JsFunctionList& list);
