/*
 * Appends one descriptor per function; successive calls keep their order.
 */
#include "napi/js_function_table.h"

void AddJsFunction(JsFunctionList& list, const char* name, napi_callback function)
{
    list.push_back({name, nullptr, function, nullptr, nullptr, nullptr, napi_default, nullptr});
}
