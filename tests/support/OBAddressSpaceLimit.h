#pragma once

#include <JuceHeader.h>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace obtest
{
    // While it lives, the process can map only a little more address space
    // than it has mapped already (as a 32-bit host with its room used up, or
    // a process under a memory limit): a large allocation or map fails, small
    // ones still succeed. Not under the sanitizers, which reserve more
    // address space than any such limit leaves.
    class ScopedAddressSpaceLimit
    {
    public:
        explicit ScopedAddressSpaceLimit (juce::int64 headroomBytes)
        {
            if (underSanitizer() || getrlimit (RLIMIT_AS, &old) != 0)
                return;
            const auto inUse = addressSpaceInUse();
            if (inUse <= 0)
                return;
            struct rlimit low = old;
            low.rlim_cur = (rlim_t) (inUse + headroomBytes);
            if (old.rlim_cur != RLIM_INFINITY && old.rlim_cur < low.rlim_cur)
                return;
            ok = setrlimit (RLIMIT_AS, &low) == 0;
        }

        ~ScopedAddressSpaceLimit() { lift(); }

        // Ends the limit early (before the checks of a test, which allocate).
        void lift()
        {
            if (ok)
                setrlimit (RLIMIT_AS, &old);
            ok = false;
        }

        bool isSet() const { return ok; }

        static bool underSanitizer()
        {
           #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
            return true;
           #elif defined (__has_feature)
            #if __has_feature (address_sanitizer) || __has_feature (memory_sanitizer) || __has_feature (thread_sanitizer)
            return true;
            #endif
           #endif
            return false;
        }

        // This process's mapped address space in bytes (0 when unknown).
        static juce::int64 addressSpaceInUse()
        {
            for (auto line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
                if (line.startsWith ("VmSize:"))
                    return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;
            return 0;
        }

    private:
        struct rlimit old {};
        bool ok = false;

        ScopedAddressSpaceLimit (const ScopedAddressSpaceLimit&) = delete;
        ScopedAddressSpaceLimit& operator= (const ScopedAddressSpaceLimit&) = delete;
    };

    // A WAV header for the given frames of integer PCM (or 32-bit float)
    // with the data a hole in the file: it uses no disk and reads as zeros.
    // False when the file cannot be made.
    inline bool writeSparseWav (const juce::File& f, int channels, int bits, bool isFloat, juce::int64 frames, double rate)
    {
        const int frameBytes = channels * bits / 8;
        const auto dataBytes = frames * frameBytes;
        juce::MemoryOutputStream h;
        h.write ("RIFF", 4);  h.writeInt ((int) (juce::uint32) (36 + dataBytes));  h.write ("WAVE", 4);
        h.write ("fmt ", 4);  h.writeInt (16);  h.writeShort (isFloat ? 3 : 1);  h.writeShort ((short) channels);
        h.writeInt ((int) rate);  h.writeInt ((int) rate * frameBytes);  h.writeShort ((short) frameBytes);  h.writeShort ((short) bits);
        h.write ("data", 4);  h.writeInt ((int) (juce::uint32) dataBytes);
        if (! f.replaceWithData (h.getData(), h.getDataSize()))
            return false;

        std::unique_ptr<std::FILE, int (*) (std::FILE*)> out (std::fopen (f.getFullPathName().toRawUTF8(), "r+b"), &std::fclose);
        return out != nullptr && ::ftruncate (::fileno (out.get()), (off_t) ((juce::int64) h.getDataSize() + dataBytes)) == 0;
    }

    // A sparse stereo 32-bit float WAV (as above) whose last frame holds the
    // two values given. False when the file cannot be made (a build that
    // cannot address the file's end).
    inline bool writeSparseFloatWav (const juce::File& f, juce::int64 frames, double rate, float lastLeft, float lastRight)
    {
        if (! writeSparseWav (f, 2, 32, true, frames, rate))
            return false;

        std::unique_ptr<std::FILE, int (*) (std::FILE*)> out (std::fopen (f.getFullPathName().toRawUTF8(), "r+b"), &std::fclose);
        const float last[2] = { lastLeft, lastRight };
        return out != nullptr
            && ::fseeko (out.get(), (off_t) (44 + frames * 8 - (juce::int64) sizeof (last)), SEEK_SET) == 0
            && std::fwrite (last, sizeof (last), 1, out.get()) == 1;
    }
}
