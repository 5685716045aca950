#pragma once

#include <QtGlobal>

#include <chrono>

namespace qorb {

// Overall bound of one JSON-RPC request to the backend, counted from its start.
inline constexpr std::chrono::milliseconds kRpcRequestTimeout{30'000};
// The same for calls that write (create, write, confirm, accept, return creation): a slow
// success must not be cut short and retried into a duplicate.
inline constexpr std::chrono::milliseconds kRpcWriteTimeout{120'000};

// Largest reply body read, by kind; a larger one is aborted as soon as the cap is passed.
inline constexpr qint64 kRpcReplyMaxBytes = 32 * 1024 * 1024;
inline constexpr qint64 kTranslationMapMaxBytes = 4 * 1024 * 1024;
inline constexpr qint64 kPlainReplyMaxBytes = 1024 * 1024;

// Plain HTTP GETs (reachability probe, translation maps): time allowed to establish the
// connection, and the bound of the whole request.
inline constexpr std::chrono::milliseconds kPlainConnectTimeout{3'000};
inline constexpr std::chrono::milliseconds kPlainOverallTimeout{15'000};

inline constexpr int kPlainMaxRedirects = 5;

} // namespace qorb

namespace qorb {

// Background uploads: no progress for this long fails the attempt.
inline constexpr std::chrono::milliseconds kTransferTimeout{60'000};
// Background uploads: the final answer's head (interim answers included) must have arrived
// this long after the request went out whole, however it trickles; a success's body is then
// bounded by the wait without progress.
inline constexpr std::chrono::milliseconds kTransferAnswerTimeout{120'000};

} // namespace qorb
