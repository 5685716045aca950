#pragma once

#include "logic/uploads/process_files/execution_snapshot.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

// A connection or transfer failure (time-outs included) of an upload request.
class UploadTransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Largest reply body read on the upload routes (execution snapshot, prepared slot, upload result),
// and the bound of a reply, counted from the request's start (for an upload, from the moment its
// file has been sent).
inline constexpr qint64 kUploadReplyMaxBytes = 4 * 1024 * 1024;
inline constexpr std::chrono::milliseconds kUploadReplyTimeout{30'000};

// The three endpoints of the order-process upload protocol.
class OrderProcessFileUploadApi {
public:
    virtual ~OrderProcessFileUploadApi() = default;
    virtual QCoro::Task<ExecutionSnapshot> retrieve(qint64 lineId) = 0;
    virtual QCoro::Task<PreparedSlot> prepare(qint64 slotId) = 0;
    virtual QCoro::Task<UploadResult> upload(PreparedSlot slot, QString filePath) = 0;
    virtual void close() = 0;
};

class HttpOrderProcessFileUploadApi : public OrderProcessFileUploadApi {
public:
    using SessionIdProvider = std::function<std::optional<QString>()>;

    static constexpr std::chrono::milliseconds defaultTransferTimeout{60'000};

    // `client` is owned from now on. A request that makes no progress for `transferTimeout`, a
    // reply not read within `replyTimeout` (counted from the start, for an upload from the end
    // of sending its file) or larger than `replyMaxBytes` fails with UploadTransportError.
    HttpOrderProcessFileUploadApi(std::unique_ptr<QNetworkAccessManager> client, QUrl baseAddress,
        SessionIdProvider sessionId, std::chrono::milliseconds transferTimeout = defaultTransferTimeout,
        std::chrono::milliseconds replyTimeout = kUploadReplyTimeout,
        qint64 replyMaxBytes = kUploadReplyMaxBytes);
    ~HttpOrderProcessFileUploadApi() override;

    QCoro::Task<ExecutionSnapshot> retrieve(qint64 lineId) override;
    QCoro::Task<PreparedSlot> prepare(qint64 slotId) override;
    QCoro::Task<UploadResult> upload(PreparedSlot slot, QString filePath) override;
    void close() override;

    // The reply rules shared by the three endpoints: decode, parse, map an error status.
    static Json readReply(int status, const QByteArray &contentType, const QByteArray &body);

private:
    struct State;
    std::shared_ptr<State> _state;
};
