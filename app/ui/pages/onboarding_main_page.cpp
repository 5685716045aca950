/*
 * Builds the first-run screen twice, as a two-page swipeable mobile view and as a desktop pair of
 * picture and text, and hands both to a SplitPanelLayout. The builders create labels and buttons
 * without text and record them in _texts, _clinicButtons and _amputeeButtons; _retranslate then
 * fills them in, once at construction and again after a locale change, so the builders must run
 * before it. Swipes and arrow keys reach eventFilter, which moves the page stack through
 * setCurrentMobilePage, and the stack's change signal refreshes the footer. Either clinic button
 * leads to chooseClinic, which saves the choice and opens the login page.
 */
#include "ui/pages/onboarding_main_page.h"

#include "logic/activity_tracker.h"
#include "logic/service_registry.h"
#include "logic/settings_manager.h"
#include "platform/translation_key.h"
#include "platform/translations.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/root_navigator.h"
#include "ui/pages/login_page.h"
#include "ui/responsive/split_panel_layout.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/safe_html.h"
#include "ui/widgets/svg_picture.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The English texts serve as translation keys and stay untranslated here; qorb::tr looks them up
// when a label is filled. They are read with QString::fromLatin1, so a character outside ASCII
// would be garbled and no longer match its key.
const char *kWelcome = QORB_TR_KEY("Welcome!");
const char *kWelcomeText = QORB_TR_KEY("This is your first time here, let us guide you to get ready in no time!");
const char *kSelectRole = QORB_TR_KEY("Please, select your role");
const char *kRoleDescription = QORB_TR_KEY(
    "We will prepare a guided experience tailored to your role:<ul><li>As an amputee, you will be able to explore "
    "our catalog, select the products for your order, and we will coordinate everything with a clinic.</li><li>As a "
    "clinic, you will gain access to our B2B services.</li></ul>");
const QString kPicture = QStringLiteral(":/assets/onboarding_welcome.svg");

// Wraps a translated text in a div of the given size after passing it through safeHtml. The size
// is filled in first and the text last, so a "%1" inside the text is left alone rather than taken
// for a placeholder.
QString htmlWithSize(const QString &html, int pixelSize)
{
    // The texts come from the backend's translation map.
    return QStringLiteral("<div style=\"font-size:%1px\">%2</div>").arg(pixelSize).arg(safeHtml(html).html);
}

// One mark per page: the current one outlined in the brand colour, the others light grey.
class PageIndicator : public QWidget {
public:
    PageIndicator(QStackedWidget *pages, QWidget *parent) : QWidget(parent), _pages(pages)
    {
        setObjectName(QStringLiteral("onboardingPageIndicator"));
        setFixedSize(60, 16);
    }

protected:
    // Reads the count and the current index from the stack at each paint and keeps no copy, so it
    // needs an update() call whenever the page changes; _updateFooter makes it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int n = _pages->count();
        const int spacing = 18;
        // Centres the row of marks. With two pages in the fixed width of 60, x0 is (60 - 18) / 2 =
        // 21, so the centres lie at 21 and 39. The outlined radius of 6 plus half its 2 px pen
        // still fits the height of 16.
        const int x0 = (width() - (n - 1) * spacing) / 2;
        for (int i = 0; i < n; ++i) {
            const QPointF c(x0 + i * spacing, height() / 2.0);
            if (i == _pages->currentIndex()) {
                p.setPen(QPen(AppTheme::tokens().brand, 2, Qt::SolidLine, Qt::RoundCap));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(c, 6, 6);
            } else {
                p.setPen(QPen(AppTheme::tokens().divider, 1, Qt::SolidLine, Qt::RoundCap));
                p.setBrush(AppTheme::tokens().divider);
                p.drawEllipse(c, 4, 4);
            }
        }
    }

private:
    QStackedWidget *_pages;
};

} // namespace

OnboardingMainPage::OnboardingMainPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("onboardingMainPage"));
    setAutoFillBackground(true);
    activityTracker().trackScreenView(QStringLiteral("OnboardingMainPage"), QStringLiteral("onboarding"));

    QWidget *mobile = _buildMobileOnboarding();
    QWidget *decoration = _buildDesktopDecoration();
    QWidget *content = _buildDesktopContent();
    _split = new SplitPanelLayout(mobile, decoration, content, 0.45, this, 560);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_split);

    connect(&qorb::Translations::instance(), &qorb::Translations::localeChanged, this, [this] { _retranslate(); });
    _retranslate();
}

std::vector<OnboardingItem> OnboardingMainPage::_onboardingPagesList() const
{
    return {
        OnboardingItem{QStringLiteral("assets/onboarding_welcome.png"), qorb::tr(QString::fromLatin1(kWelcome)),
                       qorb::tr(QString::fromLatin1(kWelcomeText))},
        OnboardingItem{QStringLiteral("assets/onboarding_welcome.png"), qorb::tr(QString::fromLatin1(kSelectRole)),
                       qorb::tr(QString::fromLatin1(kRoleDescription))},
    };
}

// Makes one row of role buttons and adds them to the shared lists, which is how _retranslate
// reaches the desktop and mobile copies alike. The row has no parent until the caller puts it in a
// layout. The suffix keeps object names apart: the desktop button is "onboardingClinic", the
// mobile one "onboardingClinicMobile".
QWidget *OnboardingMainPage::_roleButtons(bool desktop, const QString &suffix)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(desktop ? 12 : 8);
    if (!desktop)
        layout->addStretch(1);

    auto *amputee = new QPushButton(row);
    amputee->setObjectName(QStringLiteral("onboardingAmputee") + suffix);
    AppTheme::setRole(amputee, "secondary");
    // Stays disabled and has no click handler: this role is shown but cannot be chosen.
    amputee->setEnabled(false);
    // Two lines of text: less vertical padding than the clinic button.
    amputee->setStyleSheet(desktop ? QStringLiteral("border-radius: 8px; padding: 6px 24px;")
                                   : QStringLiteral("border-radius: 5px;"));
    _amputeeButtons.push_back(amputee);
    amputee->setMinimumHeight(desktop ? 64 : 48);
    layout->addWidget(amputee);

    auto *clinic = new QPushButton(row);
    clinic->setObjectName(QStringLiteral("onboardingClinic") + suffix);
    AppTheme::setRole(clinic, "primary");
    clinic->setCursor(Qt::PointingHandCursor);
    clinic->setStyleSheet(desktop ? QStringLiteral("border-radius: 8px; padding: 14px 22px;")
                                  : QStringLiteral("border-radius: 5px;"));
    connect(clinic, &QPushButton::clicked, this, [this] { chooseClinic(); });
    _clinicButtons.push_back(clinic);
    clinic->setMinimumHeight(desktop ? 64 : 48);
    layout->addWidget(clinic);
    layout->addStretch(1);
    return row;
}

QWidget *OnboardingMainPage::_buildDesktopDecoration()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("onboardingDecoration"));
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, AppTheme::tokens().surfaceWarm);
    panel->setPalette(pal);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(40, 40, 40, 40);
    auto *picture = new SvgPicture(kPicture, 400, panel);
    picture->setFitMode(true);
    layout->addWidget(picture);
    return panel;
}

QWidget *OnboardingMainPage::_buildDesktopContent()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("onboardingDesktopContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Adds a label without text and remembers its key for _retranslate. The html flag sets only
    // the text format; it is the htmlSize property, set by the caller, that sends the translation
    // through htmlWithSize, so a rich text label needs both.
    auto addText = [&](const char *key, const char *role, bool html) {
        auto *label = new QLabel(content);
        label->setWordWrap(true);
        AppTheme::setRole(label, role);
        if (html)
            label->setTextFormat(Qt::RichText);
        layout->addWidget(label);
        _texts.push_back({label, QString::fromLatin1(key)});
        return label;
    };
    addText(kWelcome, "headline", false)->setObjectName(QStringLiteral("onboardingTitle"));
    layout->addSpacing(16);
    addText(kWelcomeText, "body", false)->setStyleSheet(QStringLiteral("font-size: 17px;"));
    layout->addSpacing(32);
    addText(kSelectRole, "title", false);
    layout->addSpacing(8);
    QLabel *description = addText(kRoleDescription, "body", true);
    description->setProperty("htmlSize", 14);
    layout->addSpacing(32);
    layout->addWidget(_roleButtons(true, QString()));
    return content;
}

QWidget *OnboardingMainPage::_buildMobileOnboarding()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("onboardingMobile"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _pages = new QStackedWidget(view);
    _pages->setObjectName(QStringLiteral("onboardingPages"));
    // A stacked widget takes no keyboard focus by default, and without it the arrow keys handled
    // in eventFilter would not arrive here.
    _pages->setFocusPolicy(Qt::StrongFocus);
    _pages->installEventFilter(this);
    const char *titles[] = {kWelcome, kSelectRole};
    const char *texts[] = {kWelcomeText, kRoleDescription};
    // Index 0 is the welcome and index 1 the role choice. The two arrays run in parallel, so a
    // further page needs an entry in both and a higher bound.
    for (int i = 0; i < 2; ++i) {
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        auto *picture = new SvgPicture(kPicture, 300, page);
        picture->setFitMode(true);
        picture->setMinimumHeight(220);
        column->addWidget(picture);
        auto *title = new QLabel(page);
        title->setAlignment(Qt::AlignCenter);
        AppTheme::setRole(title, "headline");
        title->setContentsMargins(10, 0, 10, 0);
        column->addWidget(title);
        _texts.push_back({title, QString::fromLatin1(titles[i])});
        column->addSpacing(10);
        if (i == 1)
            column->addWidget(_roleButtons(false, QStringLiteral("Mobile")));
        column->addSpacing(10);
        auto *text = new QLabel(page);
        text->setWordWrap(true);
        text->setTextFormat(Qt::RichText);
        text->setContentsMargins(20, 0, 20, 0);
        text->setProperty("htmlSize", 12);
        column->addWidget(text);
        _texts.push_back({text, QString::fromLatin1(texts[i])});
        column->addStretch(1);
        scroll->setWidget(page);
        // Mouse events that the widgets on the page leave unaccepted rise to the viewport, where
        // eventFilter sees them as swipes. A press taken by an enabled button does not come this
        // way.
        scroll->viewport()->installEventFilter(this);
        _pages->addWidget(scroll);
    }
    layout->addWidget(_pages, 1);

    auto *footer = new QWidget(view);
    footer->setObjectName(QStringLiteral("onboardingFooter"));
    auto *footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(20, 20, 20, 20);
    // The hints are named for the swipe, not for their place: swiping right goes back, so
    // _hintRight stands at the left end with a hand pointing left.
    _hintRight = new QLabel(footer);
    _hintRight->setObjectName(QStringLiteral("onboardingSwipeRightHint"));
    _hintLeft = new QLabel(footer);
    _hintLeft->setObjectName(QStringLiteral("onboardingSwipeLeftHint"));
    AppTheme::setIcon(_hintRight, Icons::handPointLeft, QStringLiteral("‹"), 30);
    AppTheme::setIcon(_hintLeft, Icons::handPointRight, QStringLiteral("›"), 30);
    for (QLabel *hint : {_hintRight, _hintLeft}) {
        hint->setFixedWidth(40);
        QPalette pal = hint->palette();
        pal.setColor(QPalette::WindowText, AppTheme::tokens().disabled);
        hint->setPalette(pal);
    }
    _indicator = new PageIndicator(_pages, footer);
    footerLayout->addWidget(_hintRight);
    footerLayout->addStretch(1);
    footerLayout->addWidget(_indicator);
    footerLayout->addStretch(1);
    footerLayout->addWidget(_hintLeft);
    layout->addWidget(footer);
    // Connected after the pages are added and the footer exists: adding the first page already
    // changes the current index, and _updateFooter needs both hints and the indicator. The direct
    // call below makes up for the signal missed that way.
    connect(_pages, &QStackedWidget::currentChanged, this, [this] { _updateFooter(); });
    _updateFooter();
    return view;
}

void OnboardingMainPage::_updateFooter()
{
    const int i = _pages->currentIndex();
    const int n = _pages->count();
    // An invisible hint keeps its place.
    auto setShown = [](QLabel *hint, bool shown) {
        QSizePolicy policy = hint->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        hint->setSizePolicy(policy);
        hint->setVisible(shown);
    };
    setShown(_hintRight, i > 0);
    setShown(_hintLeft, i < n - 1);
    _indicator->update();
}

int OnboardingMainPage::currentMobilePage() const
{
    return _pages->currentIndex();
}

// Ignores an index outside the stack, which lets eventFilter ask for the page before or after
// without checking for the ends.
void OnboardingMainPage::setCurrentMobilePage(int index)
{
    if (index >= 0 && index < _pages->count())
        _pages->setCurrentIndex(index);
}

bool OnboardingMainPage::isSplit() const
{
    return _split->isSplit();
}

// Observes and does not consume: events go on to the base class's filter and so still reach their
// target.
bool OnboardingMainPage::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        _dragStartX = int(static_cast<QMouseEvent *>(event)->globalPosition().x());
        break;
    case QEvent::MouseButtonRelease:
        if (_dragStartX >= 0) {
            // Only the horizontal distance counts. A press at x = 300 and a release at 230 give
            // -70, which turns to the next page; a release at 250 gives -50 and changes nothing.
            const int dx = int(static_cast<QMouseEvent *>(event)->globalPosition().x()) - _dragStartX;
            // Cleared so that one press counts once: a release can pass the viewport and then rise
            // to the stack, and both are filtered.
            _dragStartX = -1;
            if (dx <= -60)
                setCurrentMobilePage(currentMobilePage() + 1);
            else if (dx >= 60)
                setCurrentMobilePage(currentMobilePage() - 1);
        }
        break;
    case QEvent::KeyPress:
        // Keyboard users page with the arrow keys.
        if (watched == _pages) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Right)
                setCurrentMobilePage(currentMobilePage() + 1);
            else if (key == Qt::Key_Left)
                setCurrentMobilePage(currentMobilePage() - 1);
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void OnboardingMainPage::_retranslate()
{
    for (const TextSlot &slot : _texts) {
        const QString text = qorb::tr(slot.key);
        // An unset property gives an invalid QVariant, so labels without htmlSize get the bare
        // translation.
        const QVariant htmlSize = slot.label->property("htmlSize");
        slot.label->setText(htmlSize.isValid() ? htmlWithSize(text, htmlSize.toInt()) : text);
    }
    const QString amputee = qorb::tr(QStringLiteral("I'm an amputee"));
    const QString soon = qorb::tr(QStringLiteral("Comming soon!"));
    for (QPushButton *b : _amputeeButtons) {
        b->setText(amputee + QStringLiteral("\n") + soon);
        b->setAccessibleName(amputee);
    }
    const QString clinic = qorb::tr(QStringLiteral("I'm a clinic"));
    for (QPushButton *b : _clinicButtons) {
        b->setText(clinic);
        b->setAccessibleName(clinic);
    }
}

// Saves the user type before LoginPage is constructed, so it is already in place for that page. It
// is saved even when there is no current navigator, in which case nothing is opened.
void OnboardingMainPage::chooseClinic()
{
    settings().userType().set(QStringLiteral("b2b"));
    if (Navigator *navigator = RootNavigator::current()) {
        navigator->pushAndRemoveUntil(new LoginPage, QStringLiteral("login"), {},
                                      [](const QString &name) { return name == QLatin1String("/"); });
    }
}
