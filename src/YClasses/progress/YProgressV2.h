// Progress reporting: one step of an operation (YProgressV2) and the stack of nested steps of a long task
// (YProgressChainV2), with percentages, labels, cancellation, time-left estimates and observer messages.
#pragma once

#include "YDPatterns/YObserverV2.h"
#include "YRefCounted/YRefCounted.h"
#include "YThreadTools/YThreadTools.h"
#include "YTime/YTimer.h"
#include "progress/YTimeleftEstimator.h"

#include <boost/function.hpp>

#include <cstdint>
#include <string>
#include <vector>

class YObsMessageV2;
class YProgressChainV2;

class YProgressV2 : public YRefCounted
{
public:
    // (total, current, data) → true to go on.
    using IOnProgress = boost::function<bool(unsigned long long const&, unsigned long long const&, void*)>;

    YProgressV2(YProgressChainV2* parent, bool notifyParent);
    ~YProgressV2() override;
    YProgressV2(YProgressV2 const&) = delete;
    YProgressV2& operator=(YProgressV2 const&) = delete;

    YProgressChainV2* GetParent() const { return m_Parent; }

    unsigned long long GetCurrent();
    unsigned long long GetTotal();
    // Answers false once the step itself was canceled.
    bool Get(unsigned long long& current, unsigned long long& total);
    // These answer true to go on, false once the step, its callback or its chain asked to cancel.
    bool Set(unsigned long long current, unsigned long long total, bool throttle);
    bool SetCurrent(unsigned long long value, bool throttle);
    bool AddCurrent(unsigned long long value, bool throttle);
    bool SubCurrent(unsigned long long value, bool throttle);
    bool SetTotal(unsigned long long value, bool throttle);
    bool AddTotal(long long value, bool throttle);
    bool SetInt(unsigned long long current, unsigned long long total, bool throttle, bool lockHeld);

    float GetPercent(bool asPercent);
    float GetNextPercent(bool asPercent);
    void SetPercent(float value, bool asPercent);
    void SetNextPercent(float value, bool asPercent, bool accumulate);

    void SetLabel(std::string const& label);
    std::string GetLabel();
    void SetCustomText(std::wstring const& text);
    std::wstring GetCustomText();

    void Cancel(bool propagate);
    bool IsCanceled();
    bool IsCanceled(YTimer& timer, std::int64_t ms);
    void SetCancelable(bool cancelable);
    bool IsCancelable();
    void ResetCancel();

    unsigned long long GetEstimatedSecLeft();
    float GetSpeed();
    unsigned long long GetTimeEstimationSamplesWindow();
    void SetTimeEstimationSamplesWindow(unsigned long long ms);
    std::int64_t GetEventMaxRefreshRate();
    void SetEventMaxRefreshRate(std::int64_t ms);

    void SetOnProgressCallback(IOnProgress const& callback, void* data);
    // A callback bound to this step (no reference taken) that feeds it.
    IOnProgress GetOnProgressCallback();
    bool OnProgressIntFnct(unsigned long long const& total, unsigned long long const& current, void* ignored);

    // The clock of the refresh limit and the estimate (tests drive it by hand).
    void SetClock(YClockTimer::IClock clock);

private:
    friend class YProgressChainV2;

    YThreadTools::ITLock m_Lock;
    YThreadTools::ITLock m_TextLock;
    YProgressChainV2* m_Parent;
    bool m_NotifyParent;
    bool m_Canceled = false;
    bool m_Cancelable = true;
    unsigned long long m_Total = 0;
    unsigned long long m_Current = 0;
    float m_Percent = 0;
    float m_NextPercent = 0;
    std::wstring m_CustomText;
    std::string m_Label;
    YTimeleftEstimator<unsigned long long> m_Estimator{2000, 5, 4};
    YClockTimer m_RefreshTimer{false};
    std::int64_t m_MaxRefreshRate = 250;
    IOnProgress m_OnProgress;
    void* m_OnProgressData = nullptr;
};

class YProgressChainV2 : public YRefCounted, public YObsUMsgID<YProgressChainV2>
{
public:
    explicit YProgressChainV2(YSubjectV2* server);
    ~YProgressChainV2() override;
    YProgressChainV2(YProgressChainV2 const&) = delete;
    YProgressChainV2& operator=(YProgressChainV2 const&) = delete;

    YSubjectV2* GetServer() const { return m_Server; }

    // A new innermost step; the caller owns one reference, the chain another.
    YProgressV2* PushBack();
    void Pop();
    void Remove(YProgressV2* step, bool release);
    void Clear();
    YProgressV2* Back();
    unsigned long long GetCount();
    YProgressV2* Get(unsigned long long index);
    bool Get(unsigned long long& current, unsigned long long& total);
    bool Set(unsigned long long current, unsigned long long total);

    void Updated(YProgressV2* step);
    float GetGlobalPercent(bool asPercent);

    void Cancel();
    bool IsCanceled();
    void ResetCancel();
    bool IsCanceled(YTimer& timer, std::int64_t ms);
    bool CanCancel();

    void SetLabel(std::string const& label);
    std::string GetLabel();
    unsigned long long GetEstimatedSecLeft();
    float GetSpeed();
    unsigned long long GetTimeEstimationSamplesWindow();
    void SetTimeEstimationSamplesWindow(unsigned long long ms);

    std::string ToStr();
    static YProgressV2* GetProgress(YObsMessageV2 const& message);

    // The clock of the chain's estimate and of the steps pushed from now on.
    void SetClock(YClockTimer::IClock clock);

private:
    YThreadTools::ITLock m_Lock;
    YThreadTools::ITLock m_ListLock;
    std::vector<YProgressV2*> m_Steps;
    YSubjectV2* m_Server;
    bool m_Canceled = false;
    YTimeleftEstimator<float> m_Estimator{2000, 20, 5};
    std::string m_Label;
    YClockTimer::IClock m_Clock = &YTimer::Now;
};

// Pops and releases a pushed step at the end of a scope.
class YAutoReleaseAndPop
{
public:
    YAutoReleaseAndPop() = default;
    YAutoReleaseAndPop(YProgressV2* step, bool addRef);
    ~YAutoReleaseAndPop();
    YAutoReleaseAndPop(YAutoReleaseAndPop const&) = delete;
    YAutoReleaseAndPop& operator=(YAutoReleaseAndPop const&) = delete;

    void reset(YProgressV2* step = nullptr, bool addRef = false);
    YProgressV2* release();
    YProgressV2* get() const { return m_Step; }
    YProgressV2* operator->() const { return m_Step; }

private:
    YProgressV2* m_Step = nullptr;
};
