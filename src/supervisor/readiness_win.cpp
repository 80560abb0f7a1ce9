// Asks the local connector's metrics server for /ready, directly and with short time-outs.
#include "supervisor/readiness_win.h"

#include "base/text.h"
#include "net/body.h"
#include "net/http.h"
#include "net/http_text.h"

namespace mw {

ReadyAnswer QueryReady(const std::wstring& readyUrl) {
    ReadyAnswer answer;
    if (readyUrl.empty()) return answer;
    // Never through a proxy: the address is this machine's own connector.
    HttpRequest request;
    NetOutcome outcome = request.Open(readyUrl, LocalOpenOptions());
    if (outcome.ok()) outcome = request.Send(0, 0, false);
    if (!outcome.ok()) {
        answer.error = NetErrorText(outcome.code);
        return answer;
    }
    answer.answered = true;
    answer.status = request.StatusCode();
    // The body is a short JSON object; a few KiB are plenty, and a cut one may still name the count.
    std::string body;
    BodyCopy copy;
    copy.memory = &body;
    copy.want = 8192;
    CopyBody(request, copy);
    int32_t count = 0;
    if (ParseReadyConnections(body, &count)) answer.connections = count;
    return answer;
}

}  // namespace mw
