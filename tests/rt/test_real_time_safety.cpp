// RealTimeSafety: no heap call from processBlock, counted by an interposed allocator.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Proves that processBlock never touches the heap. This program interposes the
// C allocator (which the C++ allocator is built on) and counts every call made
// by the thread that has armed the counter.
#include "SessionRegistry.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#if !defined(__GLIBC__)
    #error "The allocation hook relies on glibc's __libc_* entry points"
#endif

extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
thread_local bool armed = false;
std::atomic<long> allocations{ 0 };
std::atomic<long> deallocations{ 0 };

inline void countAllocation() noexcept
{
    if (armed)
        allocations.fetch_add (1);
}

// Counts heap calls made on this thread while in scope.
struct AllocationCounter
{
    AllocationCounter() noexcept
    {
        allocations = 0;
        deallocations = 0;
        armed = true;
    }
    ~AllocationCounter() noexcept { armed = false; }
    long allocs() const noexcept { return allocations.load(); }
    long frees() const noexcept { return deallocations.load(); }
};
} // namespace

extern "C"
{
    void* malloc (std::size_t n)
    {
        countAllocation();
        return __libc_malloc (n);
    }

    void* calloc (std::size_t n, std::size_t size)
    {
        countAllocation();
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, std::size_t n)
    {
        countAllocation();
        return __libc_realloc (p, n);
    }

    void* memalign (std::size_t alignment, std::size_t n)
    {
        countAllocation();
        return __libc_memalign (alignment, n);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t n)
    {
        countAllocation();
        return __libc_memalign (alignment, n);
    }

    int posix_memalign (void** out, std::size_t alignment, std::size_t n)
    {
        countAllocation();
        void* p = __libc_memalign (alignment, n);
        if (p == nullptr)
            return 12; // ENOMEM
        *out = p;
        return 0;
    }

    void free (void* p)
    {
        if (armed && p != nullptr)
            deallocations.fetch_add (1);
        __libc_free (p);
    }
}

// Without this the main test could pass with a hook that never fires.
TEST (RealTimeSafety, HookSeesAllocationsOnTheArmedThread)
{
    long seen = 0;
    {
        AllocationCounter counter;
        auto v = std::make_unique<std::vector<int>> (1000);
        (*v)[10] = 1;
        seen = counter.allocs();
    }
    EXPECT_GE (seen, 1);
}

TEST (RealTimeSafety, ProcessBlockNeverAllocatesOrFrees)
{
    struct Case
    {
        int channels;
        int samples;
    };
    const Case cases[] = { { 1, 1 },   { 1, 64 },  { 1, 4096 }, { 2, 0 },   { 2, 1 },  { 2, 15 },
                           { 2, 512 }, { 2, 480 }, { 2, 8192 }, { 4, 256 }, { 6, 33 }, { 0, 128 } };

    LumnAudioProcessor processor;
    processor.prepareToPlay (48000.0, 8192);
    juce::MidiBuffer midi;
    juce::Random rng (1234);
    zeph::test::HostPlayHead head;
    processor.setPlayHead (&head);

    // Every state the audio path can be in: measuring, a pending reset, frozen,
    // both modes, unity, boost and cut, a host transport playing, stopped or
    // not described, on noise and on silence.
    const float gains[] = { 0.0f, -24.0f, 12.5f };
    int step = 0;

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> buffer (c.channels, c.samples);
        for (int round = 0; round < 6; ++round, ++step)
        {
            zeph::test::fillNoise (buffer, rng);
            if (round % 3 == 1)
                buffer.clear();
            head.says = static_cast<zeph::test::HostPlayHead::Says> (step % 3);
            zeph::test::setPlain (processor, ParamIDs::gainDb, gains[step % 3]);
            zeph::test::setPlain (processor, ParamIDs::mode, static_cast<float> (step % 2));
            if (step % 5 == 0)
                processor.gainStager.requestReset();
            if (step % 7 == 3)
                processor.gainStager.markCommitted();

            AllocationCounter counter;
            processor.processBlock (buffer, midi);
            const long allocs = counter.allocs();
            const long frees = counter.frees();

            EXPECT_EQ (allocs, 0) << c.channels << " channels x " << c.samples << " samples";
            EXPECT_EQ (frees, 0) << c.channels << " channels x " << c.samples << " samples";
        }
    }

    // A cleared (known silent) buffer takes the skip path.
    juce::AudioBuffer<float> silent (2, 512);
    silent.clear();
    AllocationCounter counter;
    processor.processBlock (silent, midi);
    EXPECT_EQ (counter.allocs(), 0);
}

// The audio thread never waits for the session: while the message thread
// holds the session registry's mutex (in the middle of a refresh's read of
// the instances), instances keep processing blocks, without a heap call.
// processBlock taking that mutex, or anything the session holds, would stop
// the blocks here until the bound passes.
TEST (RealTimeSafety, ProcessBlockNeverWaitsForTheSession)
{
    constexpr int kPlaying = 4;
    constexpr long kBlocks = 200;
    std::vector<std::unique_ptr<LumnAudioProcessor>> playing;
    for (int i = 0; i < kPlaying; ++i)
    {
        playing.push_back (std::make_unique<LumnAudioProcessor>());
        playing.back()->prepareToPlay (48000.0, 512);
    }

    allocations = 0;
    deallocations = 0;
    std::atomic<bool> locked{ false }, stop{ false };
    std::atomic<long> blocks{ 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            juce::Random rng (77);
            zeph::test::fillNoise (buffer, rng, 0.25f);
            while (!locked.load())
                std::this_thread::yield();
            // Armed for the whole run: every heap call this thread makes counts.
            armed = true;
            while (!stop.load())
            {
                for (auto& p : playing)
                    p->processBlock (buffer, midi);
                blocks.fetch_add (1);
            }
            armed = false;
        });

    bool played = false;
    zeph::session::Registry::ofThisModule().read (
        [&] (const zeph::session::Registry::Reading&)
        {
            if (locked.exchange (true))
                return;
            const auto deadline = juce::Time::getMillisecondCounter() + 60000;
            while (blocks.load() < kBlocks && juce::Time::getMillisecondCounter() < deadline)
                std::this_thread::yield();
            played = blocks.load() >= kBlocks;
        });
    stop = true;
    audio.join();

    EXPECT_TRUE (played) << "the audio thread played " << blocks.load() << " rounds of blocks in a minute while the "
                         << "session's registry was held";
    EXPECT_EQ (allocations.load(), 0) << "over " << blocks.load() << " rounds of " << kPlaying << " blocks";
    EXPECT_EQ (deallocations.load(), 0);
}
