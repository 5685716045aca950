#include "ui/navigation/back_key.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <QWidget>

namespace {

// Claims Esc for an open pop-up before any shortcut sees it: the key then reaches the
// pop-up, which closes itself.
class PopupEscapeGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
            && QApplication::activePopupWidget()) {
            event->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

void ensureGuard()
{
    static QPointer<PopupEscapeGuard> guard;
    if (guard || !qApp)
        return;
    guard = new PopupEscapeGuard(qApp);
    qApp->installEventFilter(guard);
}

} // namespace

namespace BackKey {

QShortcut *install(QWidget *scope, std::function<void()> onBack)
{
    ensureGuard();
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), scope);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(escape, &QShortcut::activated, scope, std::move(onBack));
    return escape;
}

} // namespace BackKey
