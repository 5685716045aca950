/*
 * Draws the settings drawer: an account header, a scrolling menu of tiles and a version footer,
 * built once from the values of that moment. Nothing here listens for changes, so the owner makes
 * a new drawer when its texts or data must change. A tapped tile first asks the owner to close the
 * drawer and then runs its own action, which opens a page or web address or logs out; the owner
 * must therefore not delete the drawer on the spot. Labels are fitted by trying smaller fonts
 * before the text is cut.
 */
#include "ui/pages/home/settings_drawer.h"
#include "ui/widgets/accessible_combo.h"

#include "flavors/flavor.h"
#include "i18n/supported_locales.h"
#include "logic/app_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/utils/image_utils.h"
#include "platform/detached_task.h"
#include "platform/translation_key.h"
#include "platform/translations.h"
#include "ui/modals/address_dialog.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/page_links.h"
#include "ui/navigation/root_navigator.h"
#include "ui/theme/app_theme.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcDrawer, "qorb.ui.settings_drawer")

namespace {

// A label on one line that shrinks from its size down to a minimum, then is cut.
void fitOneLine(QLabel *label, const QString &text, int size, int minSize, QFont::Weight weight, int width)
{
    // With size 16 and minimum 12 the sizes 16, 15, 14, 13 and 12 are tried, and the first that
    // fits wins. The minimum is accepted even when the text is too wide, and then elidedText cuts
    // it; a text that fits comes back unchanged.
    for (int s = size; s >= minSize; --s) {
        const QFont font = AppTheme::font(s, weight);
        if (QFontMetrics(font).horizontalAdvance(text) <= width || s == minSize) {
            label->setFont(font);
            label->setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
            return;
        }
    }
}

// Fills a 64 pixel circle with the image, cropped and centred, over a translucent white disc.
// Without an image only the disc is drawn.
class Avatar : public QWidget {
public:
    Avatar(QImage image, QWidget *parent) : QWidget(parent), _image(std::move(image)) { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath circle;
        circle.addEllipse(QRectF(0, 0, 64, 64));
        p.fillPath(circle, QColor(255, 255, 255, 70));
        if (_image.isNull())
            return;
        p.setClipPath(circle);
        // Scales until the shorter side fills 64: an image of 256 by 128 becomes 128 by 64 and is
        // drawn from x = 32 - 64 = -32, so the clip cuts at least 32 pixels off each side.
        const QSizeF scaled = QSizeF(_image.size()).scaled(QSizeF(64, 64), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(32 - scaled.width() / 2, 32 - scaled.height() / 2, scaled.width(), scaled.height()),
                    _image);
    }

private:
    QImage _image;
};

// The locale is a value in the coroutine's frame, so the switch can finish after the picker that
// started it is gone.
QCoro::Task<void> switchLocale(QLocale locale)
{
    co_await qorb::Translations::instance().setLocale(locale);
}

} // namespace

// ---- tile ----

DrawerTile::DrawerTile(HomeIcon icon, QString label, QWidget *parent) : QAbstractButton(parent), _icon(icon)
{
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(52);
}

void DrawerTile::enterEvent(QEnterEvent *event)
{
    _hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DrawerTile::leaveEvent(QEvent *event)
{
    _hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void DrawerTile::paintEvent(QPaintEvent *)
{
    const auto &t = AppTheme::tokens();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(12, 4, -12, -4);
    // Pressed wins over hover and focus: 10 percent of the brand colour against 5. Focus is tinted
    // too, so keyboard users see where they are.
    if (isDown() || _hover || hasFocus()) {
        QColor c = t.brand;
        c.setAlphaF(isDown() ? 0.10 : 0.05);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // The 52 pixel tile leaves an area 44 high, so 28 is more than half of it and both radii
        // become 22, which gives fully round ends.
        p.drawRoundedRect(area, 28 > area.height() / 2 ? area.height() / 2 : 28, area.height() / 2);
    }
    const QRectF icon(area.left() + 16, area.center().y() - 12, 24, 24);
    HomeIcons::paint(p, icon, _icon, t.textMuted);
    const QRectF chevron(area.right() - 16 - 18, area.center().y() - 9, 18, 18);
    HomeIcons::paint(p, chevron, HomeIcon::chevronRight, t.disabled);
    // Leaves 24 pixels after the icon and 8 before the chevron. In a tile 304 wide the icon ends
    // at 52 and the chevron starts at 258, so the label gets 258 - 52 - 32 = 174 pixels, from 76
    // to 250.
    const QRectF labelBox(icon.right() + 24, area.top(), chevron.left() - icon.right() - 32, area.height());
    // Fits the label as fitOneLine does, from 16 down to 8, but at every paint, from the width the
    // tile has then.
    for (int size = 16; size >= 8; --size) {
        const QFont font = AppTheme::font(size, QFont::Medium);
        if (QFontMetrics(font).horizontalAdvance(text()) <= labelBox.width() || size == 8) {
            p.setFont(font);
            p.setPen(t.text);
            p.drawText(labelBox, Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(labelBox.width())));
            break;
        }
    }
}

// ---- drawer ----

SettingsDrawer::SettingsDrawer(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsDrawer"));
    setFixedWidth(kWidth);
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_buildHeader());
    layout->addSpacing(20);
    // The stretch gives the menu all the height between header and footer, which stay in view
    // while it scrolls.
    layout->addWidget(_buildMenu(), 1);
    layout->addWidget(_buildFooter());
}

void SettingsDrawer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppTheme::tokens().surface);
}

QString SettingsDrawer::_getLocaleLabel(const QLocale &locale)
{
    const QString language = QLocale::languageToCode(locale.language());
    const QString country =
        locale.territory() == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(locale.territory());
    // Spanish for Spain gives "es_ES" and finds "Español". A pair outside the table, such as
    // "pt_BR", falls through to "pt-BR".
    const QString key = country.isEmpty() ? language : language + QLatin1Char('_') + country;
    static const QHash<QString, QString> labels = {
        {QStringLiteral("en_US"), QStringLiteral("English")},  {QStringLiteral("es_ES"), QStringLiteral("Español")},
        {QStringLiteral("de_DE"), QStringLiteral("Deutsch")},  {QStringLiteral("fr_FR"), QStringLiteral("Français")},
        {QStringLiteral("it_IT"), QStringLiteral("Italiano")},
    };
    if (auto it = labels.constFind(key); it != labels.constEnd())
        return *it;
    return country.isEmpty() ? language : language + QLatin1Char('-') + country;
}

QWidget *SettingsDrawer::_buildHeader()
{
    const auto &t = AppTheme::tokens();
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("drawerHeader"));
    header->setAutoFillBackground(true);
    QPalette pal = header->palette();
    pal.setColor(QPalette::Window, t.brand);
    pal.setColor(QPalette::WindowText, Qt::white);
    header->setPalette(pal);

    QString avatar, name, email;
    // The three strings stay empty unless the logged-in partner has a commercial partner; the
    // header is then built with blank labels.
    if (const auto &partner = odoo().loggedInPartner().value(); partner && partner->commercialPartner) {
        avatar = partner->commercialPartner->avatar256;
        name = partner->commercialPartner->displayName;
        email = partner->commercialPartner->emailNormalized;
    }
    const QImage avatarImage = ImageUtils::getImageOrNull(avatar, QSize(256, 256));

    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(20, 24, 16, 18);
    layout->setSpacing(0);
    auto *top = new QHBoxLayout;
    top->addWidget(new Avatar(avatarImage, header), 0, Qt::AlignLeft | Qt::AlignVCenter);
    top->addStretch(1);
    // An unset flavor counts as production, and production gets no picker, so code that uses the
    // picker must check for null.
    if (F::appFlavor.value_or(Flavor::flavor_prod) != Flavor::flavor_prod) {
        _language = new QComboBox(header);
        _language->setObjectName(QStringLiteral("languagePicker"));
        _language->setCursor(Qt::PointingHandCursor);
        _language->setStyleSheet(QStringLiteral(
            "QComboBox { color: white; background: transparent; border: none; font-size: 14px; padding: 4px 8px; }"
            "QComboBox::drop-down { border: none; width: 18px; }"
            "QComboBox QAbstractItemView { background: palette(highlight); color: white;"
            " selection-background-color: rgba(255,255,255,60); border: none; }"));
        const QLocale current = qorb::Translations::instance().currentLocale();
        for (const QLocale &locale : qorb::supportedLocales()) {
            _language->addItem(_getLocaleLabel(locale), QVariant::fromValue(locale));
            // Language and territory decide. With no match the combo box keeps its first entry,
            // which it selects on its own when filled.
            if (locale.language() == current.language() && locale.territory() == current.territory())
                _language->setCurrentIndex(_language->count() - 1);
        }
        AccessibleCombo::install(_language, qorb::tr(QStringLiteral("Language")));
        // activated comes only from the user's choice, not from setCurrentIndex, and also when the
        // entry already shown is picked again; the test below stops that case.
        connect(_language, &QComboBox::activated, this, [this](int index) {
            const QLocale chosen = _language->itemData(index).value<QLocale>();
            if (chosen == qorb::Translations::instance().currentLocale())
                return;
            qorb::runDetached(switchLocale(chosen), QStringLiteral("locale switch"));
        });
        top->addWidget(_language, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    layout->addLayout(top);
    layout->addSpacing(12);
    auto *nameLabel = new QLabel(header);
    nameLabel->setObjectName(QStringLiteral("drawerName"));
    QPalette white = nameLabel->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    nameLabel->setPalette(white);
    // 36 is the sum of the header's side margins, 20 and 16. The constant is used because nothing
    // has been laid out yet.
    fitOneLine(nameLabel, name, 16, 12, QFont::DemiBold, kWidth - 36);
    layout->addWidget(nameLabel);
    layout->addSpacing(4);
    auto *emailLabel = new QLabel(header);
    emailLabel->setObjectName(QStringLiteral("drawerEmail"));
    QPalette light = emailLabel->palette();
    light.setColor(QPalette::WindowText, QColor(255, 255, 255, 200));
    emailLabel->setPalette(light);
    fitOneLine(emailLabel, email, 13, 12, QFont::Normal, kWidth - 36);
    layout->addWidget(emailLabel);
    return header;
}

// Builds a tile for an untranslated key. The key also names the tile and is stored on it, so
// tile() finds it in every language. With an empty onTap a click does nothing and leaves the
// drawer open.
DrawerTile *SettingsDrawer::_buildListTile(HomeIcon icon, const QString &labelKey, std::function<void()> onTap)
{
    auto *tile = new DrawerTile(icon, qorb::tr(labelKey), this);
    tile->setObjectName(QStringLiteral("drawerTile_") + labelKey);
    tile->setProperty("labelKey", labelKey);
    connect(tile, &QAbstractButton::clicked, this, [this, onTap = std::move(onTap)] {
        if (!onTap)
            return;
        // Closed first: what the entry opens, at once or later, never has the drawer behind it.
        Q_EMIT closeRequested();
        // The drawer is hidden by now but still exists, since the scaffold's closeDrawer only
        // schedules its deletion; actions that use this rely on it.
        onTap();
    });
    return tile;
}

DrawerTile *SettingsDrawer::tile(const QString &labelKey) const
{
    // The search goes through all descendants, as the tiles become children of the menu once they
    // are in its layout.
    for (auto *t : findChildren<DrawerTile *>()) {
        if (t->property("labelKey").toString() == labelKey)
            return t;
    }
    return nullptr;
}

void SettingsDrawer::_openWebPage(const QString &path)
{
    // The drawer closes now; its dialog, when no browser opens the page, stays with the home.
    QWidget *context = parentWidget() ? parentWidget() : this;
    qorb::runDetached(openAddressOrShow(context, F::websiteUrl() + path), QStringLiteral("web page"));
}

QWidget *SettingsDrawer::_buildMenu()
{
    auto *menu = new QWidget;
    auto *layout = new QVBoxLayout(menu);
    layout->setContentsMargins(0, 0, 0, 20);
    layout->setSpacing(0);
    auto divider = [menu] {
        auto *line = new QFrame(menu);
        AppTheme::setRole(line, "divider");
        auto *box = new QWidget(menu);
        auto *l = new QVBoxLayout(box);
        l->setContentsMargins(24, 11, 24, 12);
        l->addWidget(line);
        return box;
    };
    layout->addWidget(_buildListTile(HomeIcon::home, QStringLiteral(QORB_TR_KEY("Home")), {}));
    layout->addWidget(_buildListTile(HomeIcon::cart, QStringLiteral(QORB_TR_KEY("My Orders")),
                                     [this] { PageLinks::openOrders(this); }));
    layout->addWidget(_buildListTile(HomeIcon::keyboardReturn, QStringLiteral(QORB_TR_KEY("Returns (RMA)")),
                                     [this] { PageLinks::openNamed(this, QStringLiteral("/returns")); }));
    layout->addWidget(
        _buildListTile(HomeIcon::apps, QStringLiteral(QORB_TR_KEY("Products")), [this] { PageLinks::openProducts(this); }));
    layout->addWidget(_buildListTile(HomeIcon::contactPhone, QStringLiteral(QORB_TR_KEY("Contact us")),
                                     [this] { _openWebPage(QStringLiteral("/en/contactus")); }));
    layout->addWidget(_buildListTile(HomeIcon::help, QStringLiteral(QORB_TR_KEY("Help Center")),
                                     [this] { _openWebPage(QStringLiteral("/en/faqs")); }));
    layout->addWidget(divider());
    layout->addWidget(_buildListTile(HomeIcon::personRemove, QStringLiteral(QORB_TR_KEY("Account removal")), [this] {
        _openWebPage(QStringLiteral("/en/e-commerce-b2b-account-removal-request"));
    }));
    layout->addWidget(divider());
    // logout is static and this lambda captures nothing, so the task does not depend on the
    // drawer, which is deleted soon after the click.
    layout->addWidget(_buildListTile(HomeIcon::logout, QStringLiteral(QORB_TR_KEY("Logout")),
                                     [] { qorb::runDetached(logout(), QStringLiteral("logout")); }));
    layout->addStretch(1);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("drawerMenu"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(menu);
    return scroll;
}

QWidget *SettingsDrawer::_buildFooter()
{
    const auto &t = AppTheme::tokens();
    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("drawerFooter"));
    footer->setFixedHeight(30);
    footer->setAutoFillBackground(true);
    QPalette pal = footer->palette();
    pal.setColor(QPalette::Window, QColor(0xEE, 0xEE, 0xEE));
    pal.setColor(QPalette::WindowText, QColor(0x42, 0x42, 0x42));
    footer->setPalette(pal);
    auto *layout = new QHBoxLayout(footer);
    layout->setContentsMargins(0, 0, 10, 0);
    layout->setSpacing(6);
    layout->addStretch(1);
    auto *icon = new QLabel(footer);
    AppTheme::markDecorative(icon);
    icon->setPixmap(HomeIcons::pixmap(HomeIcon::info, 16, t.textMuted));
    layout->addWidget(icon);
    auto *version = new QLabel(footer);
    version->setObjectName(QStringLiteral("drawerVersion"));
    version->setFont(AppTheme::font(12));
    QString text;
    // The drawer must open even when the version cannot be read: the exception ends here, text
    // stays empty and the placeholder is shown.
    try {
        text = AppManager::getAppVersion();
    } catch (...) {
        qCWarning(lcDrawer) << "The application version could not be read";
    }
    version->setText(text.isEmpty() ? qorb::tr(QStringLiteral("Loading version...")) : text);
    layout->addWidget(version);
    return footer;
}

QCoro::Task<void> SettingsDrawer::logout()
{
    co_await odoo().logout();
    // Looked up after the wait and from the root, not from a widget, since the drawer and the home
    // may be gone by now. Without a root navigator the step is skipped.
    if (Navigator *navigator = RootNavigator::current()) {
        // Pages are taken off until one named /login is met, so no page of the ended session stays
        // above it.
        navigator->pushNamedAndRemoveUntil(QStringLiteral("/login"), {},
                                           [](const QString &name) { return name == QLatin1String("/login"); });
    }
}
