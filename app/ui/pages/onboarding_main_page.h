#pragma once

#include "ui/pages/onboarding_item.h"

#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class SplitPanelLayout;

// First-run screen: welcome and the choice of role. "I'm a clinic" stores the user
// type "b2b" and opens the login screen.
class OnboardingMainPage : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingMainPage(QWidget *parent = nullptr);

    std::vector<OnboardingItem> _onboardingPagesList() const;
    // The clinic choice (both clinic buttons).
    void chooseClinic();

    int currentMobilePage() const;
    void setCurrentMobilePage(int index);
    bool isSplit() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *_buildMobileOnboarding();
    QWidget *_buildDesktopDecoration();
    QWidget *_buildDesktopContent();
    QWidget *_roleButtons(bool desktop, const QString &suffix);
    void _retranslate();
    void _updateFooter();

    SplitPanelLayout *_split = nullptr;
    QStackedWidget *_pages = nullptr;
    QWidget *_indicator = nullptr;
    QLabel *_hintLeft = nullptr;
    QLabel *_hintRight = nullptr;
    int _dragStartX = -1;
    // Texts rebuilt when the locale changes: (label, key, html?) triples.
    struct TextSlot {
        QLabel *label;
        QString key;
    };
    std::vector<TextSlot> _texts;
    std::vector<QPushButton *> _clinicButtons;
    std::vector<QPushButton *> _amputeeButtons;
};
