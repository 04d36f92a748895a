// Writes the logger's lines to a standard stream, narrow (UTF-8) or wide, coloured on the console
// by channel. No tags, no counts.
#pragma once

#include "YLogger/YLogObserver.h"

#include <ostream>

class YSTDostreamLog : public YLogObserver
{
public:
    YSTDostreamLog();
    explicit YSTDostreamLog(std::ostream* pStream);
    explicit YSTDostreamLog(std::wostream* pStream);
    ~YSTDostreamLog() override;

    // Each form sets its own stream; a wide stream, when set, is used instead of the narrow one.
    void SetStream(std::ostream* pStream) { m_pStream = pStream; }
    void SetStream(std::wostream* pStream) { m_pWStream = pStream; }

    // Resets the narrow stream's error state.
    void Clear() override;
    // Never throws; always true.
    bool OnUpdate(YObsMessageV2 const& message) override;

private:
    std::ostream* m_pStream;
    std::wostream* m_pWStream;
};
