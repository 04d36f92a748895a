// Writes the logger's lines into a log file: tree indentation, channel tags, error and warning counts.
#pragma once

#include "YLogger/YLogObserver.h"

class YLogFile;

class YLogObserver_YLogFile : public YLogObserver
{
public:
    YLogObserver_YLogFile();
    explicit YLogObserver_YLogFile(YLogFile* pLog);
    ~YLogObserver_YLogFile() override;

    void SetLog(YLogFile* pLog) { m_pLog = pLog; }
    void Clear() override {}
    // Never throws; always true.
    bool OnUpdate(YObsMessageV2 const& message) override;

    // True while this observer, on the calling thread, is handing a close message to its log.
    bool IsClosingFromDelivery() const;

private:
    static void AppendTagged(std::string& line, std::wstring const& text, char const* open, char const* close);

    YLogFile* m_pLog;
};
