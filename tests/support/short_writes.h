#pragma once

#include "logic/session/backend_rpc_client.h"
#include "platform/network_timeouts.h"

#include <chrono>

// While it lives, a backend write whose answer does not come fails after `write` instead of
// the usual wait; reads keep theirs.
class ShortWrites {
public:
    explicit ShortWrites(std::chrono::milliseconds write = std::chrono::milliseconds(300))
    {
        BackendRpcClient::setRequestTimeoutForTesting(qorb::kRpcRequestTimeout, write);
    }
    ~ShortWrites() { BackendRpcClient::setRequestTimeoutForTesting(qorb::kRpcRequestTimeout); }
    ShortWrites(const ShortWrites &) = delete;
    ShortWrites &operator=(const ShortWrites &) = delete;
};
