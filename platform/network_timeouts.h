#pragma once

#include <chrono>

namespace qorb {

// Bound of one JSON-RPC request to the backend (no progress for this long fails it).
inline constexpr std::chrono::milliseconds kRpcRequestTimeout{30'000};

// Plain HTTP GETs (reachability probe, translation maps): time allowed until the
// server's first answer arrives, and the bound of the whole request.
inline constexpr std::chrono::milliseconds kPlainConnectTimeout{3'000};
inline constexpr std::chrono::milliseconds kPlainOverallTimeout{15'000};

inline constexpr int kPlainMaxRedirects = 5;

} // namespace qorb

namespace qorb {

// Background uploads: no progress for this long fails the attempt.
inline constexpr std::chrono::milliseconds kTransferTimeout{60'000};

} // namespace qorb
