// The body loop over WinHTTP: shared by the single download, the segments, the small GET and /ready.
#include "net/body.h"

#include <vector>

#include "base/paths.h"
#include "base/stop_signal.h"
#include "net/speed_watch.h"

namespace mw {

// Loops QueryAvailable and Read through a 64 KB buffer until the body ends, want is reached or a
// check fails. After each read it tests the stall gap, cap, write, progress, stop and low speed in
// that order.
NetOutcome CopyBody(HttpRequest& request, const BodyCopy& copy, uint64_t* copied) {
    uint64_t got = 0;
    if (copied) *copied = 0;
    const bool stallOn = copy.stallSeconds > 0;
    const uint64_t stallMs = stallOn ? static_cast<uint64_t>(copy.stallSeconds) * 1000u : 0;
    // The request's receive time-out is at most the stall limit, so a silent server is noticed while
    // waiting; the tick comparison covers a time-out that fires a little late.
    auto readFailure = [&](const NetOutcome& failed, uint64_t since) {
        if (failed.result != NetResult::ReadFailed) return failed;
        bool stalled = stallOn && (failed.code == ERROR_WINHTTP_TIMEOUT || failed.code == WSAETIMEDOUT ||
                                   GetTickCount64() - since >= stallMs);
        return stalled ? StallFailure(copy.stallSeconds, failed.code) : failed;
    };

    std::vector<char> buffer(65536);
    uint64_t lastReport = GetTickCount64();
    uint64_t lastData = lastReport;
    LowSpeedWatch speed(copy.stallSeconds, lastReport);
    for (;;) {
        // Tested at the top of every round, so even a steady stream stops at the deadline.
        if (copy.deadline != 0 && GetTickCount64() >= copy.deadline) {
            return SecondsFailure(NetResult::DeadlinePassed, copy.deadlineSeconds);
        }
        uint32_t available = 0;
        NetOutcome step = request.QueryAvailable(&available);
        if (!step.ok()) return readFailure(step, lastData);
        // Zero available bytes ends the body with Done, even if fewer than want bytes arrived.
        if (available == 0) break;
        uint32_t ask = available < buffer.size() ? available : static_cast<uint32_t>(buffer.size());
        uint32_t read = 0;
        step = request.Read(buffer.data(), ask, &read);
        if (!step.ok()) return readFailure(step, lastData);
        if (read == 0) break;
        uint64_t now = GetTickCount64();
        // Catches data that arrived after a gap longer than the stall limit without the receive
        // time-out turning it into an error.
        if (stallOn && now - lastData > stallMs) return StallFailure(copy.stallSeconds);
        lastData = now;

        uint32_t keep = read;
        // Trims the last read to exactly want. For example, with want 100 and got 90, a read of 30
        // keeps 10 bytes.
        if (copy.want != 0 && got + keep > copy.want) keep = static_cast<uint32_t>(copy.want - got);
        // Compared on the trimmed count before anything is stored, so no byte beyond the cap is
        // written.
        if (copy.cap != 0 && got + keep > copy.cap) return NetFailure(NetResult::TooBig);
        if (copy.file) {
            uint32_t written = 0;
            // Each write lands at offset plus the bytes already copied, which keeps a segment
            // inside its own part of the shared file.
            const uint64_t at = copy.offset ? *copy.offset + got : 0;
            // On a short write, the bytes that did land are still added to copied, progress and
            // landed, so the totals match the file.
            if (!WriteAllBytes(copy.file, buffer.data(), keep, &written, copy.offset ? &at : nullptr)) {
                DWORD err = GetLastError();
                got += written;
                if (copied) *copied = got;
                if (copy.progress) copy.progress->done.fetch_add(written);
                if (copy.landed) copy.landed->fetch_add(written);
                return CallFailure(NetResult::WriteFailed, L"WriteFile", err);
            }
        } else if (copy.memory) {
            copy.memory->append(buffer.data(), keep);
        }
        got += keep;
        if (copied) *copied = got;
        if (copy.progress) copy.progress->done.fetch_add(keep);
        if (copy.landed) copy.landed->fetch_add(keep);
        if (copy.progress && copy.progressInterval > 0 &&
            now - lastReport >= static_cast<uint64_t>(copy.progressInterval) * 1000u) {
            lastReport = now;
            copy.progress->Report(L"进度");
        }
        if (copy.want != 0 && got >= copy.want) break;
        // Checked between two reads: what has arrived stays written, for the next resume.
        if (StopRequested(copy.stop)) return NetFailure(NetResult::Cancelled);
        // Low speed is judged on the running total only after the bytes are stored and the stop
        // check has passed.
        if (speed.TooSlow(now, got)) return SecondsFailure(NetResult::TooSlow, copy.stallSeconds);
    }
    return NetOutcome();
}

}  // namespace mw
