#pragma once

#include "platform/json.h"
#include "platform/observable.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

class PreferenceStore;

// A named JSON object kept as one text in the preference store under its name.
class SavedMap {
public:
    // Without a store, the process-wide preference store (looked up at each use).
    explicit SavedMap(QString name, PreferenceStore *store = nullptr);

    // The stored object, an empty one when nothing is stored. Throws when the stored
    // text is not JSON or not an object.
    Json load() const;
    // Stores the object; the preference store's copy changes at once.
    void save(const Json &object);
    // Moves the stored text into a side file for support; the map then loads empty.
    bool moveAside();

    const QString &name() const { return _name; }

private:
    PreferenceStore &_store() const;

    QString _name;
    PreferenceStore *_explicitStore;
};

// The application's persisted settings, saved together as the document "settings".
// Every change of a value queues one save that runs right after the current piece of work.
class SettingsManager : public QObject {
    Q_OBJECT
public:
    explicit SettingsManager(PreferenceStore *store = nullptr);
    ~SettingsManager() override;

    qorb::Observable<bool> &darkMode() { return _darkMode; }
    qorb::Observable<QString> &backendUrl() { return _backendUrl; }
    qorb::Observable<QString> &backendDb() { return _backendDb; }
    qorb::Observable<QString> &backendUser() { return _backendUser; }
    qorb::Observable<QString> &backendPass() { return _backendPass; }
    qorb::Observable<QString> &userType() { return _userType; }

    // Reads the document and sets the values. Throws on a stored text that is not a JSON
    // object or on a value of the wrong type; then nothing is changed.
    QCoro::Task<void> load();
    // Writes the document from the current values.
    QCoro::Task<void> save();
    // Blanks the backend settings and saves; darkMode and userType stay.
    QCoro::Task<void> clean();

    static constexpr const char *defaultBackendDb = "bcqi-fhsw";

private:
    void _scheduleSave();
    void _runQueuedSave();
    void _flushPendingSaves();
    void _saveNow();
    Json _document() const;

    SavedMap _savedMap;
    qorb::Observable<bool> _darkMode{false};
    qorb::Observable<QString> _backendUrl;
    qorb::Observable<QString> _backendDb{QString::fromLatin1(defaultBackendDb)};
    qorb::Observable<QString> _backendUser;
    qorb::Observable<QString> _backendPass;
    qorb::Observable<QString> _userType;
    std::vector<qorb::Subscription> _subscriptions;
    int _pendingSaves = 0;
};
