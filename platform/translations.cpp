/*
 * Turns keys into texts through a JSON table and keeps Qt's own dialog texts in step with it. A
 * language switch records the new locale, awaits the configured loader for its table, and only
 * then replaces the table, swaps the Qt translator and emits localeChanged. Lookups read whatever
 * table is current and fall back to the key itself, so an absent or unusable map still shows text.
 * The loader and path come from configure(), which has to run before a switch can load anything.
 */
#include "platform/translations.h"

#include "platform/logging.h"
#include "platform/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QTranslator>

#include <optional>

namespace qorb {

namespace {

// The member reached by the key: the key itself first (keys are English phrases and may
// hold dots), then the dotted path through nested objects.
const Json *findEntry(const Json &table, const QString &key)
{
    if (!table.is_object())
        return nullptr;
    const std::string whole = json::toStd(key);
    if (auto it = table.find(whole); it != table.end())
        return &*it;
    // Without a dot the path would be the same single lookup that just failed.
    if (!key.contains(QLatin1Char('.')))
        return nullptr;
    const Json *node = &table;
    for (const QString &part : key.split(QLatin1Char('.'))) {
        if (!node->is_object())
            return nullptr;
        auto it = node->find(json::toStd(part));
        if (it == node->end())
            return nullptr;
        node = &*it;
    }
    return node;
}

// One pass over the original text: an inserted value that itself holds braces is not expanded
// again, and a name missing from `args` stays as written. For "Hi {name}!" the match spans 3 to 9,
// so "Hi " and the value are appended, `last` becomes 9 and the tail adds "!".
QString fillPlaceholders(QString text, const QHash<QString, QString> &args)
{
    if (args.isEmpty() || !text.contains(QLatin1Char('{')))
        return text;
    static const QRegularExpression placeholder(QStringLiteral("\\{([^{}]+)\\}"));
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        const auto found = args.constFind(m.captured(1));
        out += found != args.constEnd() ? *found : m.captured(0);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// Qt's own texts (standard dialogs and buttons) in the language of `locale`, from the first
// folder that holds them; the previous language's go. Asked again for the same, it does nothing.
void installQtTranslations(const QLocale &locale, const QStringList &folders)
{
    // Owned by the application object, so it goes with it.
    static QPointer<QTranslator> installed;
    // Tracked beside the language, because a new application object needs its own translator even
    // when the language is unchanged.
    static QPointer<QCoreApplication> installedIn;
    static QString installedFor;
    if (!QCoreApplication::instance())
        return;
    const QString wanted = locale.name() + QLatin1Char('|') + folders.join(QLatin1Char('|'));
    if (installedIn == QCoreApplication::instance() && installedFor == wanted)
        return;
    // Noted before loading, so a language found in no folder is not searched for again until the
    // locale, the folders or the application changes.
    installedIn = QCoreApplication::instance();
    installedFor = wanted;
    auto *next = new QTranslator(QCoreApplication::instance());
    bool loaded = false;
    for (const QString &folder : folders) {
        if (!folder.isEmpty() && next->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            loaded = true;
            break;
        }
    }
    if (!loaded) {
        delete next;
        next = nullptr;
    }
    // Destroying a translator also takes it out of the application. This runs even when nothing
    // loaded, leaving Qt's built-in texts instead of the previous language's.
    delete installed.data();
    installed = next;
    if (installed)
        QCoreApplication::installTranslator(installed);
}

// Unset means the default folders apply; a list that was set, even an empty one, replaces them.
std::optional<QStringList> &qtFolderSlot()
{
    static std::optional<QStringList> folders;
    return folders;
}

// Without a map the program shows its keys, which are English: Qt's texts are English then.
void followShownLanguage(const QLocale &current, const Json &table)
{
    const bool hasMap = table.is_object() && !table.empty();
    installQtTranslations(hasMap ? current : QLocale(QLocale::English, QLocale::UnitedStates), qtTranslationFolders());
}

} // namespace

Translations &Translations::instance()
{
    // Never deleted, so it outlives other static objects at exit.
    static Translations *layer = new Translations;
    return *layer;
}

void Translations::configure(QList<QLocale> supported, QLocale fallback, QString path, Loader loader)
{
    _supported = std::move(supported);
    _fallback = std::move(fallback);
    _path = std::move(path);
    _loader = std::move(loader);
}

QList<QLocale> Translations::supportedLocales() const
{
    return _supported;
}

QLocale Translations::deviceLocale() const
{
    const QString forced = qEnvironmentVariable("QORB_DEVICE_LOCALE").trimmed();
    if (!forced.isEmpty())
        return QLocale(forced);
    return QLocale::system();
}

QLocale Translations::currentLocale() const
{
    return _current;
}

void Translations::setInitialLocale(QLocale locale)
{
    _current = std::move(locale);
    followShownLanguage(_current, _table);
}

// Installs nothing by itself: the folders count from the next locale or table change on.
void setQtTranslationFolders(QStringList folders)
{
    qtFolderSlot() = std::move(folders);
}

QStringList qtTranslationFolders()
{
    if (qtFolderSlot())
        return *qtFolderSlot();
    return {carriedQtTranslationFolder(), QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QString carriedQtTranslationFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/data/translations");
}

QCoro::Task<void> Translations::setLocale(QLocale locale)
{
    // Each call takes its own number. If calls 1 and 2 overlap, call 1 resumes to find 2 here and
    // leaves without touching the table or emitting.
    const quint64 generation = ++_generation;
    // Set before the load, so currentLocale() already answers the new locale while tr() still
    // reads the old table.
    _current = locale;
    // Stays empty without a loader or when the loaded value is no object; every text then falls
    // back to its key.
    Json table = Json::object();
    if (_loader) {
        Json loaded = co_await _loader(_path, locale);
        if (loaded.is_object())
            table = std::move(loaded);
    }
    // A newer switch started while this map loaded: its table wins.
    if (generation != _generation)
        co_return;
    _table = std::move(table);
    followShownLanguage(_current, _table);
    Q_EMIT localeChanged();
}

QString Translations::tr(const QString &key, const QHash<QString, QString> &args) const
{
    const Json *entry = findEntry(_table, key);
    // A dotted path can end on an object or number; only a string counts as a translation.
    const QString text = entry && entry->is_string() ? json::toQString(entry->get<std::string>()) : key;
    return fillPlaceholders(text, args);
}

// Unlike setLocale(), this emits no localeChanged.
void Translations::setTableForTesting(const Json &table)
{
    _table = table.is_object() ? table : Json::object();
    followShownLanguage(_current, _table);
}

TranslationUiContext::TranslationUiContext(Translations &layer) : _layer(layer) {}

bool TranslationUiContext::isAttached() const
{
    return _attached;
}

QLocale TranslationUiContext::deviceLocale() const
{
    return _layer.deviceLocale();
}

QLocale TranslationUiContext::currentLocale() const
{
    return _layer.currentLocale();
}

QCoro::Task<void> TranslationUiContext::setLocale(QLocale locale)
{
    return _layer.setLocale(std::move(locale));
}

} // namespace qorb
