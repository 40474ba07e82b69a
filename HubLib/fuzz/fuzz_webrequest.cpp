// Arbitrary text frames into the decision on a web page's request. Every decision must be whole: a call only
// with a valid number, a log line that holds no control character and stays bounded whatever the peer sent.

#include "webrequest_p.h"

#include <QString>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A text frame reaches the bridge as UTF-8 decoded by Qt.
    const QString message = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const WebRequest request = decideWebRequest(message);
    if (request.action == WebRequest::SelectTerminal && request.value < 1)
        std::abort();
    if (request.action == WebRequest::LogOnly && request.level != 2)
        std::abort();
    if (request.logText.size() > 1100)
        std::abort();
    for (const QChar c : request.logText)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            std::abort();
    return 0;
}
