#pragma once

#include "logic/banner/banner_action_dispatcher.h"
#include "logic/home/home_data_requests.h"
#include "platform/observable.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class HomeHeaderBanner;
class QPropertyAnimation;
#include "ui/pages/home/settings_drawer.h"

// Holds the home data requests of one identity and builds the home's content over them.
class HomeFetchRequestOwner : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget *(HomeFetchRequestOwner *owner, HomeFetchRequests *requests)>;
    HomeFetchRequestOwner(bool b2b, Builder builder, QWidget *parent = nullptr);
    ~HomeFetchRequestOwner() override;

    HomeFetchRequests *requests() const { return _requests.get(); }
    // Builds the content again over the same requests.
    void rebuild();

protected:
    // The home's requests load what changed while another page covered it.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::unique_ptr<HomeFetchRequests> _requests;
    Builder _builder;
    QPointer<QWidget> _content;
};

// Calls the compact builder below the expanded width and the expanded one from it on,
// building again only when the window crosses that width.
class HomeResponsiveBody : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget *()>;
    HomeResponsiveBody(Builder compact, Builder expanded, QWidget *parent = nullptr);
    bool isExpanded() const { return _expanded; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void _apply(bool force);
    Builder _compactBuilder;
    Builder _expandedBuilder;
    QPointer<QWidget> _child;
    bool _expanded = false;
    bool _built = false;
};

// The home of a signed-in user with its settings drawer. A change of the signed-in identity
// (session, user, partner, language or user type) rebuilds it from scratch.
class HomeScaffold : public QWidget {
    Q_OBJECT
public:
    explicit HomeScaffold(QWidget *parent = nullptr);
    ~HomeScaffold() override;

    void openDrawer();
    void closeDrawer();
    bool isDrawerOpen() const;
    SettingsDrawer *drawer() const { return _drawer; }
    HomeFetchRequests *requests() const;
    const HomeIdentity &identity() const { return _identity; }
    HomeHeaderBanner *header() const;

    // Header heights of the expanded layout: 200 for the expanded class, 180 wider.
    static int expandedHeaderHeight(double windowWidth);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _identityMaybeChanged();
    void _retranslate();
    void _showDrawer(bool animated);
    QWidget *_buildHome(HomeFetchRequestOwner *owner, HomeFetchRequests *requests);
    QWidget *_buildCompactHome(HomeFetchRequests *requests);
    QWidget *_buildExpandedHome(HomeFetchRequests *requests);
    QWidget *_buildHeaderBanner(QWidget *parent);
    QWidget *_buildMenuButton(QWidget *parent);
    QWidget *_buildUpgradeCard(QWidget *parent);
    // Nothing when photos can be kept; the check runs each time the home is built.
    QWidget *_buildPhotoFolderNotice(QWidget *parent);
    QWidget *_buildPendingActionsSidebar(HomeFetchRequests *requests, QWidget *parent);
    QWidget *_buildBottomSpacer(QWidget *parent);
    QList<QWidget *> getHomeWidgetsList(HomeFetchRequests *requests, QWidget *parent);
    void _handleHomeHeaderAction(const Json &action);

    HomeIdentity _identity;
    bool _hasIdentity = false;
    std::vector<qorb::Subscription> _subscriptions;
    QPointer<HomeFetchRequestOwner> _owner;
    BannerActionDispatcher _dispatcher;
    QWidget *_scrim;
    QPointer<SettingsDrawer> _drawer;
    QPointer<QPropertyAnimation> _drawerAnimation;
};
