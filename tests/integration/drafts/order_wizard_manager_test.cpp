#include "integration/backend_manager_fixture.h"

#include "logic/drafts/order_wizard_data_collection.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/odoo/odoo_model_call.h"
#include "logic/odoo/odoo_product_manager.h"
#include "logic/odoo/query_errors.h"
#include "logic/session/backend_rpc_client.h"
#include "platform/network_timeouts.h"
#include "platform/object_store/object_store.h"
#include "wait_until.h"
#include "short_writes.h"

#include <QSignalSpy>

#include <set>

namespace {

OrderProcessUploadWork work(qint64 lineId, qint64 slotId, std::optional<QString> key = std::nullopt, qint64 epoch = 0)
{
    OrderProcessUploadWork w;
    w.lineId = lineId;
    w.slotId = slotId;
    w.fileKey = std::move(key);
    w.callbackEpoch = epoch;
    return w;
}

class OrderWizardManagerTest : public DevServerManagerTest {
protected:
    OrderWizardManager &wizard() { return orderWizard(); }
    qorb::ObjectStore &store() { return *qorb::ObjectStore::getInstance(); }
    std::vector<OrderWizardDataCollection::Entry> stored() { return orderWizardDatas(store()).all(); }
    // Replaces the current draft's content and stores it.
    void setDraft(OrderWizardData draft)
    {
        draft.localId = wizard().draft() ? wizard().draft()->localId : OrderWizardData::autoIncrement;
        wizard().draft() = std::move(draft);
        waitTask(wizard().saveIsarOrder());
    }
    // Rows of a model as the backend holds them now, newest first.
    Json backendRows(const char *model, Json domain, Json fields)
    {
        Json kwargs = Json::object();
        kwargs["fields"] = std::move(fields);
        kwargs["order"] = "id desc";
        Json request = OdooModelCall::params(model, "search_read", Json::array({std::move(domain)}), kwargs);
        return waitTask(OdooModelCall::run(std::move(request), std::nullopt));
    }
    std::vector<qint64> orderIds()
    {
        std::vector<qint64> ids;
        for (const Json &row : backendRows("sale.order", Json::array(), Json::array({"id"})))
            ids.push_back(row["id"].get<qint64>());
        return ids;
    }
    // The product of the order's first line.
    qint64 lineProduct(qint64 orderId)
    {
        const Json domain = Json::array({Json::array({"order_id", "=", orderId})});
        const Json lines = backendRows("sale.order.line", domain, Json::array({"product_id"}));
        return lines.empty() ? -1 : lines.back()["product_id"][0].get<qint64>();
    }
    // The attribute values (colour, width) of a variant as the backend holds them.
    std::set<qint64> variantValues(qint64 productId)
    {
        std::set<qint64> values;
        const Json variant = backendRows("product.product", Json::array({Json::array({"id", "=", productId})}),
                                         Json::array({"product_template_attribute_value_ids"}));
        if (variant.empty())
            return values;
        const Json rows = backendRows("product.template.attribute.value",
                                      Json::array({Json::array({"id", "in",
                                                                variant[0]["product_template_attribute_value_ids"]})}),
                                      Json::array({"product_attribute_value_id"}));
        for (const Json &row : rows)
            values.insert(row["product_attribute_value_id"][0].get<qint64>());
        return values;
    }
    bool sent(const char *method)
    {
        const auto all = calls();
        return std::any_of(all.begin(), all.end(), [&](const Json &c) { return c.value("method", std::string()) == method; });
    }
    std::vector<std::optional<qint64>> storedOrderIds()
    {
        std::vector<std::optional<qint64>> ids;
        for (const auto &entry : stored())
            ids.push_back(entry.draft ? entry.draft->id : std::nullopt);
        return ids;
    }
};

} // namespace

TEST_F(OrderWizardManagerTest, EachWizardStartStoresANewDraftAndThePlaceholderOrder)
{
    waitTask(wizard().initWizard());
    wizard().orderId().set(55);
    waitTask(wizard().initWizard());

    ASSERT_EQ(stored().size(), 2u);
    ASSERT_TRUE(wizard().draft());
    EXPECT_EQ(wizard().draft()->localId, stored()[1].localId);
    EXPECT_EQ(wizard().orderId().value(), -1);
    ASSERT_TRUE(wizard().draftOrder().value());
    EXPECT_EQ(wizard().draftOrder().value()->id, -1);
    EXPECT_EQ(wizard().draftOrder().value()->partnerId, 10);
    EXPECT_EQ(wizard().draftOrder().value()->qorbStateDisplay, QStringLiteral("Draft"));
    EXPECT_EQ(env->eventNames(), (std::vector<QString>{QStringLiteral("order_wizard_started"),
                                     QStringLiteral("begin_checkout"), QStringLiteral("order_wizard_started"),
                                     QStringLiteral("begin_checkout")}));
    const auto principal = stored()[0].draft->principal;
    ASSERT_TRUE(principal);
    EXPECT_EQ(principal->userId, 6);
    EXPECT_EQ(principal->database, QStringLiteral("bcqi-fhsw"));
    EXPECT_EQ(principal->baseUrl, server().baseUrl());
}

TEST_F(OrderWizardManagerTest, UploadOutcomesRollEveryStepUp)
{
    using M = MediaStatus;
    using S = StepStatus;
    struct Case {
        const char *name;
        S before;
        std::vector<std::pair<qint64, M>> items; // line media id, status
        qint64 mediaId;
        M status;
        S after;
        bool resetEvent;
    };
    const Case cases[] = {
        {"no match, no items: untouched", S::pending, {}, 5, M::done, S::pending, false},
        {"unknown id changes nothing", S::pending, {{1, M::pending}}, 99, M::done, S::pending, false},
        {"done, done, error", S::pending, {{1, M::done}, {2, M::done}, {3, M::pending}}, 3, M::error, S::error, false},
        {"uploading, pending", S::pending, {{1, M::pending}, {2, M::pending}}, 1, M::uploading, S::uploading, false},
        {"upload_pending twice from error", S::error, {{1, M::upload_pending}, {2, M::error}}, 2, M::upload_pending,
            S::pending, true},
        {"upload_pending twice, already pending", S::pending, {{1, M::upload_pending}, {2, M::pending}}, 2,
            M::upload_pending, S::pending, false},
        {"all done after an error", S::error, {{1, M::done}, {2, M::error}}, 2, M::done, S::done, false},
        {"a shared line media id moves both", S::pending, {{4, M::pending}, {4, M::pending}}, 4, M::done, S::done,
            false},
    };
    waitTask(wizard().initWizard());
    wizard().orderId().set(77);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OrderWizardData draft;
        OrderWizardDataStep step;
        step.id = 30;
        step.status = c.before;
        for (const auto &[lineMediaId, status] : c.items) {
            OrderWizardDataStepMedia media;
            media.lineMediaId = lineMediaId;
            media.status = status;
            step.medias.append(media);
        }
        draft.steps = {step};
        setDraft(draft);
        env->events.clear();
        QSignalSpy written(&store(), &qorb::ObjectStore::changed);

        waitTask(wizard().updateMediaUploadStatus(c.mediaId, c.status));

        // A draft in which nothing matched is not written.
        const bool matched = std::any_of(c.items.begin(), c.items.end(), [&](const auto &i) { return i.first == c.mediaId; });
        EXPECT_EQ(written.count(), matched ? 1 : 0);
        const auto reread = orderWizardDatas(store()).get(wizard().draft()->localId);
        ASSERT_TRUE(reread);
        EXPECT_EQ(reread->steps[0].status, c.after);
        for (int i = 0; i < int(c.items.size()); ++i)
            EXPECT_EQ(reread->steps[0].medias[i].status, c.items[i].first == c.mediaId ? c.status : c.items[i].second);
        EXPECT_EQ(eventCount(QString::fromLatin1(OrderWizardManager::stepResetEvent)), c.resetEvent ? 1 : 0);
        if (c.resetEvent) {
            EXPECT_EQ(dumped(lastEvent(QString::fromLatin1(OrderWizardManager::stepResetEvent))),
                R"({"step_id":30,"completed_medias":0,"total_medias":2,"order_id":77})");
        }
    }
}

TEST_F(OrderWizardManagerTest, WorkListReplacesBySlotAndRemovesByKey)
{
    // Before any wizard start: an empty list and one new empty draft.
    EXPECT_TRUE(waitTask(wizard().listOrderProcessUploadWork()).isEmpty());
    ASSERT_EQ(stored().size(), 1u);

    OrderWizardData draft;
    draft.orderProcessUploadWork = {work(7, 3, QStringLiteral("a")), work(7, 4, QStringLiteral("b")),
        work(7, 3, QStringLiteral("c")), work(8, 1)};
    setDraft(draft);
    waitTask(wizard().saveOrderProcessUploadWork(work(7, 3, QStringLiteral("d"), 2)));
    auto works = waitTask(wizard().listOrderProcessUploadWork());
    ASSERT_EQ(works.size(), 3);
    EXPECT_EQ(works[0].fileKey, QStringLiteral("b"));
    EXPECT_EQ(works[1].slotId, 1);
    EXPECT_EQ(works[2].fileKey, QStringLiteral("d"));
    EXPECT_EQ(works[2].callbackEpoch, 2);

    QSignalSpy written(&store(), &qorb::ObjectStore::changed);
    waitTask(wizard().removeOrderProcessUploadWork(QStringLiteral("nobody")));
    EXPECT_EQ(written.count(), 1);
    waitTask(wizard().removeOrderProcessUploadWork(QStringLiteral("b")));
    works = waitTask(wizard().listOrderProcessUploadWork());
    ASSERT_EQ(works.size(), 2);
    EXPECT_FALSE(works[0].fileKey);
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(OrderWizardManagerTest, AFailedFirstWriteIsRetriedOnAReopenedStore)
{
    waitTask(wizard().initWizard());
    const auto before = wizard().database();
    qorb::ObjectStore::failNextWritesForTesting(1);
    wizard().draft()->serialNumber = QStringLiteral("SN-1");
    waitTask(wizard().saveIsarOrder());
    EXPECT_NE(wizard().database(), before);
    EXPECT_FALSE(before->isOpen());
    EXPECT_EQ(orderWizardDatas(store()).get(wizard().draft()->localId)->serialNumber, QStringLiteral("SN-1"));

    qorb::ObjectStore::failNextWritesForTesting(2);
    EXPECT_THROW(waitTask(wizard().saveIsarOrder()), qorb::ObjectStoreError);
    qorb::ObjectStore::failNextWritesForTesting(0);

    // A handle closed by another holder fails a reload; the next save reopens.
    store().close();
    EXPECT_THROW(waitTask(wizard().getIsarOrder()), qorb::ObjectStoreError);
    waitTask(wizard().saveIsarOrder());
    ASSERT_TRUE(wizard().database());
    EXPECT_TRUE(wizard().database()->isOpen());
    EXPECT_TRUE(waitTask(wizard().getIsarOrder()));

    // Without a current draft, saving fails twice and is reported.
    wizard().draft().reset();
    EXPECT_THROW(waitTask(wizard().saveIsarOrder()), StateError);
    // An outcome still reaches the stored drafts.
    EXPECT_NO_THROW(waitTask(wizard().updateMediaUploadStatus(1, MediaStatus::done)));
}

// After a restart the current draft is a new one: an outcome must still reach the draft that
// holds the photo, and no later save of the draft in memory may undo it.
TEST_F(OrderWizardManagerTest, OutcomesReachEveryStoredDraftOfThePrincipalInOneWrite)
{
    auto item = [](qint64 id, MediaStatus status) {
        OrderWizardDataStepMedia media;
        media.lineMediaId = id;
        media.status = status;
        return media;
    };
    auto stepOf = [](qint64 stepId, QList<OrderWizardDataStepMedia> medias, std::optional<QString> retake = {}) {
        OrderWizardDataStep step;
        step.id = stepId;
        step.status = StepStatus::uploading;
        step.medias = std::move(medias);
        step.retakeMode = std::move(retake);
        return step;
    };
    waitTask(wizard().initWizard());
    OrderWizardData earlier;
    earlier.steps = {stepOf(1, {item(5, MediaStatus::upload_pending), item(6, MediaStatus::done)}), stepOf(2, {}),
                     stepOf(3, {item(5, MediaStatus::upload_pending)}, QStringLiteral("photo"))};
    setDraft(earlier);
    const qint64 earlierId = wizard().draft()->localId;
    OrderWizardData foreign;
    foreign.principal = BackendPrincipal{server().baseUrl(), QStringLiteral("bcqi-fhsw"), 2};
    foreign.steps = {stepOf(1, {item(5, MediaStatus::upload_pending)})};
    orderWizardDatas(store()).put(foreign);
    waitTask(wizard().initWizard());
    OrderWizardData current;
    current.steps = {stepOf(4, {item(8, MediaStatus::upload_pending)})};
    setDraft(current);

    QSignalSpy written(&store(), &qorb::ObjectStore::changed);
    waitTask(wizard().updateMediaUploadStatus(5, MediaStatus::done));
    ASSERT_EQ(written.count(), 1);
    EXPECT_EQ(written[0][0].toLongLong(), earlierId);
    const auto reread = orderWizardDatas(store()).get(earlierId);
    EXPECT_EQ(reread->steps[0].medias[0].status, MediaStatus::done);
    EXPECT_EQ(reread->steps[0].status, StepStatus::done);
    EXPECT_EQ(reread->steps[1].status, StepStatus::done) << "a step without items rolls up to done";
    EXPECT_EQ(reread->steps[2].medias[0].status, MediaStatus::upload_pending) << "retake steps are not ours";
    EXPECT_EQ(orderWizardDatas(store()).get(foreign.localId)->steps[0].medias[0].status, MediaStatus::upload_pending);

    // The current draft changes in memory too, so that its next save keeps the outcome.
    waitTask(wizard().updateMediaUploadStatus(8, MediaStatus::done));
    EXPECT_EQ(wizard().draft()->steps[0].medias[0].status, MediaStatus::done);
    waitTask(wizard().saveIsarOrder());
    EXPECT_EQ(orderWizardDatas(store()).get(wizard().draft()->localId)->steps[0].status, StepStatus::done);

    // The reconciler's mark: upload_pending items of its scope only.
    written.clear();
    wizard().markPendingMediaDone(store(), 5, true);
    ASSERT_EQ(written.count(), 1);
    const auto marked = orderWizardDatas(store()).get(earlierId);
    EXPECT_EQ(marked->steps[2].medias[0].status, MediaStatus::done);
    EXPECT_EQ(marked->steps[2].status, StepStatus::done);
    wizard().markPendingMediaDone(store(), 5, false);
    EXPECT_EQ(written.count(), 1) << "nothing left upload_pending";

    // A failed photo queued again still belongs to its stored draft.
    OrderWizardData failed;
    failed.principal = BackendPrincipal::current();
    failed.steps = {stepOf(7, {item(9, MediaStatus::error)})};
    orderWizardDatas(store()).put(failed);
    waitTask(wizard().updateMediaUploadStatus(9, MediaStatus::upload_pending));
    EXPECT_EQ(orderWizardDatas(store()).get(failed.localId)->steps[0].medias[0].status, MediaStatus::upload_pending);
}

TEST_F(OrderWizardManagerTest, AllWorksOfTheSignedInPrincipalAndNoOneElse)
{
    waitTask(wizard().initWizard());
    OrderWizardData first;
    first.orderProcessUploadWork = {work(1, 1, QStringLiteral("k1"))};
    setDraft(first);
    waitTask(wizard().initWizard());
    OrderWizardData second;
    second.orderProcessUploadWork = {work(2, 1, QStringLiteral("k2")), work(2, 2, QStringLiteral("k3"))};
    setDraft(second);

    OrderWizardData foreign;
    foreign.principal = BackendPrincipal{server().baseUrl(), QStringLiteral("bcqi-fhsw"), 2};
    foreign.orderProcessUploadWork = {work(9, 9, QStringLiteral("other user"))};
    orderWizardDatas(store()).put(foreign);

    const auto works = waitTask(wizard().listAllOrderProcessUploadWork());
    ASSERT_EQ(works.size(), 3);
    EXPECT_EQ(works[0].fileKey, QStringLiteral("k1"));
    EXPECT_EQ(works[2].fileKey, QStringLiteral("k3"));
    EXPECT_EQ(stored().size(), 3u);

    odoo().session().set(std::nullopt);
    EXPECT_TRUE(waitTask(wizard().listAllOrderProcessUploadWork()).isEmpty());
}

TEST_F(OrderWizardManagerTest, ADraftThatCameToNothingIsRemovedAndOneWithAnOrderOrWorkIsKept)
{
    OrderWizardDataStepMedia waiting;
    waiting.status = MediaStatus::upload_pending;
    OrderWizardDataStep step;
    step.medias = {waiting};
    struct Case {
        const char *name;
        std::optional<qint64> orderId;
        QList<OrderProcessUploadWork> works;
        QList<OrderWizardDataStep> steps;
        bool removed;
    };
    const Case cases[] = {
        {"no order, no work", std::nullopt, {}, {OrderWizardDataStep()}, true},
        {"an order", 55, {}, {}, false},
        {"a direct upload", std::nullopt, {work(1, 1, QStringLiteral("k1"))}, {}, false},
        {"a photo waiting for its upload", std::nullopt, {}, {step}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier draft, then the current one: each is decided the same way.
        waitTask(wizard().initWizard());
        OrderWizardData earlier;
        earlier.id = c.orderId;
        earlier.orderProcessUploadWork = c.works;
        earlier.steps = c.steps;
        setDraft(earlier);
        const qint64 earlierId = wizard().draft()->localId;
        waitTask(wizard().initWizard());
        OrderWizardData current = earlier;
        setDraft(current);
        const qint64 currentId = wizard().draft()->localId;

        EXPECT_EQ(wizard().discardAbandonedDraft(earlierId), c.removed);
        EXPECT_EQ(orderWizardDatas(store()).get(earlierId).has_value(), !c.removed);
        EXPECT_EQ(wizard().discardAbandonedDraft(currentId), c.removed);
        EXPECT_EQ(orderWizardDatas(store()).get(currentId).has_value(), !c.removed);
        ASSERT_TRUE(wizard().draft());
        EXPECT_EQ(wizard().draft()->localId == currentId, !c.removed) << "a removed current draft is not written again";
        EXPECT_FALSE(wizard().discardAbandonedDraft(OrderWizardData::autoIncrement));
        EXPECT_FALSE(wizard().discardAbandonedDraft(9999));
    }
}

TEST_F(OrderWizardManagerTest, ACreatedOrderBecomesTheStoredDraftsOrderAndAFailedOneLeavesItUntouched)
{
    auto values = [] {
        Json line = {{"product_id", 1}, {"product_uom_qty", 1.0}, {"process_type", "steps"},
            {"order_process_definition_id", nullptr}};
        return Json{{"partner_id", 10}, {"order_line", Json::array({Json::array({0, 0, line})})}};
    };

    waitTask(wizard().initWizard());
    faultCall("sale.order", "app_create", 1);
    EXPECT_FALSE(failureOf(wizard().createOrder(values())).empty());
    EXPECT_EQ(wizard().orderId().value(), -1);
    EXPECT_EQ(wizard().draftOrder().value()->id, -1);
    EXPECT_FALSE(wizard().draft()->id);

    const SaleOrderExtended created = waitTask(wizard().createOrder(values()));
    ASSERT_GT(created.id, 0);
    ASSERT_TRUE(created.lines && !created.lines->isEmpty());
    EXPECT_EQ(wizard().orderId().value(), created.id);
    EXPECT_EQ(wizard().draftOrder().value()->id, created.id);
    const auto kept = orderWizardDatas(store()).get(wizard().draft()->localId);
    ASSERT_TRUE(kept);
    const OrderWizardData current = *wizard().draft();
    for (const OrderWizardData *draft : {&current, &*kept}) {
        EXPECT_EQ(draft->id, created.id);
        EXPECT_EQ(draft->serialNumber, created.serialNumber);
        EXPECT_EQ(draft->validProcessTypes, created.lines->first().validProcessTypes);
        EXPECT_EQ(draft->directUploadExtensions, created.lines->first().directUploadExtensions);
    }
}

// A step's save overtaken by a reset of the wizard (cancelled, or started again) neither
// creates nor writes an order, and leaves the wizard's order as the reset left it.
TEST_F(OrderWizardManagerTest, ASaveOvertakenByAResetWritesNothing)
{
    const ProductExtended product = waitTask(productManager().getProductExtended(2));
    const struct {
        const char *name;
        std::function<QCoro::Task<void>()> save;
    } cases[] = {
        {"order creation", [&] { return wizard().ensureOrder(product); }},
        {"configuration", [&] { return wizard().saveConfiguration(Json::object(), product); }},
        {"measurements", [&] { return wizard().saveMeasurements(product, QVariantMap()); }},
        {"extras", [&] { return wizard().saveExtras(Json::object(), {product}); }},
    };
    // A wizard reset (cancelled, started again) or gone without a reset (closed, session ended).
    // A left wizard's order stays readable until the next start.
    const struct {
        const char *name;
        std::function<void(quint64 wizard)> leave;
        bool keepsPlaceholder;
    } ways[] = {
        {"reset", [&](quint64) { wizard().resetOrder(); }, false},
        {"left", [&](quint64 token) { wizard().leaveWizard(token); }, true},
    };
    for (const auto &way : ways) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(way.name) + ", " + c.name);
            waitTask(wizard().initWizard());
            const quint64 token = wizard().currentWizard();
            wizard().draftOrder().set(SaleOrderExtended::placeholder(-1, 10));
            server().clearLog();
            QCoro::Task<void> running = c.save();
            way.leave(token);
            EXPECT_EQ(failureOf(std::move(running)), "the order wizard was left");
            for (const Json &call : calls())
                EXPECT_NE(call.value("method", std::string()).rfind("app_", 0), 0u) << call.dump();
            EXPECT_EQ(wizard().orderId().value(), -1);
            ASSERT_EQ(wizard().draftOrder().value().has_value(), way.keepsPlaceholder);
            if (way.keepsPlaceholder) {
                EXPECT_EQ(wizard().draftOrder().value()->id, -1);
            }
        }
    }

    // An earlier wizard's going leaves the current one's save alone.
    waitTask(wizard().initWizard());
    const quint64 earlier = wizard().currentWizard();
    waitTask(wizard().initWizard());
    QCoro::Task<void> creating = wizard().ensureOrder(product);
    wizard().leaveWizard(earlier);
    waitTask(std::move(creating));
    EXPECT_GT(wizard().orderId().value(), 0);
}

// Back on the first step cancels the wizard while the medias step's create is on the wire: the
// order it makes is left at the backend, as a cancelled wizard's order, and is neither the next
// wizard's order nor stamped onto a draft.
TEST_F(OrderWizardManagerTest, AnOrderCreatedAfterItsWizardWasLeftIsNeverAdopted)
{
    const ProductExtended first = waitTask(productManager().getProductExtended(2));
    const ProductExtended second = waitTask(productManager().getProductExtended(3));
    for (const bool startAnother : {true, false}) {
        SCOPED_TRACE(startAnother ? "cancelled, then another product started" : "cancelled alone");
        waitTask(wizard().initWizard());
        const qint64 cancelledDraft = wizard().draft()->localId;
        server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"}, {"method", "app_create"},
                            {"kind", "delay"}, {"delay_ms", 500}});
        server().clearLog();
        QCoro::Task<void> creating = wizard().ensureOrder(first);
        ASSERT_TRUE(waitUntil([&] { return sent("app_create"); }));
        // The cancel resets the order; the closed wizard's draft, holding nothing, goes.
        wizard().resetOrder();
        EXPECT_TRUE(wizard().discardAbandonedDraft(cancelledDraft));
        if (startAnother)
            waitTask(wizard().initWizard());
        EXPECT_EQ(failureOf(std::move(creating)), "the order wizard was left");

        const qint64 left = orderIds().front();
        const qint64 leftProduct = lineProduct(left);
        EXPECT_GT(leftProduct, 0) << "made at the backend";
        EXPECT_EQ(wizard().orderId().value(), -1);
        ASSERT_TRUE(wizard().draft());
        EXPECT_FALSE(wizard().draft()->id);
        for (const auto &id : storedOrderIds())
            EXPECT_NE(id, std::optional<qint64>(left)) << "no stored draft holds the left order";
        if (!startAnother) {
            EXPECT_FALSE(wizard().draftOrder().value());
            continue;
        }
        ASSERT_TRUE(wizard().draftOrder().value());
        EXPECT_EQ(wizard().draftOrder().value()->id, -1) << "the new wizard's placeholder";
        waitTask(wizard().ensureOrder(second));
        EXPECT_NE(wizard().orderId().value(), left);
        EXPECT_EQ(wizard().draft()->id, wizard().orderId().value());
        EXPECT_NE(lineProduct(wizard().orderId().value()), leftProduct);
        EXPECT_EQ(lineProduct(left), leftProduct) << "the left order keeps its line";
    }
}

// Retry adopts only an order the backend named. A create whose answer was lost is made
// again: what it may have made stays an unconfirmed draft, and an order of the same partner,
// product and medium that another session of the same user made meanwhile is never taken
// for it, nor written by this wizard.
TEST_F(OrderWizardManagerTest, ARetryAfterACreateWithoutAnswerAdoptsOnlyAnOrderTheBackendNamed)
{
    ShortWrites shortWrites;
    const ProductExtended product = waitTask(productManager().getProductExtended(2));
    const qint64 variant = waitTask(productManager().getProductFromTemplateConfiguration(Json::object(), product)).id;
    // Colour and width make the classic cover's variants: Blue, 60 cm is variant 1 and
    // Black, 80 cm variant 4.
    const ProductExtended classic = waitTask(productManager().getProductExtended(1));
    const Json blue60 = Json{{"1", "1"}, {"2", "3"}};
    const Json black80 = Json{{"1", "2"}, {"2", "4"}};
    const struct {
        const char *name;
        const char *method; // the call that fails
        const char *kind;
        bool made;     // the failed attempt made an order
        bool named;    // and the backend answered its id: Retry reads it instead of creating
        bool another;  // another session of the same user makes the same product meanwhile
        bool rechosen; // the classic cover configured Blue, 60 cm, then Black, 80 cm for Retry
    } cases[] = {
        {"answered after the deadline", "app_create", "no_length", true, false, false, false},
        {"an unreadable answer", "app_create", "truncated", false, false, false, false},
        {"connection lost before the work", "app_create", "drop", false, false, false, false},
        {"refused", "app_create", "rpc_error", false, false, false, false},
        {"made, its read-back refused", "search_read", "rpc_error", true, true, false, false},
        {"made, its read-back lost", "search_read", "drop", true, true, false, false},
        {"made, read-back lost, then another colour and width", "search_read", "drop", true, true, false, true},
        {"made, read-back refused, then another colour and width", "search_read", "rpc_error", true, true, false,
            true},
        {"answered after the deadline, then another colour and width", "app_create", "no_length", true, false, false,
            true},
        {"another session made one meanwhile, the lost create nothing", "app_create", "drop", false, false, true,
            false},
        {"another session made one meanwhile, the lost create one", "app_create", "no_length", true, false, true,
            false},
    };
    // The first step's save, for the first attempt and for Retry.
    const auto next = [&](bool rechosen, bool retry) {
        return rechosen ? wizard().saveConfiguration(retry ? black80 : blue60, classic) : wizard().ensureOrder(product);
    };
    const QString otherSession = server().signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        waitTask(wizard().initWizard());
        const qint64 partner = wizard().draftOrder().value()->partnerId;
        const auto before = orderIds();
        server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"}, {"method", c.method},
                            {"kind", c.kind}, {"delay_ms", 2000}});
        EXPECT_FALSE(failureOf(next(c.rechosen, false)).empty());
        EXPECT_EQ(wizard().orderId().value(), -1);
        ASSERT_EQ(orderIds().size(), before.size() + (c.made ? 1 : 0));
        const qint64 lost = c.made ? orderIds().front() : -1; // -1: no order was made

        // The other workstation's wizard: the same product, from the app's medium, with its own
        // patient reference.
        std::optional<qint64> others;
        Json othersOrder, othersLines;
        if (c.another) {
            Json values = OdooOrderManager::firstOrderValues(partner, variant);
            values["medium_id"] = server().callKw(otherSession, "sale.order", "get_app_medium_id", Json::array());
            others = server().callKw(otherSession, "sale.order", "app_create", Json::array({values})).get<qint64>();
            const Json reference = Json{{"patient_reference", "OTHER-WORKSTATION"}};
            server().callKw(otherSession, "sale.order", "app_write", Json::array({*others, reference}));
            othersOrder = backendRows("sale.order", Json::array({Json::array({"id", "=", *others})}), Json::array());
            othersLines = backendRows("sale.order.line", Json::array({Json::array({"order_id", "=", *others})}),
                                      Json::array());
        }

        server().clearLog();
        waitTask(next(c.rechosen, true));
        const auto after = orderIds();
        ASSERT_EQ(after.size(), before.size() + (c.made ? 1 : 0) + (c.another ? 1 : 0) + (c.named ? 0 : 1));
        EXPECT_EQ(sent("app_create"), !c.named);
        const qint64 own = wizard().orderId().value();
        EXPECT_EQ(own, after.front()) << "the order this attempt made, or the one the backend named";
        EXPECT_EQ(own == lost, c.named);
        EXPECT_NE(std::optional(own), others);
        EXPECT_EQ(wizard().draft()->id, own);
        EXPECT_EQ(orderWizardDatas(store()).get(wizard().draft()->localId)->id, own);
        // The line holds what was chosen last, colour and width alike.
        EXPECT_EQ(lineProduct(own), c.rechosen ? 4 : variant);
        if (c.rechosen) {
            EXPECT_EQ(variantValues(lineProduct(own)), (std::set<qint64>{2, 4})) << "Black, 80 cm";
        }
        if (!others)
            continue;

        // The wizard goes on with its own order; the other session's is left as it made it.
        waitTask(wizard().saveConfiguration(Json::object(), product));
        waitTask(wizard().saveMeasurements(product, QVariantMap()));
        waitTask(wizard().saveSummary(QVariantMap{{QStringLiteral("patient_reference"), QStringLiteral("THIS-WIZARD")}}));
        const Json ownOrder = backendRows("sale.order", Json::array({Json::array({"id", "=", own})}),
                                          Json::array({"patient_reference"}));
        EXPECT_EQ(ownOrder[0]["patient_reference"], "THIS-WIZARD");
        EXPECT_EQ(backendRows("sale.order", Json::array({Json::array({"id", "=", *others})}), Json::array()), othersOrder);
        EXPECT_EQ(backendRows("sale.order.line", Json::array({Json::array({"order_id", "=", *others})}), Json::array()),
                  othersLines);
        EXPECT_EQ(othersOrder[0]["patient_reference"], "OTHER-WORKSTATION");
    }

    // A medium call whose failure ends the create (the session expired and could not be renewed)
    // sends no order and leaves nothing to adopt: Retry, signed in again, creates one.
    waitTask(wizard().initWizard());
    const auto before = orderIds();
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"}, {"method", "get_app_medium_id"},
                        {"kind", "expired"}, {"count", -1}});
    server().clearLog();
    EXPECT_FALSE(failureOf(wizard().ensureOrder(product)).empty());
    EXPECT_FALSE(sent("app_create"));
    const Json seen = server().callKw(otherSession, "sale.order", "search_read", Json::array({Json::array()}),
                                      Json{{"fields", Json::array({"id"})}});
    EXPECT_EQ(seen.size(), before.size());
    server().reset(); // ends the fault
    ASSERT_TRUE(waitTask(odoo().login(nullptr, loginPassword(), loginName())));
    const auto demo = orderIds();
    server().clearLog();
    waitTask(wizard().ensureOrder(product));
    EXPECT_TRUE(sent("app_create"));
    ASSERT_EQ(orderIds().size(), demo.size() + 1);
    EXPECT_EQ(wizard().orderId().value(), orderIds().front());
}

// Retry after a made order whose read-back was lost: whatever befell the writes between the
// attempts, the order ends holding the colour and width chosen last, and one order is the
// wizard's. An order cancelled at the backend meanwhile is left as it is.
TEST_F(OrderWizardManagerTest, ARetryAfterALostReadBackOrdersTheLastChoice)
{
    ShortWrites shortWrites;
    const ProductExtended classic = waitTask(productManager().getProductExtended(1));
    // Blue, 60 cm is variant 1; Black, 80 cm variant 4.
    const Json blue60 = Json{{"1", "1"}, {"2", "3"}};
    const Json black80 = Json{{"1", "2"}, {"2", "4"}};
    const struct {
        const char *name;
        const char *writeFault;   // how the second attempt's write of its choice fails ("" none)
        const char *backendState; // what the backend made of the order between attempts ("" nothing)
        const Json *second;       // the choice of the second attempt, that fails (null: none)
        const Json *last;         // the choice of the attempt that goes through
        qint64 variant;           // what the wizard's order line holds at the end
        bool fresh;               // the wizard's order is a new one, the first left as it was
    } cases[] = {
        {"the write's answer lost, then the first choice again", "no_length", "", &black80, &blue60, 1, false},
        {"the write's answer lost, then the same choice", "no_length", "", &black80, &black80, 4, false},
        {"the write refused, then the same choice", "rpc_error", "", &black80, &black80, 4, false},
        {"the write refused, then the first choice again", "rpc_error", "", &black80, &blue60, 1, false},
        {"two retries, the same choice each", "", "", nullptr, &black80, 4, false},
        {"cancelled at the backend meanwhile", "", "cancel", nullptr, &black80, 4, true},
        {"sent as a quotation meanwhile", "", "sent", nullptr, &black80, 4, false},
    };
    const QString otherSession = server().signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        waitTask(wizard().initWizard());
        const auto before = orderIds();
        server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"}, {"method", "search_read"},
                            {"kind", "drop"}});
        EXPECT_FALSE(failureOf(wizard().saveConfiguration(blue60, classic)).empty());
        ASSERT_EQ(orderIds().size(), before.size() + 1);
        const qint64 first = orderIds().front();
        ASSERT_EQ(lineProduct(first), 1);
        if (*c.backendState) {
            server().callKw(otherSession, "sale.order", "write",
                            Json::array({Json::array({first}), Json{{"state", c.backendState}}}), Json::object());
        }
        if (c.second) {
            if (*c.writeFault) {
                server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"}, {"method", "app_write"},
                                    {"kind", c.writeFault}, {"delay_ms", 2000}});
            }
            EXPECT_FALSE(failureOf(wizard().saveConfiguration(*c.second, classic)).empty());
            EXPECT_EQ(wizard().orderId().value(), -1);
        } else if (!*c.backendState) {
            // A retry whose read of the made order is lost again.
            server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"}, {"method", "search_read"},
                                {"kind", "drop"}});
            EXPECT_FALSE(failureOf(wizard().saveConfiguration(*c.last, classic)).empty());
        }
        waitTask(wizard().saveConfiguration(*c.last, classic));

        const auto after = orderIds();
        ASSERT_EQ(after.size(), before.size() + (c.fresh ? 2 : 1));
        const qint64 own = wizard().orderId().value();
        EXPECT_EQ(own, c.fresh ? after.front() : first);
        EXPECT_EQ(wizard().draft()->id, own);
        EXPECT_EQ(lineProduct(own), c.variant) << "the line holds the choice made last";
        const Json firstOrder = backendRows("sale.order", Json::array({Json::array({"id", "=", first})}),
                                            Json::array({"state"}));
        ASSERT_EQ(firstOrder.size(), 1U);
        if (c.fresh) {
            EXPECT_EQ(firstOrder[0]["state"], c.backendState) << "left as the backend holds it";
            EXPECT_EQ(lineProduct(first), 1) << "the first order keeps its line";
        }
    }
}

// The order whose read-back was lost is confirmed at the backend before the retry (by the
// customer elsewhere, or the shop): the retry makes no second order beside it, however often
// Retry is pressed; one cancelled meanwhile is replaced by exactly one new order.
TEST_F(OrderWizardManagerTest, ARetryMakesNoSecondOrderBesideOneConfirmedMeanwhile)
{
    const ProductExtended classic = waitTask(productManager().getProductExtended(1));
    const Json blue60 = Json{{"1", "1"}, {"2", "3"}};
    const Json black80 = Json{{"1", "2"}, {"2", "4"}};
    const struct {
        const char *state; // what the backend made of the first order
        int retries;       // retries started at once (a double press)
        bool fresh;        // one new order is made and becomes the wizard's
    } cases[] = {
        {"sale", 1, false},
        {"done", 1, false},
        {"sale", 2, false},
        {"cancel", 2, true},
    };
    const QString otherSession = server().signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo"));
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.state) + ", " + std::to_string(c.retries) + " retries at once");
        waitTask(wizard().initWizard());
        const auto before = orderIds();
        server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"}, {"method", "search_read"},
                            {"kind", "drop"}});
        EXPECT_FALSE(failureOf(wizard().saveConfiguration(blue60, classic)).empty());
        ASSERT_EQ(orderIds().size(), before.size() + 1);
        const qint64 first = orderIds().front();
        server().callKw(otherSession, "sale.order", "write",
                        Json::array({Json::array({first}), Json{{"state", c.state}}}), Json::object());

        std::vector<QCoro::Task<void>> retries;
        for (int i = 0; i < c.retries; ++i)
            retries.push_back(wizard().saveConfiguration(black80, classic));
        int failed = 0;
        for (auto &retry : retries)
            failed += failureOf(std::move(retry)).empty() ? 0 : 1;
        // A press that fails makes nothing: it is asked again.
        EXPECT_EQ(failureOf(wizard().saveConfiguration(black80, classic)).empty(), c.fresh);

        const auto after = orderIds();
        ASSERT_EQ(after.size(), before.size() + (c.fresh ? 2 : 1)) << "orders at the backend";
        EXPECT_EQ(failed, c.fresh ? 0 : c.retries);
        const qint64 own = wizard().orderId().value();
        EXPECT_EQ(own, c.fresh ? after.front() : -1);
        if (c.fresh) {
            EXPECT_EQ(lineProduct(own), 4);
        }
        const Json firstOrder = backendRows("sale.order", Json::array({Json::array({"id", "=", first})}),
                                            Json::array({"state"}));
        ASSERT_EQ(firstOrder.size(), 1U);
        EXPECT_EQ(firstOrder[0]["state"], c.state) << "left as the backend holds it";
        EXPECT_EQ(lineProduct(first), 1) << "the first order keeps its line";
    }
}
