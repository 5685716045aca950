/*
 * Checks the retake flow of an order against a scripted HTTP backend: reading the lines to retake,
 * following upload states and counting what the backend has received. Two plain tests cover the
 * static status rules. The others use ScriptedRetakeTest, where scriptOrder sets up a complete
 * order and a test then replaces single answers. They call beginRetake before they read the lines,
 * and the refresh tests need those lines, because completion is counted against them.
 */
#include "app_test_env.h"
#include "fake_http_server.h"
#include "wait_task.h"

#include "logic/retakes/order_retake_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"

#include <gtest/gtest.h>

#include <QTest>

#include <map>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// Builds a step with id 4 whose media ids count up from 1 in the order of `statuses`, so a case
// can name the second photo as 2. Without `retake` the mode stays unset, which is what marks the
// step as one the retake rules must leave alone.
OrderWizardDataStep stepOf(std::vector<MediaStatus> statuses, StepStatus was = StepStatus::pending,
    bool retake = true)
{
    OrderWizardDataStep step;
    step.id = 4;
    if (retake)
        step.retakeMode = QStringLiteral("photo");
    step.status = was;
    qint64 id = 1;
    for (MediaStatus status : statuses) {
        OrderWizardDataStepMedia media;
        media.lineMediaId = id++;
        media.status = status;
        step.medias.append(media);
    }
    return step;
}

// A backend answering model calls by (model, method) and execution reads per line, with
// a signed-in session of user 5 set by hand.
class ScriptedRetakeTest : public ::testing::Test {
public:
    using Answer = std::function<Json(const Json &params)>;

    void SetUp() override
    {
        fake = std::make_unique<FakeHttpServer>();
        fake->on("POST", "/web/dataset/call_kw", [this](const httplib::Request &req, httplib::Response &res) {
            const Json params = Json::parse(req.body, nullptr, false).value("params", Json::object());
            Answer answer;
            {
                // The lock covers the lookup and the copy, not the call below. A script that
                // sleeps therefore does not block answer() in the test body.
                std::lock_guard lock(mutex);
                const auto it = answers.find({params.value("model", std::string()), params.value("method", std::string())});
                if (it != answers.end())
                    answer = it->second;
            }
            Json reply = Json{{"jsonrpc", "2.0"}, {"id", nullptr}};
            // A call without a script gets an Odoo error instead of an empty result, so a request
            // the test did not foresee cannot pass for "nothing found".
            if (answer)
                reply["result"] = answer(params);
            else
                reply["error"] = Json{{"code", 200}, {"message", "Odoo Server Error"},
                    {"data", {{"name", "odoo.exceptions.UserError"}, {"message", "no script"}}}};
            res.set_content(reply.dump(), "application/json");
        });
        env = AppTestEnv::started(fake->baseUrl());
        // Filling the session and the logged-in flag directly spares the tests a sign-in request,
        // which would need a script of its own.
        BackendSession session;
        session.id = QStringLiteral("s1");
        session.userId = 5;
        session.dbName = QStringLiteral("db");
        odoo().session().set(session);
        odoo().loggedIn().set(true);
    }
    void TearDown() override
    {
        // The app environment goes first, while the server it was started against still exists.
        env.reset();
        fake.reset();
    }

    void answer(const std::string &model, const std::string &method, Answer fn)
    {
        // A second call for the same model and method replaces the first, which is how tests
        // change one answer after scriptOrder. The lock is needed because the request handler
        // reads the same map.
        std::lock_guard lock(mutex);
        answers[{model, method}] = std::move(fn);
    }
    void execution(qint64 lineId, int status, Json body)
    {
        fake->on("GET", "/web/app/order_process_execution/" + std::to_string(lineId),
            [status, body](const httplib::Request &, httplib::Response &res) {
                res.status = status;
                res.set_content(body.dump(), "application/json");
            });
    }

    // A line row whose step `number` needs a retake (id, title, modes given), others not.
    static Json lineRow(qint64 id, Json definition, std::map<int, std::array<Json, 4>> steps)
    {
        // Relations are written as Odoo sends them, a pair of id and name; `definition` is either
        // such a pair or false.
        Json row = Json{{"id", id}, {"order_id", Json::array({1, "S00001"})}, {"order_process_definition_id", definition}};
        // A row has numbered fields for ten steps. A step is flagged because it has an entry in
        // `steps`, whatever the entry holds, so a test can build a flagged step whose id is false
        // or 0. Steps without an entry get false, Odoo's value for an empty field.
        for (int n = 1; n <= 10; ++n) {
            const auto it = steps.find(n);
            row[SaleOrderLineRetakeInfo::stepKey(n, "_id")] = it == steps.end() ? Json(false) : it->second[0];
            row[SaleOrderLineRetakeInfo::stepKey(n, "_title")] = it == steps.end() ? Json(false) : it->second[1];
            row[SaleOrderLineRetakeInfo::stepKey(n, "_need_retake")] = it != steps.end();
            row[SaleOrderLineRetakeInfo::stepKey(n, "_adquisition_mode")] = it == steps.end() ? Json(false) : it->second[2];
            row[SaleOrderLineRetakeInfo::stepKey(n, "_retake_mode")] = it == steps.end() ? Json(false) : it->second[3];
            row[SaleOrderLineRetakeInfo::stepKey(n, "_retake_ids")] = Json::array();
        }
        return row;
    }

    static Json item(qint64 id)
    {
        // Every text is false rather than "", so reading an item also tests that false is taken as
        // an empty text.
        return Json{{"id", id}, {"title", false}, {"description", false}, {"media_type", false}, {"angle", false},
            {"angle_required", false}, {"inclination", false}, {"inclination_required", false},
            {"overlay_left_url", false}, {"overlay_right_url", false}};
    }

    static Json snapshot(std::vector<std::tuple<qint64, const char *, Json>> slotRows)
    {
        // All slots land in one step. `review` is Json because the field holds either a text or
        // false, and an empty `slotRows` gives an execution whose step has no slots.
        Json list = Json::array();
        for (const auto &[id, state, review] : slotRows)
            list.push_back(Json{{"id", id}, {"sequence", 1}, {"required", true}, {"allowed_extensions", Json::array({"pdf"})},
                {"state", state}, {"generation", 0}, {"review_state", review}, {"retake_reason_ids", Json::array()},
                {"retake_additional_info", false}, {"definition_step_id", 4}, {"title", "Scan"}, {"description", false}});
        return Json{{"state", "active"}, {"steps", Json::array({Json{{"id", 1}, {"sequence", 1}, {"title", "Files"},
            {"slots", list}, {"description", false}, {"definition_step_id", 4}, {"for_process_type", "both"}}})}};
    }

    // Line 1 (definition 1): step 11 with items 101 (line media 501, to retake), 102 (502,
    // done) and 103 (503, to retake); line 2 without a definition and nothing to retake; the
    // executions as given.
    void scriptOrder(Json lineOneExecution, int lineOneStatus = 200)
    {
        // The texts of step 11 are false here, so its title and modes must read as empty while the
        // id and the retake flag still count.
        answer("sale.order.line", "search_read", [](const Json &) {
            return Json::array({lineRow(1, Json::array({1, "Leg cover"}), {{1, {11, false, false, false}}}),
                lineRow(2, false, {})});
        });
        answer("order.process.definition.step", "app_search_read",
            [](const Json &) { return Json::array({Json{{"id", 11}, {"title", false}, {"guide_html", "<p>guide</p>"}}}); });
        answer("order.process.definition.step.media", "search_read",
            [](const Json &) { return Json::array({item(101), item(102), item(103)}); });
        answer("sale.order.line.media", "search_read", [](const Json &params) {
            // Two different reads reach this model and method, and the first condition of the
            // domain tells them apart: a filter on "id" is the read of receipts, anything else
            // asks for the line media of one definition item.
            const Json &domain = params["args"][0];
            if (domain[0][0] == "id")
                return Json::array(); // receipts: scripted by the tests that read them
            // The value of the second condition is the definition item. Item 101 gives line media
            // 501, and 102 gives 502, the one reported as done.
            const qint64 definitionItem = domain[1][2].get<qint64>();
            const qint64 id = definitionItem + 400;
            return Json::array({Json{{"id", id}, {"status", id == 502 ? "done" : "retake"},
                {"retake_additional_info", false}}});
        });
        answer("retake.reason", "search_read", [](const Json &) { return Json::array(); });
        execution(1, lineOneStatus, lineOneExecution);
        execution(2, 404, Json{{"error", "not_found"}});
    }

    OrderRetakeManager &retakes() { return retakeManager(); }

    std::unique_ptr<FakeHttpServer> fake;
    std::unique_ptr<AppTestEnv> env;
    std::mutex mutex;
    // Scripts by (model, method); guarded by `mutex`, because requests are answered while the test
    // body may be changing them.
    std::map<std::pair<std::string, std::string>, Answer> answers;
};

} // namespace

// Runs _applyMediaStatus on one step at a time and checks the return value, the step status that
// results from its photos, and the reset event.
TEST(OrderRetakeRules, ApplyingAStatusRollsTheRetakeStepsUp)
{
    AppTestEnv env(QStringLiteral("http://127.0.0.1:9"));
    using M = MediaStatus;
    struct Case {
        const char *name;
        OrderWizardDataStep step;
        std::optional<qint64> mediaId;
        MediaStatus status;
        bool trackReset;
        bool changed;
        StepStatus rolled;
        int resetEvents;
    };
    // With photos {done, upload_pending}, setting photo 2 to done makes the step done, and setting
    // it to error makes the step error although photo 1 is done. The last three cases must change
    // nothing: a step without a retake mode, an id no photo has, and no id.
    const Case cases[] = {
        {"both done", stepOf({M::done, M::upload_pending}), 2, M::done, true, true, StepStatus::done, 0},
        {"a failure wins over done", stepOf({M::done, M::upload_pending}), 2, M::error, true, true, StepStatus::error, 0},
        {"uploading", stepOf({M::upload_pending, M::pending}), 2, M::uploading, true, true, StepStatus::uploading, 0},
        {"a done step back to pending reports it", stepOf({M::pending, M::done}, StepStatus::done), 1, M::upload_pending,
            true, true, StepStatus::pending, 1},
        {"silently without tracking", stepOf({M::pending, M::done}, StepStatus::done), 1, M::upload_pending, false, true,
            StepStatus::pending, 0},
        {"an order-wizard step is never touched", stepOf({M::done, M::done}, StepStatus::done, false), 2, M::error, true,
            false, StepStatus::done, 0},
        {"another item", stepOf({M::done, M::done}, StepStatus::done), 9, M::error, true, false, StepStatus::done, 0},
        {"no item id", stepOf({M::done, M::done}, StepStatus::done), std::nullopt, M::error, true, false,
            StepStatus::done, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The environment is shared by the cases, so events of an earlier one would spoil the
        // count below.
        env.events.clear();
        QList<OrderWizardDataStep> steps = {c.step};
        // The 7 is the order id, which comes back as order_id in the reset event.
        EXPECT_EQ(OrderRetakeManager::_applyMediaStatus(steps, c.mediaId, c.status, 7, c.trackReset), c.changed);
        EXPECT_EQ(steps[0].status, c.rolled);
        EXPECT_EQ(int(env.events.size()), c.resetEvents);
        if (c.resetEvents) {
            EXPECT_EQ(env.events[0].first, QString::fromLatin1(OrderRetakeManager::stepResetEvent));
            // Photo 1 went back to upload_pending and photo 2 is still done, hence 1 completed of
            // 2.
            EXPECT_EQ(env.events[0].second,
                (Json{{"step_id", 4}, {"completed_medias", 1}, {"total_medias", 2}, {"order_id", 7}}));
        }
    }
}

TEST(OrderRetakeRules, OnlyStatesPastTheRetakeCountAsCompleted)
{
    // An order without a state, or one refused, drafted or cancelled, is not completed; both
    // spellings of cancelled are covered.
    for (const char *state : {"", "precheck_refused", "draft", "cancel", "cancelled"})
        EXPECT_FALSE(OrderRetakeManager::_isCompletedState(QString::fromLatin1(state))) << state;
    for (const char *state : {"precheck", "production", "mockup_sent", "done"})
        EXPECT_TRUE(OrderRetakeManager::_isCompletedState(QString::fromLatin1(state))) << state;
}

TEST_F(ScriptedRetakeTest, EmptyTextsAndALineWithoutDefinitionOrRetakeDoNotEndTheRead)
{
    // Slot 7 is uploaded and rejected, so its id must be listed; slot 8 is still pending without a
    // review and must not be.
    scriptOrder(snapshot({{7, "uploaded", "rejected"}, {8, "pending", false}}));
    retakes().beginRetake(1);
    waitTask(retakes().initWizard());
    const auto lines = waitTask(retakes().getOrderLinesRetakeInfo(1));
    ASSERT_EQ(lines.size(), 2);

    // Step 11, whose false texts read as empty ones.
    EXPECT_EQ(lines[0].rejectedFileSlotIds, QList<qint64>{7});
    ASSERT_EQ(lines[0].retakeSteps.size(), 1);
    const OrderWizardDataStep &step = lines[0].retakeSteps[0];
    EXPECT_EQ(step.id, 11);
    EXPECT_EQ(step.title, QString());
    EXPECT_EQ(step.adquisitionMode, QString());
    EXPECT_EQ(step.retakeMode, QString());
    EXPECT_EQ(step.guideHtml, QStringLiteral("<p>guide</p>"));
    QList<qint64> items;
    for (const auto &media : step.medias) {
        // The id is an optional; scriptOrder gives one to each item it answers, so it is read
        // without a check.
        items << *media.lineMediaId;
        EXPECT_EQ(media.title, QString());
        EXPECT_EQ(media.mediaType, QString());
        EXPECT_EQ(media.overlayLeft, QString());
        EXPECT_EQ(media.retakeAdditionalInfo, QString());
        EXPECT_FALSE(media.angle);
    }
    // Item 102 has line media 502 with status done, so it is dropped from the step although the
    // definition lists it.
    EXPECT_EQ(items, (QList<qint64>{501, 503}));

    // No definition and nothing flagged: no steps; no execution: no slots.
    EXPECT_TRUE(lines[1].retakeSteps.isEmpty());
    EXPECT_TRUE(lines[1].rejectedFileSlotIds.isEmpty());
    // The lines are also published on the manager, not just returned; the failing reads in the
    // next test must leave this empty.
    ASSERT_TRUE(retakes().retakeLines().value());
}

// Never an empty retake that could be completed without its photos.
TEST_F(ScriptedRetakeTest, AnUnreadableExecutionValueOrFlaggedStepEndsTheRead)
{
    struct Case {
        const char *name;
        std::function<void(ScriptedRetakeTest &)> script;
    };
    // Most cases start from a readable order and replace just the line rows. In the id 0 case step
    // 1 is valid, so one bad flagged step must end the read of the whole order. The last case
    // separates a wrong type from an empty field: 5 as a retake mode fails, while false reads as
    // no mode.
    const Case cases[] = {
        {"a forbidden execution", [](ScriptedRetakeTest &t) { t.scriptOrder(Json{{"error", "forbidden"}}, 403); }},
        {"a flagged step of a line without a definition",
            [](ScriptedRetakeTest &t) {
                t.scriptOrder(snapshot({}));
                t.answer("sale.order.line", "search_read", [](const Json &) {
                    return Json::array({lineRow(2, false, {{1, {21, "Front", "camera_auto", "photo"}}})});
                });
            }},
        {"a flagged step with id 0",
            [](ScriptedRetakeTest &t) {
                t.scriptOrder(snapshot({}));
                t.answer("sale.order.line", "search_read", [](const Json &) {
                    return Json::array({lineRow(1, Json::array({1, "Leg cover"}),
                        {{1, {11, "Front", "camera_auto", "photo"}}, {2, {0, "Zero id", "camera_auto", "photo"}}})});
                });
            }},
        {"a flagged step without an id",
            [](ScriptedRetakeTest &t) {
                t.scriptOrder(snapshot({}));
                t.answer("sale.order.line", "search_read", [](const Json &) {
                    return Json::array({lineRow(1, Json::array({1, "Leg cover"}), {{3, {false, "No id", "camera_auto", "photo"}}})});
                });
            }},
        {"a number for a retake mode",
            [](ScriptedRetakeTest &t) {
                t.scriptOrder(snapshot({}));
                t.answer("sale.order.line", "search_read", [](const Json &) {
                    return Json::array({lineRow(1, Json::array({1, "Leg cover"}), {{1, {11, "Front", "camera_auto", 5}}})});
                });
            }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.script(*this);
        // Starts the retake anew for each case on the same manager.
        retakes().beginRetake(1);
        EXPECT_ANY_THROW(waitTask(retakes().getOrderLinesRetakeInfo(1)));
        // Nothing may be published after a failed read, not even the lines that could be read.
        EXPECT_FALSE(retakes().retakeLines().value());
    }
}

TEST_F(ScriptedRetakeTest, ReceiptsGiveTheCountsOfReceivedPhotosAndFiles)
{
    struct Case {
        const char *name;
        Json photos; // rows of the receipts read
        Json files;  // the execution's slots 7 and 8 (both rejected when the lines were read)
        RetakeCompletionStatus expected;
        QList<qint64> done; // items read as done afterwards; the others as pending
    };
    const Json refused = snapshot({{7, "uploaded", "rejected"}, {8, "uploaded", "rejected"}});
    // The expected values start with photos wanted, photos received, files wanted and files
    // received. A photo counts when the backend holds a non-empty file and its status is a text
    // other than "retake", so 503 counts as "pending". A file counts when its slot is uploaded and
    // not rejected, so "accepted", "pending" and false all count.
    const Case cases[] = {
        {"nothing received",
            Json::array({Json{{"id", 501}, {"status", "retake"}, {"media_file", "9 bytes"}},
                Json{{"id", 503}, {"status", "retake"}, {"media_file", false}}}),
            refused, {2, 0, 2, 0, true, false, false, false}, {}},
        {"an empty file or a status that is not a text",
            Json::array({Json{{"id", 501}, {"status", "done"}, {"media_file", ""}},
                Json{{"id", 503}, {"status", false}, {"media_file", "9 bytes"}}}),
            snapshot({{7, "pending", false}, {8, "uploaded", "rejected"}}), {2, 0, 2, 0, true, false, false, false}, {}},
        {"one photo and one file",
            Json::array({Json{{"id", 501}, {"status", "done"}, {"media_file", "9 bytes"}}}),
            snapshot({{7, "uploaded", "pending"}, {8, "uploaded", "rejected"}}), {2, 1, 2, 1, true, false, false, false},
            {501}},
        {"a done photo the backend does not hold", Json::array(), refused, {2, 0, 2, 0, true, false, false, false}, {}},
        {"everything",
            Json::array({Json{{"id", 501}, {"status", "done"}, {"media_file", "9 bytes"}},
                Json{{"id", 503}, {"status", "pending"}, {"media_file", "9 bytes"}}}),
            snapshot({{7, "uploaded", "accepted"}, {8, "uploaded", false}}), {2, 2, 2, 2, true, false, false, false},
            {501, 503}},
    };
    // Both slots are rejected and photos 501 and 503 are to be retaken when the lines are read,
    // which fixes the totals at 2 and 2 for all cases.
    scriptOrder(refused);
    retakes().beginRetake(1);
    waitTask(retakes().initWizard());
    waitTask(retakes().getOrderLinesRetakeInfo(1));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Json photos = c.photos;
        // From here on this replaces the item answers of scriptOrder too. That works because the
        // lines have already been read and a refresh asks for receipts.
        answer("sale.order.line.media", "search_read", [photos](const Json &) { return photos; });
        execution(1, 200, c.files);
        const RetakeCompletionStatus status = waitTask(retakes().refreshCompletion());
        EXPECT_EQ(status, c.expected);
        EXPECT_EQ(retakes().completion().value(), c.expected);
        // In this table both photos arrive only together with both files, so two done photos stand
        // for a complete retake.
        EXPECT_EQ(status.canComplete(), c.done.size() == 2);
        // A photo marked done that the backend does not hold goes back to pending.
        for (const auto &media : (*retakes().retakeLines().value())[0].retakeSteps[0].medias) {
            EXPECT_EQ(media.status, c.done.contains(*media.lineMediaId) ? MediaStatus::done : MediaStatus::pending)
                << *media.lineMediaId;
        }
    }
}

// Checks that a refresh whose basis changed while it was reading returns a default status and
// leaves the published one untouched.
TEST_F(ScriptedRetakeTest, ARefreshOvertakenByAnOutcomeOrALaterRefreshPublishesNothing)
{
    scriptOrder(snapshot({}));
    retakes().beginRetake(1);
    waitTask(retakes().initWizard());
    waitTask(retakes().getOrderLinesRetakeInfo(1));
    const Json received = Json::array({Json{{"id", 501}, {"status", "done"}, {"media_file", "9 bytes"}},
        Json{{"id", 503}, {"status", "done"}, {"media_file", "9 bytes"}}});
    answer("sale.order.line.media", "search_read", [received](const Json &) {
        // Holds the receipts back long enough for the test to act while the refresh is still
        // waiting.
        std::this_thread::sleep_for(300ms);
        return received;
    });

    // An upload outcome while the receipts are read.
    auto overtaken = retakes().refreshCompletion();
    waitTask(retakes().updateMediaUploadStatus(501, MediaStatus::uploading));
    EXPECT_EQ(waitTask(std::move(overtaken)), RetakeCompletionStatus{});
    // The receipts reported both photos as done, yet the result is discarded because 501 began
    // uploading in the meantime.
    EXPECT_FALSE(retakes().completion().value().ready);

    // Two refreshes at once: only the later one counts.
    auto earlier = retakes().refreshCompletion();
    auto later = retakes().refreshCompletion();
    // The overtaken refresh ends normally with a default status; it does not throw.
    EXPECT_EQ(waitTask(std::move(earlier)), RetakeCompletionStatus{});
    const RetakeCompletionStatus last = waitTask(std::move(later));
    // Two photos wanted and two received, and no files, since the execution was scripted without
    // slots.
    EXPECT_EQ(last, (RetakeCompletionStatus{2, 2, 0, 0, true, false, false, false}));
    EXPECT_EQ(retakes().completion().value(), last);
}
