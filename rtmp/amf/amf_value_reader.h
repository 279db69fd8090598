// Chooses the value class for a marker read from the wire. Each reader
// accepts its own set of markers:
//   member  (object and ECMA-array members): AMF0 values and typed objects
//   command (command parameters): AMF0 values and AMF3 byte arrays
//   data    (data-message parameters): AMF0 values only
// Null and undefined make no value anywhere; object end, strict array,
// unsupported, recordset and XML are refused everywhere.
#pragma once

#include <vector>

#include "rtmp/amf/amf_type.h"

typedef std::vector<CAmfType*> AmfValueList;

enum AmfReader
{
    AMF_READER_MEMBER,
    AMF_READER_COMMAND,
    AMF_READER_DATA,
};

class CAmfValueReader
{
public:
    // Reads the value behind a marker the reader met. FALSE, after the
    // warning "don't support type=", when the reader does not take the
    // marker. Otherwise TRUE with rv the value's result: value is the decoded
    // value (the caller owns it), or null for null and undefined and when
    // decoding failed. Strings and objects read this way write their marker
    // again when encoded, so a decoded value encodes to the bytes it came from.
    static BOOL Read(CFlashStream& stream, UI8 marker, AmfReader reader, CAmfType*& value, int& rv);

    // The parameter loop of commands and data messages: reads marker and
    // value until the stream ends, appending each value that decodes. A value
    // that fails is dropped and the loop goes on behind it; a refused marker
    // ends the loop with 10004. Returns the last result, starting from rv.
    static int DecodeList(CFlashStream& stream, AmfReader reader, AmfValueList& values, int rv);

private:
    // A new empty value for the marker, or null for null and undefined.
    static BOOL Create(UI8 marker, AmfReader reader, CAmfType*& value);
};
