// Looking account names up by SID, with the wait on the lookups bounded by a deadline of its own.
#include "base/account_names.h"

#include <memory>
#include <mutex>

#include "base/handles.h"
#include "base/win.h"

#include <sddl.h>

namespace mw {

namespace {

constexpr uint32_t kAccountLookupWaitMs = 2000;

// Shared by the caller and the lookup thread; whichever lets go last frees it.
struct LookupBatch {
    std::mutex lock;
    std::vector<std::wstring> sids;
    AccountLookupFn lookup;
    std::vector<AccountLookup> results;  // the first `done` are answered
    size_t done = 0;
    UniqueHandle finished;  // set once every lookup has come back
};

DWORD WINAPI LookupThread(void* parameter) {
    std::unique_ptr<std::shared_ptr<LookupBatch>> owned(static_cast<std::shared_ptr<LookupBatch>*>(parameter));
    LookupBatch& batch = **owned;
    for (size_t i = 0; i < batch.sids.size(); ++i) {
        AccountLookup answer = batch.lookup(batch.sids[i]);
        std::lock_guard<std::mutex> hold(batch.lock);
        batch.results[i] = answer;
        batch.done = i + 1;
    }
    SetEvent(batch.finished.get());
    return 0;
}

}  // namespace

std::vector<std::wstring> AccountDisplayNames(const std::vector<std::wstring>& sids, const AccountLookupFn& lookup,
                                              uint32_t waitMs) {
    auto batch = std::make_shared<LookupBatch>();
    batch->sids = sids;
    batch->lookup = lookup;
    batch->results.resize(sids.size());
    batch->finished.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!sids.empty() && batch->finished) {
        // Not joined: a lookup blocked on an unreachable domain controller must not hold the caller past
        // its wait. The thread keeps the batch alive through its own reference.
        auto* reference = new std::shared_ptr<LookupBatch>(batch);
        UniqueHandle thread(CreateThread(nullptr, 0, LookupThread, reference, 0, nullptr));
        if (thread) {
            WaitForSingleObject(batch->finished.get(), waitMs);
        } else {
            delete reference;
        }
    }
    std::vector<std::wstring> names;
    std::lock_guard<std::mutex> hold(batch->lock);
    for (size_t i = 0; i < sids.size(); ++i) {
        names.push_back(i < batch->done ? AccountDisplayName(sids[i], batch->results[i]) : sids[i]);
    }
    return names;
}

std::wstring SidString(const std::wstring& sddlSid) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(sddlSid.c_str(), &sid)) return sddlSid;
    UniqueLocalMemory owned(sid);
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return sddlSid;
    UniqueLocalMemory ownedText(text);
    return text;
}

AccountLookup LookupAccount(const std::wstring& sidText) {
    AccountLookup lookup;
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(sidText.c_str(), &sid)) return lookup;
    UniqueLocalMemory owned(sid);
    wchar_t name[256] = {};
    wchar_t domain[256] = {};
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use = SidTypeUnknown;
    // ERROR_NONE_MAPPED (a deleted account, another domain) and every other failure leave the SID shown.
    if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) return lookup;
    lookup.found = true;
    lookup.name = name;
    lookup.domain = domain;
    return lookup;
}

std::vector<std::wstring> AccountNamesOf(const std::vector<std::wstring>& sddlSids) {
    std::vector<std::wstring> sids;
    for (const std::wstring& sid : sddlSids) sids.push_back(SidString(sid));
    return AccountDisplayNames(sids, LookupAccount, kAccountLookupWaitMs);
}

}  // namespace mw
