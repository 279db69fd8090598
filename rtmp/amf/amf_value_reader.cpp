/*
 * Turns a marker and the bytes behind it into a value object. Create picks the class, Read fills
 * it and switches its marker on for later encoding, and DecodeList repeats this until the stream
 * ends. Refusal and failure are kept apart: a refused marker gives FALSE, as nothing here can skip
 * its body, while a failed decode gives TRUE with the error in rv.
 */
#include "rtmp/amf/amf_value_reader.h"

#include "base/log_wrapper.h"
#include "media/flash_stream.h"
#include "rtmp/amf/amf3_byte_array.h"
#include "rtmp/amf/amf_boolean.h"
#include "rtmp/amf/amf_date.h"
#include "rtmp/amf/amf_ecma_array.h"
#include "rtmp/amf/amf_number.h"
#include "rtmp/amf/amf_reference.h"
#include "rtmp/amf/amf_simple_object.h"
#include "rtmp/amf/amf_string.h"

BOOL CAmfValueReader::Create(UI8 marker, AmfReader reader, CAmfType*& value)
{
    value = nullptr;
    switch (marker) {
    case AMF_NUMBER:
        value = new CAmfNumber();
        return TRUE;
    case AMF_BOOLEAN:
        value = new CAmfBoolean();
        return TRUE;
    case AMF_STRING:
        value = new CAmfString(0);
        return TRUE;
    case AMF_OBJECT:
        value = new CAmfSimpleObject(0, AMF_OBJECT);
        return TRUE;
    case AMF_MOVIE_CLIP:
        value = new CAmfMovieClip();
        return TRUE;
    case AMF_NULL:
    case AMF_UNDEFINED:
        // TRUE with a null value means the marker is accepted and has no body to read.
        return TRUE;
    case AMF_REFERENCE:
        value = new CAmfReference();
        return TRUE;
    case AMF_ECMA_ARRAY:
        value = new CAmfECMAArray(0);
        return TRUE;
    case AMF_DATE:
        value = new CAmfDate();
        return TRUE;
    case AMF_LONG_STRING:
        value = new CAmfString(1);
        return TRUE;
    case AMF_CLASS_OBJECT:
        // The command and data readers leave the switch here and end in the refusal below.
        if (reader == AMF_READER_MEMBER) {
            value = new CAmfSimpleObject(0, AMF_CLASS_OBJECT);
            return TRUE;
        }
        break;
    case AMF_SWITCH_TO_AMF3:
        if (reader == AMF_READER_COMMAND) {
            value = new CAmf3ByteArray();
            return TRUE;
        }
        break;
    default:
        break;
    }
    RV_LOG_WARN("don't support type=" << static_cast<unsigned int>(marker));
    return FALSE;
}

BOOL CAmfValueReader::Read(CFlashStream& stream, UI8 marker, AmfReader reader, CAmfType*& value, int& rv)
{
    if (!Create(marker, reader, value)) {
        return FALSE;
    }
    // rv is not touched on this path, so the caller keeps the result it had from reading the
    // marker.
    if (!value) {
        return TRUE;
    }
    rv = value->Decode(stream);
    // A partly read value is freed here, so the caller gets either a decoded value or null.
    if (RV_FAILED(rv)) {
        delete value;
        value = nullptr;
        return TRUE;
    }
    // The marker was read here, yet it is part of the value when written.
    if (marker == AMF_STRING || marker == AMF_LONG_STRING || marker == AMF_MOVIE_CLIP) {
        // The movie clip derives from the string class, so one cast serves all three markers.
        static_cast<CAmfString*>(value)->SetIncludeType(1);
    } else if (marker == AMF_OBJECT || marker == AMF_CLASS_OBJECT) {
        static_cast<CAmfSimpleObject*>(value)->SetIncludeType(1);
    }
    return TRUE;
}

int CAmfValueReader::DecodeList(CFlashStream& stream, AmfReader reader, AmfValueList& values, int rv)
{
    // The rv passed in is returned unchanged only when the stream is already at its end.
    while (!stream.Eof(TRUE)) {
        UI8 marker = 0;
        rv = stream.GetUI8(marker);
        CAmfType* value = nullptr;
        if (!Read(stream, marker, reader, value, rv)) {
            return RV_ERROR_NOT_IMPLEMENTED;
        }
        // Null and undefined leave no gap in the list: a number, a null and a string give two
        // entries, the string at index 1.
        if (value) {
            values.push_back(value);
        }
    }
    return rv;
}
