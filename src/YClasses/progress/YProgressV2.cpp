/*
 * Tracks progress as a chain of nested steps, the last one being the innermost. A change to a step
 * passes through SetInt, which stores the counts, feeds the time estimator, runs the step's
 * callback and tells the chain; the chain then works out one overall percentage and notifies its
 * observers. Cancelling a step can pass to the chain, and steps ask the chain in turn. Locks are
 * taken in the order list lock, step lock, chain lock, and a thread may take one it already holds,
 * so they must allow re-entry. Steps and chain are reference counted and refer to each other.
 */
#include "progress/YProgressV2.h"

#include "YDPatterns/YObsMessage.h"
#include "YTime/YDateTime2.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

using YThreadTools::ITAutoLock;

// ---------------------------------------------------------------------------------------------------------------
// YProgressV2

YProgressV2::YProgressV2(YProgressChainV2* parent, bool notifyParent)
    : m_Parent(parent), m_NotifyParent(parent != nullptr && notifyParent)
{
    // The step holds a reference on its chain, so m_Parent stays valid until the destructor gives
    // it back.
    if (m_Parent != nullptr)
        m_Parent->AddRef();
}

YProgressV2::~YProgressV2()
{
    // Passes false because this object is already being destroyed and must not be released again.
    // The chain's own reference is dropped last, since Remove still needs the chain.
    if (m_Parent != nullptr)
        m_Parent->Remove(this, false);
    m_OnProgress.clear();
    if (m_Parent != nullptr)
        m_Parent->Release();
}

unsigned long long YProgressV2::GetCurrent()
{
    ITAutoLock lock(&m_Lock);
    return m_Current;
}

unsigned long long YProgressV2::GetTotal()
{
    ITAutoLock lock(&m_Lock);
    return m_Total;
}

bool YProgressV2::Get(unsigned long long& current, unsigned long long& total)
{
    ITAutoLock lock(&m_Lock);
    current = m_Current;
    total = m_Total;
    // Reports the step's own flag alone; IsCanceled also asks the chain and respects m_Cancelable.
    return !m_Canceled;
}

bool YProgressV2::Set(unsigned long long current, unsigned long long total, bool throttle)
{
    return SetInt(current, total, throttle, false);
}

bool YProgressV2::SetCurrent(unsigned long long value, bool throttle)
{
    // The lock is taken before m_Total is read and handed over to SetInt, which releases it.
    // Reading and storing thus form one step, and two threads adding at once do not lose an
    // amount.
    m_Lock.Lock();
    return SetInt(value, m_Total, throttle, true);
}

bool YProgressV2::AddCurrent(unsigned long long value, bool throttle)
{
    m_Lock.Lock();
    return SetInt(m_Current + value, m_Total, throttle, true);
}

bool YProgressV2::SubCurrent(unsigned long long value, bool throttle)
{
    m_Lock.Lock();
    // Stops at 0, as an unsigned subtraction would wrap to a huge count.
    return SetInt(m_Current < value ? 0 : m_Current - value, m_Total, throttle, true);
}

bool YProgressV2::SetTotal(unsigned long long value, bool throttle)
{
    m_Lock.Lock();
    return SetInt(m_Current, value, throttle, true);
}

bool YProgressV2::AddTotal(long long value, bool throttle)
{
    m_Lock.Lock();
    // A negative value subtracts through unsigned wrap-around: 100 with -30 gives 70.
    return SetInt(m_Current, m_Total + static_cast<unsigned long long>(value), throttle, true);
}

// With lockHeld the guard adopts a lock the caller has already taken. The result tells the caller
// whether to go on; a call held back by the throttle answers true without looking at the cancel
// state, so a cancellation shows at the next call that is let through.
bool YProgressV2::SetInt(unsigned long long current, unsigned long long total, bool throttle, bool lockHeld)
{
    ITAutoLock lock(&m_Lock, lockHeld ? ITAutoLock::IE_AlreadyLocked : ITAutoLock::IE_LockNow);
    bool notify = true;
    // An unchanged total is reported at most once per refresh interval; a new total at once.
    if (throttle && total == m_Total)
        notify = m_RefreshTimer.RestartIfElapsed(m_MaxRefreshRate);
    // Nothing changed, so there is no sample, callback or notification, and only the cancel state
    // is answered.
    if (current == m_Current && total == m_Total)
    {
        lock.Unlock();
        return notify ? !IsCanceled() : true;
    }
    m_Total = total;
    // The stored count never exceeds the total: 120 of 100 is kept as 100.
    m_Current = std::min(current, total);
    m_Estimator.AccumulateSamples(m_Current, m_Total);
    // Copied under the lock, so a concurrent SetOnProgressCallback cannot change the pair of
    // function and data while it is in use.
    IOnProgress const callback = m_OnProgress;
    void* const data = m_OnProgressData;
    bool const notifyParent = m_NotifyParent && m_Parent != nullptr;
    // The callback and the chain run without the step's lock, so they may call back into the step.
    lock.Unlock();
    if (!notify)
        return true;
    // A callback that returns false cancels the step and, through it, the chain.
    if (callback && !callback(total, current, data))
        Cancel(true);
    if (notifyParent)
        m_Parent->Updated(this);
    return !IsCanceled();
}

// A fraction set by SetPercent takes precedence over the counts. Without one, 25 of 200 gives
// 0.125, or 12.5 as a percentage; a total of 0 gives 0.
float YProgressV2::GetPercent(bool asPercent)
{
    ITAutoLock lock(&m_Lock);
    float value = 0;
    if (m_Percent != 0) // NaN counts as set
        value = m_Percent;
    else if (m_Total != 0)
        value = static_cast<float>(m_Current) / static_cast<float>(m_Total);
    return asPercent ? value * 100.0f : value;
}

float YProgressV2::GetNextPercent(bool asPercent)
{
    ITAutoLock lock(&m_Lock);
    return asPercent ? m_NextPercent * 100.0f : m_NextPercent;
}

// The value is stored as a fraction, so 30 given as a percentage becomes 0.3. Setting 0 makes
// GetPercent use the counts again.
void YProgressV2::SetPercent(float value, bool asPercent)
{
    ITAutoLock lock(&m_Lock);
    if (asPercent)
        value /= 100.0f;
    m_Percent = std::fmod(value, 1.0f);
}

// The next percent is the share of this step that the step nested below it fills. With accumulate
// the previous share counts as done: 0.2 done and a share of 0.3 give 0.5 before the new share is
// stored.
void YProgressV2::SetNextPercent(float value, bool asPercent, bool accumulate)
{
    ITAutoLock lock(&m_Lock);
    if (accumulate)
        m_Percent += m_NextPercent;
    if (asPercent)
        value /= 100.0f;
    // Exactly 1 is kept and means the whole span; only larger values are reduced to their
    // fraction.
    if (value > 1.0f)
        value = std::fmod(value, 1.0f);
    m_NextPercent = value;
}

void YProgressV2::SetLabel(std::string const& label)
{
    // Texts have a lock of their own, so changing a label does not wait for a thread that holds
    // the counts.
    ITAutoLock lock(&m_TextLock);
    m_Label = label;
}

std::string YProgressV2::GetLabel()
{
    ITAutoLock lock(&m_TextLock);
    return m_Label;
}

void YProgressV2::SetCustomText(std::wstring const& text)
{
    ITAutoLock lock(&m_TextLock);
    m_CustomText = text;
}

std::wstring YProgressV2::GetCustomText()
{
    ITAutoLock lock(&m_TextLock);
    return m_CustomText;
}

void YProgressV2::Cancel(bool propagate)
{
    {
        ITAutoLock lock(&m_Lock);
        if (m_Canceled)
            return;
        m_Canceled = true;
    }
    // Called after the step's lock is released.
    if (propagate && m_Parent != nullptr)
        m_Parent->Cancel();
}

bool YProgressV2::IsCanceled()
{
    ITAutoLock lock(&m_Lock);
    // A step that is not cancelable answers false even when its chain is canceled.
    if (!m_Cancelable)
        return false;
    // Asks the chain while holding the step's lock. Code that holds the chain's m_Lock must
    // therefore not wait for a step's lock.
    if (m_Parent != nullptr && m_Parent->IsCanceled())
        return true;
    return m_Canceled;
}

bool YProgressV2::IsCanceled(YTimer& timer, std::int64_t ms)
{
    // Lets a tight loop poll cheaply: until the interval has passed the answer is false, whatever
    // the flag says.
    return timer.RestartIfElapsed(ms) ? IsCanceled() : false;
}

void YProgressV2::SetCancelable(bool cancelable)
{
    ITAutoLock lock(&m_Lock);
    m_Cancelable = cancelable;
}

bool YProgressV2::IsCancelable()
{
    ITAutoLock lock(&m_Lock);
    return m_Cancelable;
}

void YProgressV2::ResetCancel()
{
    ITAutoLock lock(&m_Lock);
    // Clears the step's flag only; a canceled chain still makes IsCanceled true.
    m_Canceled = false;
}

unsigned long long YProgressV2::GetEstimatedSecLeft()
{
    ITAutoLock lock(&m_Lock);
    return m_Estimator.GetEstimatedSecLeft(m_Current, m_Total);
}

float YProgressV2::GetSpeed()
{
    ITAutoLock lock(&m_Lock);
    return m_Estimator.GetSpeed();
}

unsigned long long YProgressV2::GetTimeEstimationSamplesWindow()
{
    ITAutoLock lock(&m_Lock);
    return m_Estimator.m_SamplesWindow;
}

void YProgressV2::SetTimeEstimationSamplesWindow(unsigned long long ms)
{
    ITAutoLock lock(&m_Lock);
    m_Estimator.m_SamplesWindow = ms;
}

std::int64_t YProgressV2::GetEventMaxRefreshRate()
{
    ITAutoLock lock(&m_Lock);
    return m_MaxRefreshRate;
}

void YProgressV2::SetEventMaxRefreshRate(std::int64_t ms)
{
    ITAutoLock lock(&m_Lock);
    m_MaxRefreshRate = ms;
}

void YProgressV2::SetOnProgressCallback(IOnProgress const& callback, void* data)
{
    ITAutoLock lock(&m_Lock);
    m_OnProgress = callback;
    m_OnProgressData = data;
}

YProgressV2::IOnProgress YProgressV2::GetOnProgressCallback()
{
    // Lets another operation report into this step. The function holds a bare pointer to the step,
    // which must outlive it.
    return [this](unsigned long long const& total, unsigned long long const& current, void* data) {
        return OnProgressIntFnct(total, current, data);
    };
}

bool YProgressV2::OnProgressIntFnct(unsigned long long const& total, unsigned long long const& current, void*)
{
    // The callback order is total first, while SetInt takes current first.
    return SetInt(current, total, false, false);
}

void YProgressV2::SetClock(YClockTimer::IClock clock)
{
    ITAutoLock lock(&m_Lock);
    m_Estimator.SetClock(clock);
    m_RefreshTimer.SetClock(clock);
}

// ---------------------------------------------------------------------------------------------------------------
// YProgressChainV2

YProgressChainV2::YProgressChainV2(YSubjectV2* server) : m_Server(server) {}

YProgressChainV2::~YProgressChainV2()
{
    // The list is emptied before the releases, because a step destroyed by its release calls
    // Remove, which must find nothing left to erase.
    std::vector<YProgressV2*> steps;
    {
        ITAutoLock lock(&m_ListLock);
        steps.swap(m_Steps);
    }
    for (YProgressV2* step : steps)
        step->Release();
}

YProgressV2* YProgressChainV2::PushBack()
{
    ITAutoLock lock(&m_ListLock);
    auto* step = new YProgressV2(this, true);
    step->SetClock(m_Clock);
    // This reference belongs to the entry in the list; Pop, Clear and the chain's destructor give
    // it back.
    step->AddRef();
    m_Steps.push_back(step);
    return step;
}

void YProgressChainV2::Pop()
{
    ITAutoLock lock(&m_ListLock);
    if (m_Steps.empty())
        return;
    YProgressV2* const step = m_Steps.back();
    m_Steps.pop_back();
    // The release may destroy the step, whose destructor calls Remove and takes the list lock
    // again in the same thread. The entry is already gone by then.
    step->Release();
}

void YProgressChainV2::Remove(YProgressV2* step, bool release)
{
    ITAutoLock lock(&m_ListLock);
    // Searched from the end, where the most recently pushed steps are.
    for (auto it = m_Steps.rbegin(); it != m_Steps.rend(); ++it)
    {
        if (*it != step)
            continue;
        // A reverse iterator's base() points one element further on, hence the step forward first.
        // For the last element, base() is end() and next(it).base() is the element itself.
        m_Steps.erase(std::next(it).base());
        if (release)
            step->Release();
        return;
    }
}

void YProgressChainV2::Clear()
{
    std::vector<YProgressV2*> steps;
    {
        ITAutoLock lock(&m_ListLock);
        steps.swap(m_Steps);
        for (YProgressV2* step : steps)
            step->Release();
    }
    ITAutoLock lock(&m_Lock);
    m_Canceled = false;
}

YProgressV2* YProgressChainV2::Back()
{
    // The pointer comes without an added reference, so it is only good while something else holds
    // the step.
    ITAutoLock lock(&m_ListLock);
    return m_Steps.empty() ? nullptr : m_Steps.back();
}

unsigned long long YProgressChainV2::GetCount()
{
    ITAutoLock lock(&m_ListLock);
    return m_Steps.size();
}

YProgressV2* YProgressChainV2::Get(unsigned long long index)
{
    ITAutoLock lock(&m_ListLock);
    return index < m_Steps.size() ? m_Steps[index] : nullptr;
}

bool YProgressChainV2::Get(unsigned long long& current, unsigned long long& total)
{
    YProgressV2* const step = Back();
    // With no steps the answer is true and both outputs stay as they were.
    return step == nullptr ? true : step->Get(current, total);
}

bool YProgressChainV2::Set(unsigned long long current, unsigned long long total)
{
    YProgressV2* const step = Back();
    return step == nullptr ? !IsCanceled() : step->SetInt(current, total, false, false);
}

void YProgressChainV2::Updated(YProgressV2* step)
{
    // Ignores a step that belongs to another chain.
    if (step == nullptr || step->GetParent() != this)
        return;
    // Worked out before m_Lock is taken, because it needs the list lock and the step locks. Taking
    // these inside m_Lock would reverse the order used by a step's IsCanceled and could deadlock.
    float const percent = GetGlobalPercent(true);
    YSubjectV2* server = nullptr;
    {
        ITAutoLock lock(&m_Lock);
        m_Estimator.AccumulateSamples(percent, 100.0f);
        server = m_Server;
    }
    // Observers run after the chain's lock is released: a synchronous observer that reads the step
    // would otherwise wait on a reporting thread that waits on this lock.
    if (server != nullptr)
        server->Notify(GetUMsgID(),
                       new YObsMessageDataT<YAutoRelease<YProgressV2>>(YAutoRelease<YProgressV2>(step, true)));
}

// Folds the steps from the innermost outwards, each outer step adding the result so far as part of
// its own span. Steps without a total are passed over.
float YProgressChainV2::GetGlobalPercent(bool asPercent)
{
    ITAutoLock listLock(&m_ListLock);
    float result = 0;
    for (std::size_t i = m_Steps.size(); i-- > 0;)
    {
        YProgressV2* const step = m_Steps[i];
        ITAutoLock stepLock(&step->m_Lock);
        if (step->m_Total == 0)
            continue;
        float const next = step->m_NextPercent;
        float const percent = step->GetPercent(false);
        // Without a share the nested result fills one unit of this step: 1 of 4 done with the
        // inner step half done gives 0.25 + 0.5 / 4 = 0.375.
        if (next == 0)
            result = percent + result / static_cast<float>(step->m_Total);
        else if (i + 1 == m_Steps.size())
            result = percent * next;
        else
            result = percent + next * result;
    }
    return asPercent ? result * 100.0f : result;
}

void YProgressChainV2::Cancel()
{
    ITAutoLock lock(&m_Lock);
    m_Canceled = true;
}

bool YProgressChainV2::IsCanceled()
{
    ITAutoLock lock(&m_Lock);
    return m_Canceled;
}

void YProgressChainV2::ResetCancel()
{
    ITAutoLock lock(&m_Lock);
    m_Canceled = false;
}

bool YProgressChainV2::IsCanceled(YTimer& timer, std::int64_t ms)
{
    return timer.RestartIfElapsed(ms) ? IsCanceled() : false;
}

// One step that refuses is enough for false; an empty chain answers true.
bool YProgressChainV2::CanCancel()
{
    ITAutoLock lock(&m_ListLock);
    for (YProgressV2* step : m_Steps)
        if (!step->IsCancelable())
            return false;
    return true;
}

void YProgressChainV2::SetLabel(std::string const& label)
{
    ITAutoLock lock(&m_Lock);
    m_Label = label;
}

std::string YProgressChainV2::GetLabel()
{
    ITAutoLock lock(&m_Lock);
    return m_Label;
}

unsigned long long YProgressChainV2::GetEstimatedSecLeft()
{
    // Taken before the chain's lock for the same reason as in Updated.
    float const percent = GetGlobalPercent(true);
    ITAutoLock lock(&m_Lock);
    return m_Estimator.GetEstimatedSecLeft(percent, 100.0f);
}

float YProgressChainV2::GetSpeed()
{
    ITAutoLock lock(&m_Lock);
    return m_Estimator.GetSpeed();
}

unsigned long long YProgressChainV2::GetTimeEstimationSamplesWindow()
{
    ITAutoLock lock(&m_Lock);
    return m_Estimator.m_SamplesWindow;
}

void YProgressChainV2::SetTimeEstimationSamplesWindow(unsigned long long ms)
{
    ITAutoLock lock(&m_Lock);
    m_Estimator.m_SamplesWindow = ms;
}

namespace
{
std::string General(float value)
{
    char buffer[32] = {};
    // %g drops trailing zeros, so 37.5 stays "37.5" and 100 is written without decimals.
    std::snprintf(buffer, sizeof(buffer), "%g", static_cast<double>(value));
    return buffer;
}
} // namespace

// Gives, for a chain labelled "Copy" whose unlabelled steps stand at 1 of 4 and 50 of 100, "Copy -
// 37.5% - [25%, 1/4][50%, 50/100]". Speed and remaining time are added only when there is
// something to show. The list lock is held throughout, so no step leaves the chain meanwhile.
std::string YProgressChainV2::ToStr()
{
    ITAutoLock listLock(&m_ListLock);
    if (m_Steps.empty())
        return "";
    std::ostringstream os;
    os << GetLabel() << " - " << General(GetGlobalPercent(true)) << "%";
    for (std::size_t i = 0; i < m_Steps.size(); ++i)
    {
        YProgressV2* const step = m_Steps[i];
        ITAutoLock stepLock(&step->m_Lock);
        if (i == 0)
            os << " - ";
        os << "[";
        std::string const label = step->GetLabel();
        if (!label.empty())
            os << label << " ";
        os << General(step->GetPercent(true)) << "%";
        if (step->m_Total != 0)
            os << ", " << step->m_Current << "/" << step->m_Total;
        float const speed = step->m_Estimator.GetSpeed();
        if (speed > 0.001f)
            os << ", " << General(speed) << "/s";
        unsigned long long const left = step->m_Estimator.GetEstimatedSecLeft(step->m_Current, step->m_Total);
        if (left != 0)
        {
            // Kept as it always was: the time of day of the seconds left, so the hours wrap at 24.
            YSimpleTime eta;
            eta.NormalizeAndSet(0, 0, static_cast<std::int32_t>(static_cast<std::uint32_t>(left)), 0);
            char buffer[32] = {};
            std::snprintf(buffer, sizeof(buffer), "%02d:%02d:%02d", eta.m_Hours, eta.m_Minutes, eta.m_Seconds);
            os << ", ETA " << buffer;
        }
        os << "]";
    }
    return os.str();
}

YProgressV2* YProgressChainV2::GetProgress(YObsMessageV2 const& message)
{
    // Null for a message with another id, without data or with data of another type, so an
    // observer can pass on whatever it receives.
    if (message.GetID() != GetUMsgID() || message.GetData() == nullptr)
        return nullptr;
    auto const* data = dynamic_cast<YObsMessageDataT<YAutoRelease<YProgressV2>> const*>(message.GetData());
    return data != nullptr ? data->m_Data.Get() : nullptr;
}

void YProgressChainV2::SetClock(YClockTimer::IClock clock)
{
    ITAutoLock lock(&m_Lock);
    // Null selects the normal clock. Steps pushed later take over this clock; those already in the
    // chain keep theirs.
    m_Clock = clock != nullptr ? clock : &YTimer::Now;
    m_Estimator.SetClock(m_Clock);
}

// ---------------------------------------------------------------------------------------------------------------
// YAutoReleaseAndPop

YAutoReleaseAndPop::YAutoReleaseAndPop(YProgressV2* step, bool addRef) : m_Step(step)
{
    if (m_Step != nullptr && addRef)
        m_Step->AddRef();
}

YAutoReleaseAndPop::~YAutoReleaseAndPop()
{
    reset();
}

void YAutoReleaseAndPop::reset(YProgressV2* step, bool addRef)
{
    YProgressV2* const old = m_Step;
    // Pop takes off whichever step is last, not this one by name, so nested guards must end in the
    // reverse order of their pushes.
    if (old != nullptr && old->GetParent() != nullptr)
        old->GetParent()->Pop();
    if (step != nullptr && addRef)
        step->AddRef();
    m_Step = step;
    // The guard's own reference goes last, which keeps the old step alive while its chain is
    // reached through it.
    if (old != nullptr && old != step)
        old->Release();
}

// Hands the guard's reference to the caller. The step is not popped and stays in its chain.
YProgressV2* YAutoReleaseAndPop::release()
{
    YProgressV2* const step = m_Step;
    m_Step = nullptr;
    return step;
}
