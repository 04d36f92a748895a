// The room that an address-space limit (RLIMIT_AS) and the memory limit of the process's group (cgroup) leave its
// picture decodes. A decode sets aside what it will map and touch before FFmpeg or a worker thread is asked for
// anything, and holds it until it ends, so that decodes on other threads plan against what is left. Without a limit
// everything fits and nothing is held.
#pragma once

class YHeicRoom
{
public:
    YHeicRoom() = delete;

    // What a decode may still set aside: the smaller of the rooms the limits leave, each less what the decodes in
    // flight hold and the margin the process keeps free. False without a limit.
    static bool Left(unsigned long long& left);

    // Address space set aside for one decode, given back when it ends.
    class IReservation
    {
    public:
        IReservation() = default;
        ~IReservation();
        IReservation(IReservation const&) = delete;
        IReservation& operator=(IReservation const&) = delete;

        // Sets the bytes aside beside what it holds when they are left (anything, holding nothing, without a limit);
        // false, nothing taken, when not.
        bool Take(unsigned long long bytes);
        unsigned long long Bytes() const { return m_Bytes; }

    private:
        unsigned long long m_Bytes = 0;
    };
};
