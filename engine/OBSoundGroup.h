#pragma once

// What a sound reads of the group that owns it.
class OBSoundGroup
{
public:
    virtual ~OBSoundGroup() = default;

    // The group's position among the instrument's groups.
    virtual int getGroupIndex() const = 0;

    // `groupTuning`, semitones.
    virtual float getGroupTuning() const = 0;

    // The group's tag indices.
    virtual const int* getGroupTags() const = 0;
    virtual int getGroupTagCount() const = 0;
};
