// The registry from SWF tag codes to the loaders that read them, and the
// loaders of the timeline, shape, font and text tags (the bitmap tags have
// theirs in bitmap_tag_loader.h). A loader reads one tag body from the stream,
// enters what it makes into the current engine context and hands it to the
// definition being read. The registry is filled once and shared by every
// context; it is safe to use from any thread.
#pragma once

class movie_definition_sub;
class swf_stream;

typedef void (*loader_function)(swf_stream* in, int tag_type, movie_definition_sub* m);

// Replaces any loader registered for the type.
void register_tag_loader(int type, loader_function loader);
// Registers the engine's loaders on the first call.
void ensure_loaders_registered();
// The loader for the type, or null (the readers skip such tags).
loader_function get_loader_by_tag_type(int type);

// Whether `in` has opened as many tags as a page may have, those inside
// sprites included; the readers then refuse the page for this reason.
bool tag_limit_reached(swf_stream* in);
extern const char k_too_many_tags[];

// End (0): nothing to read.
void end_loader(swf_stream* in, int tag_type, movie_definition_sub* m);
// Accepted tags whose body is skipped (24).
void null_loader(swf_stream* in, int tag_type, movie_definition_sub* m);
// DefineShape (2), DefineShape2 (22) and DefineShape3 (32).
void define_shape_loader(swf_stream* in, int tag_type, movie_definition_sub* m);
// DefineFont (10), DefineFont2 (48) and DefineFont3 (75).
void define_font_loader(swf_stream* in, int tag_type, movie_definition_sub* m);
// DefineFontInfo (13): names and codes for an earlier font.
void define_font_info_loader(swf_stream* in, int tag_type, movie_definition_sub* m);
// DefineText (11) and DefineText2 (33).
void define_text_loader(swf_stream* in, int tag_type, movie_definition_sub* m);
// PlaceObject (4) and PlaceObject2 (26).
void place_object_2_loader(swf_stream* in, int tag_type, movie_definition_sub* m);
// SetBackgroundColor (9).
void set_background_color_loader(swf_stream* in, int tag_type, movie_definition_sub* m);
// RemoveObject2 (28).
void remove_object_2_loader(swf_stream* in, int tag_type, movie_definition_sub* m);
// DefineSprite (39); a sprite inside a sprite is skipped.
void sprite_loader(swf_stream* in, int tag_type, movie_definition_sub* m);
