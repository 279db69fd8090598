// The AMF value family in one include, for code that reads and writes
// commands, data messages and script tags.
#pragma once

#include "rtmp/amf/amf3_byte_array.h"
#include "rtmp/amf/amf_boolean.h"
#include "rtmp/amf/amf_date.h"
#include "rtmp/amf/amf_ecma_array.h"
#include "rtmp/amf/amf_null.h"
#include "rtmp/amf/amf_number.h"
#include "rtmp/amf/amf_reference.h"
#include "rtmp/amf/amf_simple_key_value.h"
#include "rtmp/amf/amf_simple_object.h"
#include "rtmp/amf/amf_string.h"
#include "rtmp/amf/amf_type.h"
