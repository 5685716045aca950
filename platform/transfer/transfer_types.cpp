/*
 * Turns transfer tasks and statuses into names and JSON and back, and checks a task's limits.
 * toJson() and fromJson() must stay a matching pair: the reader demands each key the writer sets
 * and throws std::runtime_error on a missing or wrongly typed one. The helpers at the top do that
 * checking and name the offending key in the message. Range limits are a separate step, in
 * transferTaskProblem().
 */
#include "platform/transfer/transfer_types.h"

#include <QDir>
#include <QMimeDatabase>

#include <array>
#include <stdexcept>

namespace qorb {

namespace {

// Indexed by the numeric value of TransferStatus, so the order here must follow the enum's.
constexpr std::array kStatusNames{"enqueued", "running", "complete", "notFound",
                                  "failed", "canceled", "waitingToRetry", "paused"};
// Also indexed by enum value. These names are written into the JSON, so renaming one makes tasks
// saved earlier unreadable.
constexpr std::array kUpdatesNames{"none", "status", "progress", "statusAndProgress"};

// A list of two-element arrays keeps the order and any repeated names, which an object would lose.
Json pairsToJson(const TransferPairs &pairs)
{
    Json out = Json::array();
    for (const auto &[name, value] : pairs)
        out.push_back(Json::array({json::toStd(name), json::toStd(value)}));
    return out;
}

const Json &member(const Json &json, const char *key)
{
    // Tested first because operator[] on a const object must not be given a missing key.
    if (!json.contains(key))
        throw std::runtime_error(std::string("transfer task: missing \"") + key + "\"");
    return json[key];
}

QString text(const Json &json, const char *key)
{
    const Json &v = member(json, key);
    if (!v.is_string())
        throw std::runtime_error(std::string("transfer task: \"") + key + "\" is not a text");
    return json::toQString(v.get<std::string>());
}

int integer(const Json &json, const char *key)
{
    const Json &v = member(json, key);
    // A number written as 3.0 is refused too, since it is parsed as floating point.
    if (!v.is_number_integer())
        throw std::runtime_error(std::string("transfer task: \"") + key + "\" is not an integer");
    return v.get<int>();
}

TransferPairs pairs(const Json &json, const char *key)
{
    const Json &v = member(json, key);
    if (!v.is_array())
        throw std::runtime_error(std::string("transfer task: \"") + key + "\" is not a list");
    TransferPairs out;
    for (const auto &p : v) {
        // One malformed pair rejects the whole list, so no task is built from part of its headers
        // or fields.
        if (!p.is_array() || p.size() != 2 || !p[0].is_string() || !p[1].is_string())
            throw std::runtime_error(std::string("transfer task: \"") + key + "\" holds a bad pair");
        out.append({json::toQString(p[0].get<std::string>()), json::toQString(p[1].get<std::string>())});
    }
    return out;
}

// The first match wins. An absent name and an empty value both give an empty text; for fields,
// hasField() tells them apart.
QString valueOf(const TransferPairs &list, const QString &name, Qt::CaseSensitivity cs)
{
    for (const auto &[n, v] : list) {
        if (n.compare(name, cs) == 0)
            return v;
    }
    return {};
}

} // namespace

QString transferStatusName(TransferStatus status)
{
    return QString::fromLatin1(kStatusNames[size_t(status)]);
}

std::optional<TransferStatus> transferStatusFromName(const QString &name)
{
    for (size_t i = 0; i < kStatusNames.size(); ++i) {
        if (name == QLatin1String(kStatusNames[i]))
            return TransferStatus(i);
    }
    return std::nullopt;
}

// The other statuses, enqueued, running, waitingToRetry and paused, are those the service queues
// again at a start.
bool isFinalTransferStatus(TransferStatus status)
{
    return status == TransferStatus::complete || status == TransferStatus::notFound
           || status == TransferStatus::failed || status == TransferStatus::canceled;
}

QString TransferTask::filePath() const
{
    // QDir returns an absolute file name unchanged, without the directory. `baseDirectory` takes
    // no part in the path.
    return QDir(directory).filePath(filename);
}

QString TransferTask::headerValue(const QString &name) const
{
    // HTTP header names ignore case, so "content-type" finds "Content-Type"; field names below
    // must match exactly.
    return valueOf(headers, name, Qt::CaseInsensitive);
}

QString TransferTask::fieldValue(const QString &name) const
{
    return valueOf(fields, name, Qt::CaseSensitive);
}

bool TransferTask::hasField(const QString &name) const
{
    return std::any_of(fields.begin(), fields.end(), [&](const auto &p) { return p.first == name; });
}

Json TransferTask::toJson() const
{
    Json j = Json::object();
    j["taskId"] = json::toStd(taskId);
    j["url"] = json::toStd(url);
    j["method"] = json::toStd(method);
    j["headers"] = pairsToJson(headers);
    j["fields"] = pairsToJson(fields);
    j["fileField"] = json::toStd(fileField);
    j["baseDirectory"] = json::toStd(baseDirectory);
    j["directory"] = json::toStd(directory);
    j["filename"] = json::toStd(filename);
    j["priority"] = priority;
    j["retries"] = retries;
    j["updates"] = kUpdatesNames[size_t(updates)];
    j["group"] = json::toStd(group);
    j["metaData"] = json::toStd(metaData);
    j["displayName"] = json::toStd(displayName);
    j["owner"] = json::toStd(owner);
    return j;
}

TransferTask TransferTask::fromJson(const Json &json)
{
    if (!json.is_object())
        throw std::runtime_error("transfer task: not an object");
    TransferTask t;
    t.taskId = text(json, "taskId");
    t.url = text(json, "url");
    t.method = text(json, "method");
    t.headers = pairs(json, "headers");
    t.fields = pairs(json, "fields");
    t.fileField = text(json, "fileField");
    t.baseDirectory = text(json, "baseDirectory");
    t.directory = text(json, "directory");
    t.filename = text(json, "filename");
    t.priority = integer(json, "priority");
    t.retries = integer(json, "retries");
    const QString updates = text(json, "updates");
    bool known = false;
    // The position of the name becomes the enum value: "progress" stands at index 2 and gives
    // TransferUpdates(2).
    for (size_t i = 0; i < kUpdatesNames.size(); ++i) {
        if (updates == QLatin1String(kUpdatesNames[i])) {
            t.updates = TransferUpdates(i);
            known = true;
        }
    }
    if (!known)
        throw std::runtime_error("transfer task: unknown \"updates\"");
    t.group = text(json, "group");
    t.metaData = text(json, "metaData");
    t.displayName = text(json, "displayName");
    t.owner = text(json, "owner");
    return t;
}

// Gives the first problem found, or no value for an acceptable task. fromJson() does not apply
// these limits.
std::optional<QString> transferTaskProblem(const TransferTask &task)
{
    if (task.priority < 0 || task.priority > 10)
        return QStringLiteral("Priority must be 0 <= priority <= 10");
    // With at least one retry required, a task's first retryable failure does not end it.
    if (task.retries < 1 || task.retries > 10)
        return QStringLiteral("Number of retries must be in range 1 through 10");
    if (task.taskId.isEmpty())
        return QStringLiteral("Task id must not be empty");
    if (task.filename.isEmpty())
        return QStringLiteral("File name must not be empty");
    return std::nullopt;
}

QString transferContentType(const QString &fileName)
{
    static const QMimeDatabase db;
    // Goes by the extension alone and does not open the file: "photo.jpg" gives image/jpeg, and an
    // unknown extension falls back to the generic binary type.
    const QMimeType type = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QStringLiteral("application/octet-stream");
    return type.name();
}

} // namespace qorb
