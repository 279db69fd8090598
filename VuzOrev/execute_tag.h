// One control tag of a timeline frame, run against the timeline instance
// that plays the frame. Made once by the loaders and kept in the engine
// context's set until free_all_resource().
#pragma once

class movie;

class execute_tag
{
public:
    execute_tag() = default;
    virtual ~execute_tag() = default;

    execute_tag(const execute_tag&) = delete;
    execute_tag& operator=(const execute_tag&) = delete;

    virtual void execute(movie* m) { (void)m; }
    // The same tag replayed to rebuild a frame's state during a seek.
    virtual void execute_state(movie* m) { (void)m; }
    virtual bool is_remove_tag() const { return false; }
    virtual const char* get_tag_name() = 0;
};
