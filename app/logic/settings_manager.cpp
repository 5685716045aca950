/*
 * Keeps the application's settings in observables and writes them together as one JSON object
 * through SavedMap. A change to an observable queues a write on the event loop, and _pendingSaves
 * counts the writes still owed. When the application quits or the manager is destroyed, a flush
 * settles that debt with a single write, and queued runs that come later find nothing to do.
 * Loading validates the stored document completely before it touches an observable.
 */
#include "logic/settings_manager.h"

#include "flavors/flavor.h"
#include "platform/preference_store.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcSettings, "qorb.settings")

SavedMap::SavedMap(QString name, PreferenceStore *store) : _name(std::move(name)), _explicitStore(store) {}

PreferenceStore &SavedMap::_store() const
{
    return _explicitStore ? *_explicitStore : PreferenceStore::instance();
}

Json SavedMap::load() const
{
    // A preference that was never stored reads as "{}", so a first start gets an empty object and
    // not an error.
    const QString text = _store().getString(_name).value_or(QStringLiteral("{}"));
    auto parsed = qorb::json::tryParse(text.toUtf8());
    if (!parsed)
        throw std::runtime_error("Preference " + qorb::json::toStd(_name) + " is not JSON");
    if (!parsed->is_object())
        throw std::runtime_error("Preference " + qorb::json::toStd(_name) + " is not a JSON object");
    return std::move(*parsed);
}

bool SavedMap::moveAside()
{
    return _store().moveValueAside(_name);
}

void SavedMap::save(const Json &object)
{
    _store().setString(_name, qorb::json::dumpString(object));
}

SettingsManager::SettingsManager(PreferenceStore *store)
    : _savedMap(QStringLiteral("settings"), store), _backendUrl(F::backendBaseUrl())
{
    // Generic because the observables carry both bool and QString. The new value is ignored, since
    // the write collects the current value of every setting.
    const auto schedule = [this](const auto &) { _scheduleSave(); };
    _subscriptions.push_back(_darkMode.listen(schedule));
    _subscriptions.push_back(_backendUrl.listen(schedule));
    _subscriptions.push_back(_backendDb.listen(schedule));
    _subscriptions.push_back(_backendUser.listen(schedule));
    _subscriptions.push_back(_backendPass.listen(schedule));
    _subscriptions.push_back(_userType.listen(schedule));
    // Once the event loop has ended, queued saves no longer run, so they are written while the
    // application is quitting. Without an application object only the destructor flushes.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &SettingsManager::_flushPendingSaves);
}

SettingsManager::~SettingsManager()
{
    // Qt drops calls still queued for a destroyed object, so a change made just before would
    // otherwise be lost.
    _flushPendingSaves();
}

QCoro::Task<void> SettingsManager::load()
{
    // Collected in locals first: a wrong type in userType must not leave darkMode already changed.
    // A missing key keeps the default given here.
    bool darkMode = false;
    QString userType;
    try {
        const Json document = _savedMap.load();
        if (const auto it = document.find("darkMode"); it != document.end()) {
            if (!it->is_boolean())
                throw std::runtime_error(std::string("settings.darkMode must be a boolean, got ")
                                         + qorb::json::kindName(*it));
            darkMode = it->get<bool>();
        }
        if (const auto it = document.find("userType"); it != document.end()) {
            if (!it->is_string())
                throw std::runtime_error(std::string("settings.userType must be a string, got ")
                                         + qorb::json::kindName(*it));
            userType = qorb::json::toQString(it->get<std::string>());
        }
    } catch (const std::exception &) {
        // This load still fails, but the unreadable document is kept aside so that the
        // next load starts from the defaults instead of failing forever.
        _savedMap.moveAside();
        throw;
    }
    _darkMode.set(darkMode);
    // The four backend values are reset to the build's URL, the default database and blanks,
    // whatever the document holds for them; only darkMode and userType are restored from it.
    _backendUrl.set(F::backendBaseUrl());
    _backendDb.set(QString::fromLatin1(defaultBackendDb));
    _backendUser.set(QString());
    _backendPass.set(QString());
    _userType.set(userType);
    qCDebug(lcSettings) << "Settings loaded";
    co_return;
}

QCoro::Task<void> SettingsManager::save()
{
    _saveNow();
    co_return;
}

QCoro::Task<void> SettingsManager::clean()
{
    _backendUrl.set(QString());
    _backendDb.set(QString());
    _backendUser.set(QString());
    _backendPass.set(QString());
    // Writes the blanks at once, without waiting for the saves that the changes above may have
    // queued.
    co_await save();
}

Json SettingsManager::_document() const
{
    using qorb::json::toStd;
    Json document = Json::object();
    // load() looks up "darkMode" and "userType" by these names and insists on a boolean and a
    // string, so both places must change together.
    document["darkMode"] = _darkMode.value();
    document["backendUrl"] = toStd(_backendUrl.value());
    document["backendDb"] = toStd(_backendDb.value());
    document["backendUser"] = toStd(_backendUser.value());
    document["backendPass"] = toStd(_backendPass.value());
    document["userType"] = toStd(_userType.value());
    return document;
}

void SettingsManager::_saveNow()
{
    _savedMap.save(_document());
}

void SettingsManager::_scheduleSave()
{
    // Raised together with each queued call. Three changes in one piece of work give a count of 3
    // and three runs; if a flush comes first, the count is 0 and the three runs return without
    // writing.
    ++_pendingSaves;
    QMetaObject::invokeMethod(this, &SettingsManager::_runQueuedSave, Qt::QueuedConnection);
}

void SettingsManager::_runQueuedSave()
{
    // Already written by a flush at exit.
    if (_pendingSaves == 0)
        return;
    // Lowered by one for each run. The count does not tell runs apart: after a flush, an older
    // queued run may write for a newer change, and the newer run then finds zero.
    --_pendingSaves;
    _saveNow();
}

void SettingsManager::_flushPendingSaves()
{
    if (_pendingSaves == 0)
        return;
    // Every pending save would write the same current values: one write does it.
    _pendingSaves = 0;
    _saveNow();
}
