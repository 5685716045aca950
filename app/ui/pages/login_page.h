#pragma once

#include "platform/observable.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class FormTextField;
class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

// Sign-in with user name and password; links to request an account and reset a password.
// From a window 840 wide a two-panel layout, below it a single column.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    explicit LoginPage(QWidget *parent = nullptr);
    ~LoginPage() override;

    // The Connect action: validates, signs in, registers the device and opens the home.
    QCoro::Task<void> connectPressed();
    bool isSigningIn() const { return _signingIn; }
    bool isDesktopLayout() const { return _desktop; }

    static constexpr const char *kAccountRequestPath = "/e-commerce-onboarding";
    static constexpr const char *kPasswordResetPath = "/web/reset_password";

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *_buildDesktopLogin();
    QWidget *_buildCompactLogin();
    void _applyLayout();
    void _retranslate();
    void _setSigningIn(bool signingIn);
    void _openLink(const char *path);

    FormTextField *_user;
    FormTextField *_pass;
    QPushButton *_connect;
    QLabel *_title;
    // Said after a sign-out because an upload's session expired and could not be renewed.
    QLabel *_expiredNotice;
    qorb::Subscription _expiredWatch;
    QPushButton *_accountLink;
    QPushButton *_resetLink;
    QWidget *_form;
    QWidget *_links;
    QStackedLayout *_layouts;
    QWidget *_desktopView = nullptr;
    QWidget *_compactView = nullptr;
    QVBoxLayout *_desktopSlot = nullptr;
    QVBoxLayout *_compactFormSlot = nullptr;
    QVBoxLayout *_compactLinksSlot = nullptr;
    QWidget *_compactTop = nullptr;
    QWidget *_compactMiddle = nullptr;
    QWidget *_compactBottom = nullptr;
    bool _desktop = false;
    bool _applied = false;
    bool _signingIn = false;
};
