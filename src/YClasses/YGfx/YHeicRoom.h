// The room that the limits on a process leave its picture decodes: an address-space limit (RLIMIT_AS) and the memory
// limit of the group (cgroup) the process is in. A decode sets aside what it will map and touch before FFmpeg or a
// worker thread is asked for anything, and holds it until it ends, so that decodes on other threads plan against what
// is left. What it has mapped of that is in the process's mapped size and is no longer counted as set aside; what it
// has touched is in the group's usage. In a group, what the process sets aside and whether it holds room are kept in
// the group's record (platform::MemoryGroupRecord), which the group's other processes that use this library read
// before they plan, as it reads theirs. Without a limit everything fits and nothing is measured or held.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

class YHeicRoom
{
public:
    YHeicRoom() = delete;

    // What the room is measured from: under an address-space limit, the room it leaves (the limit less what the
    // process maps); in a group with a memory limit, the limit, what the group uses, what the group's other processes
    // have set aside and not touched and how many of them hold room; and, when asked for, the allocator's thread heaps
    // and the threads the process runs.
    struct IMeasure
    {
        bool m_AddressSpace = false;
        unsigned long long m_AddressSpaceRoom = 0;
        bool m_Group = false;
        unsigned long long m_GroupLimit = 0;
        unsigned long long m_GroupUsage = 0;
        unsigned long long m_GroupOthers = 0;
        // Of m_GroupOthers, what their decisions in progress announced; and what they give back once their decodes
        // end and their pictures go (at least m_GroupOthers).
        unsigned long long m_GroupOthersAnnounced = 0;
        unsigned long long m_GroupOthersHeld = 0;
        unsigned m_GroupOthersHolding = 0;
        // Whether those of them that hold or have set aside room are all stopped (they give nothing back while so).
        bool m_GroupOthersStopped = false;
        // Why this process keeps no entry that the group's other processes read (no place of the group's record took
        // it); empty when it does. The group then leaves no room: a decode waits for it as for room they hold.
        std::string m_GroupUnseen;
        // In a group, in a child made by fork while its parent's other threads had decodes in flight: the written
        // pages it still shares (platform::SharedWrittenBytes); ~0 when they cannot be read.
        unsigned long long m_GroupShared = ~0ull;
        unsigned m_Heaps = 0;
        unsigned m_Threads = 0;
    };
    // Replaces the platform's readings (tests give figures of their own); null restores them. Answers the hook it
    // replaces.
    using IMeasureHook = void (*)(IMeasure& measure, bool heaps);
    static IMeasureHook SetMeasureHook(IMeasureHook hook);
    // For tests: called once a decision's bytes are announced in the process's entry of its group's record, before the
    // room is measured for them. Answers the hook it replaces.
    using IAnnouncedHook = void (*)(unsigned long long bytes);
    static IAnnouncedHook SetAnnouncedHook(IAnnouncedHook hook);

    // What a decode may still set aside: the smaller of the rooms the limits leave, each less what the decodes in
    // flight have set aside and not yet mapped (the group: not yet touched, in this process and the group's others)
    // and less the margin the process keeps free (the group: each of its processes that holds room). False without a
    // limit. While the process and others of its group hold room, a decode short of the group's room by no more than
    // the process's own margin may still set aside up to YLimits::MemoryGroupMarginLent of it: the others keep that
    // margin free for this process.
    static bool Left(unsigned long long& left);
    // The same, and what a refusal says is short: "address space", or "memory" when the group's room is the smaller.
    static bool Left(unsigned long long& left, char const*& shortOf);
    // Whether the calling thread holds room (a decode in flight on it, a picture it decoded and holds, a pool it made).
    static bool Holds();
    // In a child made by fork while its parent's other threads had decodes in flight, in a group with a limit: what it
    // counts as room it has set aside, while it is in a request, for the pages it shares with them, which their writes
    // copy (at most what they had set aside, and no more than it still shares, as last measured); 0 elsewhere.
    static unsigned long long SharedWithParent();
    // What a refusal's line adds beside the room: in such a child " - shared with the parent - N" while it counts
    // that; " - N children of the parent wait" (YLimits::ForkedChildrenWaiting) when the calling thread's last decode
    // was refused because as many children of its parent already waited for room; " - " and why when its last measure
    // kept no entry the group's other processes read (they were unseen). Empty when none applies.
    static std::string RefusalNote();

    // What a decode asks threads for.
    struct IThreads
    {
        std::size_t m_Most = 1;
        // Each thread's work (it maps and touches it), m_Held of which the decode already set aside.
        unsigned long long m_PerThread = 0;
        unsigned long long m_Held = 0;
        // What the decode has still to set aside.
        unsigned long long m_Aside = 0;
        // What must still fit beside the threads when one maps a new heap, which stays mapped for good (the decode's
        // picture and its copy once more, so that the next decode of its size fits beside the heaps).
        unsigned long long m_Again = 0;
    };
    // Starts threads for a decode: as many as the room holds, each with its work, its stack and, unless it takes a
    // heap that an ended thread left, a new allocator heap. New heaps are mapped only for a decode alone in the
    // process: beside decodes on other threads a thread is started only on a heap that is there. `start` makes the
    // threads, each with its first allocation, before any other decode measures the room; it is given the count (0
    // when not one fits) and whether a limit applies (without one, the count is m_Most).
    static void StartThreads(IThreads const& ask, std::function<void(std::size_t count, bool limited)> const& start);

    // How long one request (a picture and its thumbnail) may still wait for room, in all: YLimits::RoomWaitSeconds
    // less what its decodes have waited. Shared by the request's decodes, on any thread.
    class IWait
    {
    public:
        IWait();
        explicit IWait(std::chrono::steady_clock::duration allowance);
        IWait(IWait const&) = delete;
        IWait& operator=(IWait const&) = delete;

        std::chrono::steady_clock::duration Left() const;
        void Spend(std::chrono::steady_clock::duration waited);

    private:
        std::atomic<std::chrono::steady_clock::rep> m_Left;
    };

    class IReservation;

    // Room held beyond a decode: the picture it made, or a worker pool's stacks. Decodes waiting for room wait for it
    // to be given back too.
    class IHold
    {
    public:
        IHold() = default;
        ~IHold();
        IHold(IHold&& other) noexcept;
        IHold& operator=(IHold&& other) noexcept;
        IHold(IHold const&) = delete;
        IHold& operator=(IHold const&) = delete;

        void Release();

        // A hold by the calling thread (none without a limit).
        static IHold Take();

    private:
        friend class IReservation;
        std::thread::id m_Owner;
        // The process it was taken in (platform::ForkGeneration): a child made by fork gives back only the holds of
        // its own threads.
        unsigned m_Generation = 0;
        bool m_Active = false;
        // What the decode whose picture it holds had set aside (0 for a pool's stacks).
        unsigned long long m_Bytes = 0;
    };

    // Room set aside for one decode, given back when it ends.
    class IReservation
    {
    public:
        IReservation();
        ~IReservation();
        IReservation(IReservation const&) = delete;
        IReservation& operator=(IReservation const&) = delete;

        // Sets the bytes aside beside what it holds when they are left (anything, holding nothing, without a limit);
        // false, nothing taken, when not.
        bool Take(unsigned long long bytes);
        // A decode's first reservation: when the bytes are not left while decodes on other threads hold room (in
        // flight, or their pictures held), or, when the group's room is short, while the group's other processes hold
        // or have set aside room (unless they are all stopped, frozen included) or were not seen (no place of the
        // group's record took this process's entry) and the bytes would fit once they gave back what they hold, waits
        // for them to give it back, at most what its request may still wait (a request of its own when null); false,
        // nothing taken, when they still do not fit. In a group, before it waits or is refused, the process gives back
        // the decoders it keeps between decodes and its free heap pages. A thread
        // with a decode in flight never waits; one that holds only pictures or pools waits unless the process's other
        // holds are all of threads that wait so too and no other process of the group gives room back. A child made by
        // fork waits in a place its parent keeps for its children, whatever its parent decodes; one forked while others
        // of them waited is refused at once (RefusalNote) when YLimits::ForkedChildrenWaiting of them wait. In a group,
        // the first reservation of a thread that holds no room leaves its process's children that began to wait before
        // it the room they wait for, and waits for them.
        bool Enter(unsigned long long bytes, IWait* wait = nullptr);
        // Of what it set aside, bytes now mapped (in the process's mapped size) or touched (in the group's usage):
        // they no longer count as set aside.
        void Mapped(unsigned long long bytes);
        void Touched(unsigned long long bytes);
        // Ends the reservation; the picture it decoded stays held by whoever keeps the hold.
        IHold Keep();
        unsigned long long Bytes() const { return m_Bytes; }

    private:
        struct IWaiting;
        // Enter, but for the child's place among its parent's waiters, which it keeps, and the request's count.
        bool Wait(unsigned long long bytes, IWait* wait);
        // Measures the room and sets the bytes aside when they are left; with `waiting`, says whether to wait once
        // they are not.
        bool TakeMeasured(unsigned long long bytes, IWaiting* waiting);
        void Add(unsigned long long bytes, bool lent);

        std::thread::id m_Owner;
        unsigned long long m_Bytes = 0;
        unsigned long long m_Mapped = 0;
        unsigned long long m_Touched = 0;
        // Of m_Bytes, what the process's own margin lent.
        unsigned long long m_Lent = 0;
        // Its number among the reservations in flight, which children made by fork read; 0 while it holds nothing.
        unsigned long long m_Flight = 0;
    };
};
