// Entry point of the download engine: settle the proxy, then try the primary URL and the mirrors in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mw {

class StopSignal;

struct DownloadOptions {
    std::wstring primaryUrl;
    std::wstring target;  // transfers write target + ".part", never target itself
    std::wstring proxy;   // raw INI value: empty, "auto" or an explicit proxy
    std::vector<std::wstring> mirrors;
    int timeoutSeconds = 600;
    int chunks = 4;
    int stallSeconds = 60;
    int progressInterval = 3;
    // Ends the download between two reads once raised (not owned); null means it runs to its end.
    const StopSignal* stop = nullptr;
    // Judges a complete body (target + ".part") of one URL; on false with a reason the body is
    // deleted, the URL counts as failed and the next one is tried. Empty accepts every body.
    std::function<bool(const std::wstring& partPath, std::wstring* reason)> verify;
};

// Why a download failed: what the last URL came to.
struct DownloadFailure {
    std::wstring text;    // its failure or rejection text; "下载失败" when no URL was tried
    uint32_t status = 0;  // its probe's HTTP status; 0 when there was no response
    bool rejected = false;   // its complete body was refused by `verify`
    bool cancelled = false;  // the stop was raised
    // The next steps for its failure on the network (empty when rejected or cancelled).
    std::vector<std::wstring> advice;
};

// True when target + ".part" holds the complete resource of one URL that `verify` accepted. Each
// URL has `timeoutSeconds` for all of it; past that (and should a wait of WinHTTP's outlast it,
// a watchdog's grace) the next URL is tried, and what was fetched stays for a later attempt at
// the same remote file. `failure` is written only on failure.
bool DownloadWithFallback(const DownloadOptions& options, DownloadFailure* failure = nullptr);

}  // namespace mw
