/*
 * Stores text secrets in the desktop keyring through the Secret Service on the D-Bus session bus,
 * and offers an in-memory store that can simulate failures. Each keyring operation builds one
 * Exchange, whose deadline covers every call and user prompt the operation needs. Reading searches
 * by attributes, unlocks if necessary and fetches the secret; writing creates the new item before
 * deleting leftover copies. All D-Bus method calls that expect an answer pass through one function
 * that checks the reply's signature, and failures surface as SecretStoreError. Waiting is done
 * with co_await, so the thread's event loop must be running.
 */
#include "platform/secret_store.h"

#include <QCoro/QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>

Q_LOGGING_CATEGORY(lcSecretStore, "qorb.secret_store")

namespace {

const QString kBusName = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");

// A larger secret is taken for a broken reply.
constexpr qsizetype kMaxSecretBytes = 1 << 20;
// How much of an error the service sends is quoted.
constexpr qsizetype kMaxQuotedChars = 300;

using Attributes = QMap<QString, QString>;
using Paths = QList<QDBusObjectPath>;

// Entries carry the label and attributes QtKeychain gave them, so entries kept by earlier
// versions are found, replaced and deleted, and those versions read ours.
Attributes lookupAttributes(const QString &service, const QString &key)
{
    // Searches use just these two attributes, so an item is found whatever its type attribute
    // says; secretOf() then reads that attribute to choose the decoding.
    return {{QStringLiteral("server"), service}, {QStringLiteral("user"), key}};
}

Attributes storedAttributes(const QString &service, const QString &key)
{
    Attributes attributes = lookupAttributes(service, key);
    attributes.insert(QStringLiteral("type"), QStringLiteral("plaintext"));
    attributes.insert(QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain"));
    return attributes;
}

// The service answers "/" where there is no object, while a default-constructed path, such as a
// session not yet opened, is empty. Both mean none.
bool isNone(const QDBusObjectPath &path)
{
    return path.path().isEmpty() || path.path() == QLatin1String("/");
}

// Streaming the map into a QDBusArgument fixes its wire form as a{ss}, so it can travel as an
// argument or inside a variant map without the map type being registered with Qt D-Bus.
QVariant marshalled(const Attributes &attributes)
{
    QDBusArgument argument;
    argument << attributes;
    return QVariant::fromValue(argument);
}

// Follows one prompt's Completed signal, which may come before the Prompt call returns.
class PromptWatch : public QObject {
    Q_OBJECT
public:
    enum class State { Waiting, Completed, Dismissed, Malformed };

    PromptWatch(QDBusConnection bus, QString path) : _bus(std::move(bus)), _path(std::move(path))
    {
        // Connecting in the constructor lets a caller start listening before it asks for the
        // prompt. The string-based SLOT form is what QDBusConnection::connect takes, so the slot's
        // name and parameter type must match this text exactly.
        _connected = _bus.connect(kBusName, _path, kPromptInterface, QStringLiteral("Completed"), this,
                                  SLOT(complete(QDBusMessage)));
    }
    ~PromptWatch() override
    {
        if (_connected)
            _bus.disconnect(kBusName, _path, kPromptInterface, QStringLiteral("Completed"), this,
                            SLOT(complete(QDBusMessage)));
    }

    bool connected() const { return _connected; }
    State state() const { return _state; }
    const QVariant &result() const { return _result; }

Q_SIGNALS:
    void finished();

private Q_SLOTS:
    void complete(const QDBusMessage &signal)
    {
        // The first signal settles the outcome; later ones are ignored so that they cannot change
        // a result already taken.
        if (_state != State::Waiting)
            return;
        // Checked before the arguments are indexed: "bv" guarantees a dismissed flag at 0 and the
        // result variant at 1.
        if (signal.signature() != QLatin1String("bv"))
            _state = State::Malformed;
        else if (signal.arguments().at(0).toBool())
            _state = State::Dismissed;
        else {
            _state = State::Completed;
            _result = signal.arguments().at(1).value<QDBusVariant>().variant();
        }
        Q_EMIT finished();
    }

private:
    QDBusConnection _bus;
    QString _path;
    bool _connected = false;
    State _state = State::Waiting;
    QVariant _result;
};

// Search matches in the two groups the service reports, which decide whether an unlock is needed
// before the secret is fetched.
struct Found {
    Paths unlocked;
    Paths locked;
};

// One store operation: its calls share one deadline and, once opened, a plain session.
// Plain is enough on the local session bus; the secret never leaves the machine.
class Exchange {
public:
    // The deadline starts running here, so time the user spends on a prompt counts too. The
    // operation name is kept as a plain pointer and must outlive the object; callers pass string
    // literals. Only a write supplies a secret.
    Exchange(const char *what, std::chrono::milliseconds timeout, QString secret = {})
        : _what(what), _deadline(timeout), _secret(std::move(secret))
    {
    }
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;
    ~Exchange()
    {
        // Sent without waiting for an answer, because a destructor cannot co_await. This also runs
        // when an exception ends the operation, so an opened session is closed then as well.
        if (!isNone(_session))
            QDBusConnection::sessionBus().send(QDBusMessage::createMethodCall(
                kBusName, _session.path(), QStringLiteral("org.freedesktop.Secret.Session"),
                QStringLiteral("Close")));
    }

    [[noreturn]] void fail(const QString &reason) const { fail(reason.toStdString().c_str()); }
    [[noreturn]] void fail(const char *reason) const
    {
        throw SecretStoreError(std::string("Secret store ") + _what + " failed: " + reason);
    }

    [[noreturn]] void timedOut() const
    {
        throw SecretStoreError(std::string("Secret store ") + _what + " timed out");
    }

    // Calls a method of the service; a reply of another signature is refused.
    template<typename... Arguments>
    QCoro::Task<QDBusMessage> call(QString path, QString interface, const char *member, const char *signature,
                                   Arguments... arguments)
    {
        // This function is no coroutine: it packs the arguments into variants at once and returns
        // the task of send(). The strings are moved into that task's frame, but member and
        // signature remain pointers and must stay valid until it ends.
        return send(std::move(path), std::move(interface), member, signature,
                    QVariantList{QVariant::fromValue(arguments)...});
    }

    template<typename... Arguments>
    QCoro::Task<QDBusMessage> callService(const char *member, const char *signature, Arguments... arguments)
    {
        return call(kServicePath, kServiceInterface, member, signature, arguments...);
    }

    QCoro::Task<QDBusObjectPath> openSession()
    {
        // The session is opened once and reused by later steps of the same operation.
        if (isNone(_session)) {
            const QDBusMessage reply =
                co_await callService("OpenSession", "vo", QStringLiteral("plain"), QDBusVariant(QString()));
            // The reply "vo" carries the negotiation output at 0, which is not used, and the
            // session path at 1.
            const auto session = reply.arguments().at(1).value<QDBusObjectPath>();
            if (isNone(session))
                fail("the service opened no session");
            _session = session;
        }
        co_return _session;
    }

    QCoro::Task<Found> search(Attributes attributes)
    {
        const QDBusMessage reply = co_await callService("SearchItems", "aoao", marshalled(attributes));
        co_return Found{qdbus_cast<Paths>(reply.arguments().at(0)), qdbus_cast<Paths>(reply.arguments().at(1))};
    }

    QCoro::Task<void> unlock(Paths objects)
    {
        const QDBusMessage reply = co_await callService("Unlock", "aoo", objects);
        const auto prompt = reply.arguments().at(1).value<QDBusObjectPath>();
        // With a prompt, its successful completion stands for the unlock and the list in the reply
        // is not consulted; prompted() throws if the user dismisses it.
        if (!isNone(prompt)) {
            co_await prompted(prompt);
            co_return;
        }
        const auto unlocked = qdbus_cast<Paths>(reply.arguments().at(0));
        // Without a prompt, each requested object must be in the reply. Asking for two and getting
        // one back is a failure.
        for (const QDBusObjectPath &object : objects) {
            if (!unlocked.contains(object))
                fail("the keyring stayed locked");
        }
    }

    // Shows a prompt to the user and hands back its result once it completes.
    QCoro::Task<QVariant> prompted(QDBusObjectPath prompt)
    {
        // Created before the Prompt call, so a Completed signal that arrives ahead of the call's
        // reply is still recorded.
        PromptWatch watch(QDBusConnection::sessionBus(), prompt.path());
        if (!watch.connected())
            fail("the prompt cannot be followed");
        co_await call(prompt.path(), kPromptInterface, "Prompt", "", QString());
        // If the signal has already come, finished() will not be emitted again, and waiting for it
        // would run until the deadline.
        if (watch.state() == PromptWatch::State::Waiting) {
            const qint64 left = _deadline.remainingTime();
            // The await gives no value when the time runs out, which is handled like a deadline
            // that had already passed.
            if (left == 0 || !co_await qCoro(&watch, &PromptWatch::finished, std::chrono::milliseconds(left))) {
                // Asks the service to drop the prompt, which nobody follows any longer. No reply
                // is awaited, since no time is left.
                QDBusConnection::sessionBus().send(QDBusMessage::createMethodCall(
                    kBusName, prompt.path(), kPromptInterface, QStringLiteral("Dismiss")));
                timedOut();
            }
        }
        if (watch.state() == PromptWatch::State::Dismissed)
            fail("the prompt was dismissed");
        if (watch.state() != PromptWatch::State::Completed)
            fail("the prompt gave an unexpected result");
        co_return watch.result();
    }

    // The object a call made or, when it needed a prompt, the one the prompt made.
    QCoro::Task<QDBusObjectPath> madeObject(QDBusMessage reply, QString what)
    {
        auto object = reply.arguments().at(0).value<QDBusObjectPath>();
        const auto prompt = reply.arguments().at(1).value<QDBusObjectPath>();
        // A reply of an item path and "/" returns the item directly. A reply of "/" and a prompt
        // path shows the prompt and takes the object from its result.
        if (isNone(object) && !isNone(prompt)) {
            const QVariant result = co_await prompted(prompt);
            // A result of another type leaves the object empty, and the check below turns that
            // into a failure.
            if (result.metaType() == QMetaType::fromType<QDBusObjectPath>())
                object = result.value<QDBusObjectPath>();
        }
        if (isNone(object))
            fail(QStringLiteral("no %1 was made").arg(what));
        co_return object;
    }

    // The default keyring, made when there is none yet (as on a fresh account), which
    // lets the desktop ask the user for its password.
    QCoro::Task<QDBusObjectPath> defaultCollection()
    {
        const QDBusMessage alias = co_await callService("ReadAlias", "o", QStringLiteral("default"));
        const auto collection = alias.arguments().at(0).value<QDBusObjectPath>();
        if (!isNone(collection))
            co_return collection;
        const QVariantMap properties{
            {QStringLiteral("org.freedesktop.Secret.Collection.Label"), QStringLiteral("Default keyring")}};
        // The alias is passed along with the new collection, so that a later ReadAlias for
        // "default" can find it.
        const QDBusMessage reply =
            co_await callService("CreateCollection", "oo", properties, QStringLiteral("default"));
        co_return co_await madeObject(reply, QStringLiteral("default keyring"));
    }

    QCoro::Task<QDBusObjectPath> createItem(QDBusObjectPath collection, QString label, Attributes attributes)
    {
        // The secret structure below names its session, so one must be open first.
        const QDBusObjectPath session = co_await openSession();
        const QVariantMap properties{
            {QStringLiteral("org.freedesktop.Secret.Item.Label"), label},
            {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), marshalled(attributes)}};
        QDBusArgument secret;
        secret.beginStructure();
        // The order is fixed by the wire type (oayays): session, parameters, value, content type.
        // The parameters stay empty because a plain session encrypts nothing.
        secret << session << QByteArray() << _secret.toUtf8() << QStringLiteral("text/plain");
        secret.endStructure();
        // The final true asks the service to replace an item with the same attributes in this
        // collection instead of adding a second one.
        const QDBusMessage reply =
            co_await call(collection.path(), kCollectionInterface, "CreateItem", "oo", properties, secret, true);
        co_return co_await madeObject(reply, QStringLiteral("item"));
    }

    QCoro::Task<QString> secretOf(QDBusObjectPath item)
    {
        const QDBusObjectPath session = co_await openSession();
        const QDBusMessage property =
            co_await call(item.path(), QStringLiteral("org.freedesktop.DBus.Properties"), "Get", "v",
                          kItemInterface, QStringLiteral("Attributes"));
        const QVariant attributes = property.arguments().at(0).value<QDBusVariant>().variant();
        // Qt leaves a map inside a variant as an undecoded QDBusArgument. Both its type and its
        // signature are checked first, because the cast below relies on them.
        if (attributes.metaType() != QMetaType::fromType<QDBusArgument>() ||
            attributes.value<QDBusArgument>().currentSignature() != QLatin1String("a{ss}"))
            fail("the item's attributes are malformed");
        // QtKeychain kept binary data base64-encoded.
        const bool base64 = qdbus_cast<Attributes>(attributes).value(QStringLiteral("type")) == QLatin1String("base64");

        const QDBusMessage reply = co_await call(item.path(), kItemInterface, "GetSecret", "(oayays)", session);
        QDBusObjectPath secretSession;
        QByteArray parameters;
        QByteArray value;
        QString contentType;
        const auto secret = reply.arguments().at(0).value<QDBusArgument>();
        secret.beginStructure();
        secret >> secretSession >> parameters >> value >> contentType;
        secret.endStructure();
        // The cap is 1048576 bytes and applies to the value as received, before any base64
        // decoding.
        if (value.size() > kMaxSecretBytes)
            fail("the secret is too large");
        if (base64) {
            // The abort option rejects the whole value at the first bad character; the default
            // would skip it and return altered data.
            auto decoded = QByteArray::fromBase64Encoding(value, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                fail("the secret is not valid base64");
            value = std::move(*decoded);
        }
        co_return QString::fromUtf8(value);
    }

    QCoro::Task<void> remove(QDBusObjectPath item)
    {
        const QDBusMessage reply = co_await call(item.path(), kItemInterface, "Delete", "o");
        // "/" here means the item was deleted without asking the user.
        const auto prompt = reply.arguments().at(0).value<QDBusObjectPath>();
        if (!isNone(prompt))
            co_await prompted(prompt);
    }

private:
    QCoro::Task<QDBusMessage> send(QString path, QString interface, const char *member, const char *signature,
                                   QVariantList arguments)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            fail("no session bus");
        const qint64 left = _deadline.remainingTime();
        // remainingTime() gives 0 once the deadline has passed and -1 for one that never ends, so
        // only 0 means out of time.
        if (left == 0)
            timedOut();
        QDBusMessage message = QDBusMessage::createMethodCall(kBusName, path, interface, QString::fromLatin1(member));
        message.setArguments(arguments);
        // The call gets only the time still left, so with 30 seconds in total and 12 already used
        // it may take 18.
        QDBusPendingCallWatcher watcher(bus.asyncCall(message, int(left)));
        if (!watcher.isFinished() &&
            !co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished, std::chrono::milliseconds(left)))
            timedOut();
        const QDBusMessage reply = watcher.reply();
        if (reply.type() == QDBusMessage::ErrorMessage) {
            // Time-outs noticed by the bus are reported in the same words as those noticed here.
            if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"))
                timedOut();
            fail(QString::fromLatin1(member) + QStringLiteral(": ") +
                 quoted(reply.errorName() + QLatin1Char(' ') + reply.errorMessage()));
        }
        // The other methods index and convert reply arguments without checks of their own, so the
        // signature passed in must match the arguments they go on to read.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String(signature))
            fail(QString::fromLatin1(member) + QStringLiteral(" gave an unexpected reply"));
        co_return reply;
    }

    // What the service said, cut short and without the secret in case it echoed it.
    QString quoted(QString text) const
    {
        // The replacement must come before the cut. A 10-character secret starting at offset 295
        // would otherwise leave its first five characters, which no longer match the whole.
        if (!_secret.isEmpty())
            text.replace(_secret, QString::fromUtf8("…"));
        return text.left(kMaxQuotedChars);
    }

    const char *_what;
    QDeadlineTimer _deadline;
    QString _secret;
    // Stays empty until openSession() succeeds; the destructor uses that to tell whether there is
    // anything to close.
    QDBusObjectPath _session;
};

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service, std::chrono::milliseconds timeout)
    : _service(std::move(service)), _timeout(timeout)
{
}

QString KeychainSecretStore::unreachableReason() const
{
    // This tests the bus connection only; whether a secret service answers on it shows at the
    // first operation.
    if (!QDBusConnection::sessionBus().isConnected())
        return QStringLiteral("Secret store unreachable: no session bus");
    return {};
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key)
{
    Exchange exchange("read", _timeout);
    const Found found = co_await exchange.search(lookupAttributes(_service, key));
    // No match is a normal answer, returned as an empty optional and not as an error.
    if (found.unlocked.isEmpty() && found.locked.isEmpty())
        co_return std::nullopt;
    // Locked items matter only when no unlocked one matches, and then just the first is unlocked,
    // so the user is not asked about the others.
    if (found.unlocked.isEmpty())
        co_await exchange.unlock(found.locked.mid(0, 1));
    // Unlocking does not change the lists in found, so the item just unlocked is still the first
    // of the locked ones.
    const QDBusObjectPath item = found.unlocked.isEmpty() ? found.locked.first() : found.unlocked.first();
    co_return co_await exchange.secretOf(item);
}

QCoro::Task<void> KeychainSecretStore::write(QString key, QString value)
{
    // The copy lives in the coroutine frame, so the steps after a co_await do not read the store
    // object.
    const QString service = _service;
    Exchange exchange("write", _timeout, std::move(value));
    const QDBusObjectPath collection = co_await exchange.defaultCollection();
    co_await exchange.unlock(Paths(1, collection));
    // Searched before the new item is created, so the list holds only what was there earlier. If
    // it is A and B and the service replaces A in place, createItem returns A and only B is
    // deleted.
    const Found before = co_await exchange.search(lookupAttributes(service, key));
    // Created before old copies are removed, so a failure here does not cost the value stored
    // earlier.
    const QDBusObjectPath item = co_await exchange.createItem(collection, service, storedAttributes(service, key));
    // A copy the new item did not replace (another keyring, another encoding) would
    // shadow it on the next read.
    for (const QDBusObjectPath &other : before.unlocked) {
        if (other != item)
            co_await exchange.remove(other);
    }
}

QCoro::Task<void> KeychainSecretStore::remove(QString key)
{
    Exchange exchange("delete", _timeout);
    const Found found = co_await exchange.search(lookupAttributes(_service, key));
    // All locked matches are unlocked in one call, since every copy has to go. With no matches at
    // all, the operation ends quietly.
    if (!found.locked.isEmpty())
        co_await exchange.unlock(found.locked);
    for (const QDBusObjectPath &item : found.unlocked + found.locked)
        co_await exchange.remove(item);
}

void MemorySecretStore::failOnOperation(int n)
{
    // Counts from the present: after three operations, failOnOperation(2) sets 5, so the fourth
    // succeeds and the fifth fails. Zero or less cancels the planned failure.
    _failAt = n > 0 ? _operations + n : 0;
}

void MemorySecretStore::setFailAlways(bool fail)
{
    _failAlways = fail;
}

void MemorySecretStore::_countAndMaybeFail(const char *what)
{
    // A failing operation is counted too, so a planned failure strikes once and the following
    // operations go through unless _failAlways is set.
    ++_operations;
    if (_failAlways || _operations == _failAt)
        throw SecretStoreError(std::string("Secret store ") + what + " failed: simulated failure");
}

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString key)
{
    // Each operation counts before it touches the entries, so a simulated failure leaves them
    // unchanged. The exception is thrown inside the coroutine and reaches the caller when the task
    // is awaited.
    _countAndMaybeFail("read");
    const auto it = _entries.find(key);
    if (it == _entries.end())
        co_return std::nullopt;
    // A copy: QCoro 0.8 moves from an lvalue handed to co_return.
    co_return std::optional<QString>(it->second);
}

QCoro::Task<void> MemorySecretStore::write(QString key, QString value)
{
    _countAndMaybeFail("write");
    _entries[key] = value;
    co_return;
}

QCoro::Task<void> MemorySecretStore::remove(QString key)
{
    _countAndMaybeFail("delete");
    // Erasing an absent key does nothing, so removing twice succeeds, as it does with the keyring
    // store.
    _entries.erase(key);
    co_return;
}

#include "secret_store.moc"
