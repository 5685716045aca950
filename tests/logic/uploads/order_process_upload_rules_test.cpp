/*
 * Checks the rules around file uploads for order processes in three layers: how a status, content
 * type and body become an object or an error, how an execution reply is parsed into a snapshot,
 * and how picked files are copied into a managed folder under generated keys. The parsing tests
 * build a valid reply, change one member per row and compare the result as a short text, so
 * accepted and refused input share one table. The store tests work on real files in a temporary
 * folder, because what counts there is what ends up on disk.
 */
#include "logic/uploads/process_files/execution_snapshot.h"
#include "logic/uploads/process_files/managed_upload_file_store.h"
#include "logic/uploads/process_files/order_process_file_upload_api.h"

#include "wait_task.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using qorb::test::waitTask;
using Code = OrderProcessFileUploadErrorCode;

namespace {

// "ok", "type", or the code's text.
std::string outcomeOf(const std::function<void()> &read)
{
    // Turns the two expected exception types into text that a table row can name. Another
    // exception type is not caught here, so it surfaces as a test failure instead of passing for a
    // known outcome.
    try {
        read();
    } catch (const OrderProcessFileUploadException &e) {
        return errorCodeText(e.code());
    } catch (const UploadReplyTypeError &) {
        return "type";
    }
    return "ok";
}

// Starts from a slot that parses and overwrites just the top-level members given. A row such as
// {"generation", "3"} therefore differs from a good reply in one place, and its outcome can only
// come from that member.
Json slot(Json changes = Json::object())
{
    Json s = {{"id", 7}, {"sequence", 1}, {"required", true}, {"allowed_extensions", Json::array({"pdf"})},
        {"state", "pending"}, {"generation", 3}, {"review_state", "pending"}, {"retake_reason_ids", Json::array()},
        {"retake_additional_info", false}, {"definition_step_id", 4}, {"title", "Scan"}, {"description", false}};
    s.update(changes);
    return s;
}

// Wraps one slot in one step, the smallest reply that still passes through the execution, step and
// slot levels of the parser.
Json execution(Json slotJson, const char *state = "active")
{
    return Json{{"state", state},
        {"steps", Json::array({Json{{"id", 1}, {"sequence", 1}, {"title", "Files"}, {"slots", Json::array({slotJson})}}})}};
}

} // namespace

TEST(OrderProcessUploadReply, StatusAndBodyDecideTheOutcome)
{
    struct Case {
        const char *name;
        int status;
        const char *contentType;
        QByteArray body;
        std::string outcome;
    };
    // A known error text is passed on only when it arrives as a JSON object. A 404 with an HTML
    // page gives invalid_response, while the same status with {"error":"not_found"} gives
    // not_found. An error that is a number is a type failure, not an unknown text. In the UTF-8
    // row, C3 opens a two-byte sequence and 28 cannot continue it; the byte E9 in the last row is
    // a full character once the charset says Latin-1.
    const Case cases[] = {
        {"200 object", 200, "application/json", R"({"token":"t"})", "ok"},
        {"404 not_found", 404, "application/json", R"({"error":"not_found"})", "not_found"},
        {"403 forbidden", 403, "application/json", R"({"error":"forbidden"})", "forbidden"},
        {"409 invalid_state", 409, "application/json", R"({"error":"invalid_state"})", "invalid_state"},
        {"400 invalid_request", 400, "application/json", R"({"error":"invalid_request"})", "invalid_request"},
        {"422 invalid_upload", 422, "application/json", R"({"error":"invalid_upload"})", "invalid_upload"},
        {"500 unknown error text", 500, "application/json", R"({"error":"boom"})", "invalid_response"},
        {"500 without error", 500, "application/json", R"({})", "invalid_response"},
        {"500 error not a text", 500, "application/json", R"({"error":5})", "type"},
        {"no error text maps to unauthenticated", 401, "application/json", R"({"error":"unauthenticated"})",
            "invalid_response"},
        {"404 with an HTML page", 404, "text/html", "<html><body>404</body></html>", "invalid_response"},
        {"200 with HTML", 200, "text/html; charset=utf-8", "<!DOCTYPE html>", "invalid_response"},
        {"200 cut JSON", 200, "application/json", R"({"token":)", "invalid_response"},
        {"200 JSON that is not an object", 200, "application/json", "[1]", "invalid_response"},
        {"invalid UTF-8", 200, "application/json", "{\"token\":\"\xc3\x28\"}", "invalid_response"},
        {"latin-1 by its charset", 200, "application/json; charset=iso-8859-1", "{\"token\":\"\xe9\"}", "ok"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcomeOf([&] { HttpOrderProcessFileUploadApi::readReply(c.status, c.contentType, c.body); }),
            c.outcome);
    }
}

TEST(OrderProcessUploadReply, SnapshotMembersFollowTheParseRules)
{
    // The value false stands for "not set" in these members: the review state falls back to
    // pending, the extension list is empty and the title is absent.
    const ExecutionSnapshot lenient = ExecutionSnapshot::fromJson(
        execution(slot({{"review_state", false}, {"allowed_extensions", false}, {"title", false}})));
    const ExecutionSlot &s = lenient.steps.at(0).executionSlots.at(0);
    EXPECT_EQ(s.reviewState, ExecutionSlotReviewState::pending);
    EXPECT_TRUE(s.allowedExtensions.isEmpty());
    EXPECT_FALSE(s.title);
    // Comparing addresses shows that findSlot points into the snapshot itself, so the pointer must
    // not be used after the snapshot is gone.
    EXPECT_EQ(lenient.findSlot(7), &s);

    struct Case {
        const char *name;
        Json reply;
        std::string outcome;
    };
    // Two kinds of failure are kept apart. Unknown state texts and lists of the wrong shape give
    // invalid_response, whereas numbers and the step list of the wrong JSON type give "type". A
    // generation of "3" is not converted, and a sequence of 1.5 is not rounded.
    const Case cases[] = {
        {"unknown execution state", execution(slot(), "paused"), "invalid_response"},
        {"unknown slot state", execution(slot({{"state", "lost"}})), "invalid_response"},
        {"unknown review state", execution(slot({{"review_state", "maybe"}})), "invalid_response"},
        {"extensions of the wrong shape", execution(slot({{"allowed_extensions", "pdf"}})), "invalid_response"},
        {"reasons of the wrong shape", execution(slot({{"retake_reason_ids", 3}})), "invalid_response"},
        {"generation as text", execution(slot({{"generation", "3"}})), "type"},
        {"sequence with a fraction", execution(slot({{"sequence", 1.5}})), "type"},
        {"steps not a list", Json{{"state", "active"}, {"steps", Json::object()}}, "type"},
        {"rejected with its reasons", execution(slot({{"review_state", "rejected"}, {"retake_reason_ids", {1, 2}}})),
            "ok"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcomeOf([&] { ExecutionSnapshot::fromJson(c.reply); }), c.outcome);
    }
}

TEST(ManagedUploadFileStore, KeysAreRandomHexWithTheSafeExtension)
{
    struct Case {
        const char *source;
        const char *extension;
    };
    // Only the part after the last dot counts, in lower case, so report.tar.gz keeps .gz. A
    // leading dot makes a hidden file, not an extension, and an extension that is too long or
    // holds characters such as ~ or - is dropped as a whole, not shortened.
    const Case cases[] = {
        {"Scan 01.PDF", ".pdf"},
        {"report.tar.gz", ".gz"},
        {"README", ""},
        {".profile", ""},
        {"notes.", ""},
        {"model.abcdefghijklmnopq", ""}, // 17 characters
        {"backup.stl~", ""},
        {"x.tar-gz", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(ManagedUploadFileStore::safeExtension(QStringLiteral("/some/dir/") + QString::fromUtf8(c.source)),
            QString::fromLatin1(c.extension));
    }

    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("Scan 01.PDF"));
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("scan");
    f.close();
    ManagedUploadFileStore store(dir.filePath(QStringLiteral("managed/uploads")));
    // Copying one source twice must give two keys and two files, since the key does not depend on
    // the source's name or content.
    const QString a = waitTask(store.copy(source));
    const QString b = waitTask(store.copy(source));
    EXPECT_NE(a, b);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\\.pdf$")).match(a).hasMatch()) << a.toStdString();
    EXPECT_EQ(QDir(store.folder()).entryList(QDir::Files).size(), 2);

    // A fixed source gives the bytes in the order drawn, two digits each.
    int next = 0;
    // Draw n returns n * 17, which is 0x00, 0x11, 0x22 up to 0xff for n = 15. Sixteen draws thus
    // fill the 32 hex digits. The counter is captured by reference and has to outlive the store.
    ManagedUploadFileStore fixed(store.folder(), [&next] { return quint8(next++ * 17); });
    EXPECT_EQ(waitTask(fixed.copy(source)), QStringLiteral("00112233445566778899aabbccddeeff.pdf"));

    // A copy deleted behind the store's back is simply gone.
    QFile::remove(QDir(store.folder()).filePath(a));
    EXPECT_FALSE(waitTask(store.lookup(a)));
    // Removing a key whose file is already gone must finish without an exception, and the other
    // copy must stay untouched.
    waitTask(store.remove(a));
    EXPECT_EQ(waitTask(store.lookup(b)), QDir(store.folder()).filePath(b));
}

TEST(ManagedUploadFileStore, AMalformedKeyIsNeverJoinedIntoAPath)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("x"));
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ManagedUploadFileStore store(dir.filePath(QStringLiteral("managed")));
    // The folder has to exist, otherwise "../x" could not resolve through it and the lookups would
    // fail for the wrong reason.
    QDir().mkpath(store.folder());
    // Joined to the folder, "../x" would reach the file created above. The other keys cover an
    // absolute path, upper-case digits, a trailing dot with no extension, and a well-formed start
    // followed by a way out of the folder.
    for (const char *key : {"../x", "/etc/passwd", "0123456789ABCDEF0123456789abcdef", "0123456789abcdef0123456789abcdef.",
             "0123456789abcdef0123456789abcdef/../../x"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(ManagedUploadFileStore::isValidKey(QString::fromLatin1(key)));
        EXPECT_FALSE(waitTask(store.lookup(QString::fromLatin1(key))));
        waitTask(store.remove(QString::fromLatin1(key)));
    }
    // The remove calls ran with keys leading to this file, so its survival shows that none of them
    // was turned into a path.
    EXPECT_TRUE(QFile::exists(outside));
}
