#pragma once

#include "ui/widgets/home/home_icons.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QLocale>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;

// One menu entry of the drawer: icon, label and a chevron in a rounded touch area.
class DrawerTile : public QAbstractButton {
    Q_OBJECT
public:
    DrawerTile(HomeIcon icon, QString label, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {280, 52}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    HomeIcon _icon;
    bool _hover = false;
};

// The home's side menu: who is signed in, the language (non-production builds), the menu
// and the running version. It reads its values when built: the home builds it at each opening.
class SettingsDrawer : public QWidget {
    Q_OBJECT
public:
    explicit SettingsDrawer(QWidget *parent = nullptr);

    static QString _getLocaleLabel(const QLocale &locale);
    // Signs out and leaves the login screen as the only route.
    static QCoro::Task<void> logout();

    QComboBox *languagePicker() const { return _language; }
    DrawerTile *tile(const QString &labelKey) const;

    static constexpr int kWidth = 304;

Q_SIGNALS:
    // An entry opened a page, a dialog or a web page: the drawer is not left open behind it.
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *_buildHeader();
    QWidget *_buildMenu();
    QWidget *_buildFooter();
    DrawerTile *_buildListTile(HomeIcon icon, const QString &labelKey, std::function<void()> onTap);
    void _openWebPage(const QString &path);

    QComboBox *_language = nullptr;
};
