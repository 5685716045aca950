// The product page's views: wide and compact layouts, gallery, option cards and their
// dialog, colour tabs and the picture zoom route.

#include "ui/pages/catalogue/product_page.h"
#include "ui/widgets/widget_disposal.h"

#include "logic/utils/image_utils.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/modals/open_dialog.h"
#include "ui/navigation/navigator.h"
#include "ui/pages/catalogue/product_image_zoom_page.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/view_kit.h"
#include "ui/widgets/entrance_animation.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/network_image.h"
#include "ui/widgets/progress_spinner.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Code points of Unicode's private use area, which show as pictures only in an icon font; the
// iconText and setIcon calls therefore pass a plain text such as "<" along as a fallback.
constexpr char32_t kCart = 0xF07A;
constexpr char32_t kExpand = 0xF065;
constexpr char32_t kChevronLeft = 0xF053;
constexpr char32_t kChevronRight = 0xF054;
constexpr char32_t kSwipeLeft = 0xF0A5;
constexpr char32_t kSwipeRight = 0xF0A4;
constexpr char32_t kSwipeUp = 0xF0A6;
// How far below their places the compact page's name and description heading start their entrance.
constexpr int kEntranceRise = 16;

void fill(QWidget *widget, const QColor &color)
{
    // A plain child widget does not paint its palette's Window colour unless this flag is set. The
    // palette is copied from the widget, so its other colours stay as they were.
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    widget->setPalette(pal);
}

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(AppTheme::font(20, QFont::Bold));
    return label;
}

QWidget *spinnerBox(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    auto *spinner = new ProgressSpinner(40, box);
    spinner->setColor(AppTheme::tokens().brand);
    column->addWidget(spinner, 0, Qt::AlignCenter);
    return box;
}

// The widget inside a box with the given margins.
QWidget *padded(QWidget *content, int left, int top, int right, int bottom)
{
    // The box has no parent yet, so the caller has to give it one. The layout makes the content a
    // child of the box.
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(left, top, right, bottom);
    layout->addWidget(content);
    return box;
}

// A picture drawn to cover or fit its box; placeholder when it cannot be decoded.
class PictureButton : public QAbstractButton {
public:
    PictureButton(const QString &base64, bool cover, QWidget *parent)
        : QAbstractButton(parent), _image(ImageUtils::getImageOrGeneric(base64)), _cover(cover)
    {
        // Decoding and the choice of the placeholder happen once, here, so painting just scales an
        // image that is ready.
        if (_image.isNull())
            _image = ImageUtils::imageErrorPlaceholder();
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Scales with the proportions kept and centres the result. A 400 x 200 picture in a 200 x
        // 200 box stays 400 x 200 when covering, starts at x = -100 and is cut by the clip; when
        // fitting it becomes 200 x 100 and starts at y = 50.
        const QSizeF s = QSizeF(_image.size())
                             .scaled(size(), _cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
        p.setClipRect(rect());
        p.drawImage(QRectF((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height()), _image);
        if (hasFocus()) {
            // The pen is 2 wide and centred on its line, so the frame is drawn 1 inside the edge
            // to stay within the clip.
            p.setPen(QPen(AppTheme::tokens().brand, 2));
            p.drawRect(rect().adjusted(1, 1, -1, -1));
        }
    }

private:
    QImage _image;
    bool _cover;
};

// The dialog listing an option attribute's values.
class OptionValuesView : public QWidget {
public:
    OptionValuesView(const ProductAttribute &attribute, int maxHeight)
    {
        setObjectName(QStringLiteral("optionValuesDialog"));
        setFixedWidth(320);
        auto *column = new QVBoxLayout(this);
        auto *title = new QLabel(attribute.displayName, this);
        title->setFont(AppTheme::font(18, QFont::Bold));
        title->setWordWrap(true);
        auto *list = new QListWidget(this);
        list->setObjectName(QStringLiteral("optionValuesList"));
        list->setAccessibleName(attribute.displayName);
        for (const ProductAttributeValue &value : attribute.values)
            list->addItem(value.name);
        // 120 of the allowed height is kept for the title, the button and the margins, but the
        // list may take at least 80. OptionCard passes 60 % of the window height: a window 1000
        // high allows 600 and so a list of 480, one 300 high allows 180 and the list still gets
        // 80.
        list->setMaximumHeight(std::max(80, maxHeight - 120));
        auto *close = new QPushButton(qorb::tr(QStringLiteral("Close")), this);
        close->setObjectName(QStringLiteral("optionValuesClose"));
        close->setAccessibleName(close->text());
        connect(close, &QPushButton::clicked, this, [this] { closeDialog(this); });
        column->addWidget(title);
        column->addWidget(list);
        column->addWidget(close, 0, Qt::AlignRight);
    }
};

// An option attribute's card: name, expand glyph and its values; a click lists them.
class OptionCard : public QAbstractButton {
public:
    OptionCard(ProductAttribute attribute, QWidget *parent) : QAbstractButton(parent), _attribute(std::move(attribute))
    {
        setObjectName(QStringLiteral("optionCard_%1").arg(_attribute.id));
        QStringList names;
        // The names are joined once, for example "Red, Blue", and serve both the painted text and
        // the accessible description.
        for (const ProductAttributeValue &value : _attribute.values)
            names.append(value.name);
        _values = names.join(QStringLiteral(", "));
        setText(_attribute.displayName);
        setAccessibleName(_attribute.displayName);
        setAccessibleDescription(_values);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        connect(this, &QAbstractButton::clicked, this, [this] {
            const int limit = window() ? int(window()->height() * 0.6) : 400;
            qorb::runDetached(openDialog<QVariant>(this, new OptionValuesView(_attribute, limit)),
                              QStringLiteral("option values"));
        });
    }
    QString valuesText() const { return _values; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(box, hasFocus() || underMouse() ? QColor(0xE8, 0xE8, 0xE8) : AppTheme::tokens().surfaceMuted);
        const QRect inner = rect().adjusted(12, 10, -12, -10);
        p.setFont(AppTheme::iconFont(12));
        p.setPen(AppTheme::tokens().textMuted);
        p.drawText(inner, Qt::AlignTop | Qt::AlignRight, AppTheme::iconText(kExpand, QStringLiteral("+")));
        p.setPen(AppTheme::tokens().text);
        p.setFont(AppTheme::font(14, QFont::Bold));
        // The name ends 20 before the right edge, where the expand glyph is drawn, and is
        // shortened with dots to that width.
        p.drawText(inner.adjusted(0, 0, -20, 0), Qt::AlignTop | Qt::AlignLeft,
                   p.fontMetrics().elidedText(_attribute.displayName, Qt::ElideRight, inner.width() - 20));
        p.setFont(AppTheme::font(12));
        const QRect valuesBox = inner.adjusted(0, 24, 0, 0);
        // The values start 24 lower, under the name. Word wrap can give more lines than the card
        // has room for, and the clip cuts those off.
        p.setClipRect(valuesBox);
        p.drawText(valuesBox, Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap, _values);
    }

private:
    ProductAttribute _attribute;
    QString _values;
};

} // namespace

QPushButton *ProductPage::_buildLaunchButton(bool enabled)
{
    const QString label = qorb::tr(QStringLiteral("Start customization"));
    auto *button = new QPushButton;
    AppTheme::setTextWithIcon(button, kCart, label.toUpper(), Qt::white, 18);
    button->setObjectName(QStringLiteral("product-detail-launch-order-wizard"));
    // The visible text is in capitals and carries an icon, so the accessible name is set to the
    // label as it reads normally.
    button->setAccessibleName(label);
    AppTheme::setRole(button, "primary");
    button->setMinimumHeight(44);
    // Both layouts pass whether the detail is there. The button is not switched on later: the
    // rebuild that follows the detail's arrival makes a new, enabled one.
    button->setEnabled(enabled);
    connect(button, &QPushButton::clicked, this, &ProductPage::_launchOrderWizard);
    return button;
}

QWidget *ProductPage::_buildGallery(const std::optional<ProductExtended> &detail, int pictureWidth, int pictureHeight,
                                    bool cover)
{
    // There are three results: a single picture from the product itself while no detail pictures
    // are known, the scroll area alone, or, in the wide layout with two or more pictures, a holder
    // with the scroll area and its chevrons. Callers must place the returned widget, not _gallery,
    // which stays null in the first case.
    const bool hasPictures = detail && detail->productImages.isAssigned() && !detail->productImages.get().isEmpty();
    if (!hasPictures) {
        auto *single = new PictureButton(_current->image512, cover, nullptr);
        single->setObjectName(QStringLiteral("productPicture"));
        single->setAccessibleName(ViewKit::captioned(qorb::tr(QStringLiteral("Picture")), _current->name));
        single->setFocusPolicy(Qt::NoFocus);
        single->setMinimumHeight(std::min(pictureHeight, 200));
        return single;
    }
    const QList<ProductImage> &images = detail->productImages.get();
    _gallery = new QScrollArea;
    _gallery->setObjectName(QStringLiteral("productGallery"));
    _gallery->setFrameShape(QFrame::NoFrame);
    _gallery->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both bars are hidden but still work: _rebuild reads the offset from the horizontal one,
    // _updateArrows its offset and range, and the chevrons move it.
    _gallery->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _gallery->setWidgetResizable(true);
    auto *strip = new QWidget;
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < images.size(); ++i) {
        // A copy, because the click handler below keeps it and the detail it comes from can be
        // replaced while the picture is still on screen.
        const ProductImage image = images[i];
        auto *picture = new PictureButton(image.image1024, cover, strip);
        picture->setObjectName(QStringLiteral("productPicture_%1").arg(i));
        // With more than one picture the position is added, so that pictures with the same name
        // can be told apart, as in "Zoom picture Mug 2".
        picture->setAccessibleName(qorb::tr(QStringLiteral("Zoom picture {name}"), {{QStringLiteral("name"), image.name}})
                                   + (images.size() > 1 ? QStringLiteral(" ") + QString::number(i + 1) : QString()));
        picture->setFixedWidth(pictureWidth);
        picture->setMinimumHeight(std::min(pictureHeight, 200));
        picture->setCursor(Qt::PointingHandCursor);
        connect(picture, &QAbstractButton::clicked, this, [this, image] {
            if (Navigator *navigator = Navigator::of(this))
                navigator->push(new ProductImageZoomPage(image.name, image.image1024), QStringLiteral("product_image_zoom"));
        });
        row->addWidget(picture);
    }
    _gallery->setWidget(strip);
    // The compact layout needs no chevrons, as _withArrows lays its swipe glyphs over the
    // pictures.
    if (images.size() < 2 || !_wide)
        return _gallery;

    // Wide: chevrons move the strip by one picture width.
    auto *holder = new QWidget;
    auto *grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    // The gallery spans all three columns and the chevrons go into the first and third of the same
    // row, so they lie over the pictures; they are created later and thus stacked above.
    grid->addWidget(_gallery, 0, 0, 1, 3);
    const auto chevron = [this, holder, pictureWidth](char32_t glyph, const QString &fallback, const QString &name,
                                                      int direction) {
        auto *button = new QPushButton(AppTheme::iconText(glyph, fallback), holder);
        button->setObjectName(direction < 0 ? QStringLiteral("galleryPrevious") : QStringLiteral("galleryNext"));
        button->setFont(AppTheme::iconFont(24));
        button->setAccessibleName(name);
        button->setFixedSize(44, 44);
        // The handler holds this gallery itself and not the member, which _rebuild clears and sets
        // anew. The gallery is also the connection's context, so the two end together.
        QScrollArea *gallery = _gallery;
        connect(button, &QPushButton::clicked, gallery, [gallery, pictureWidth, direction] {
            QScrollBar *bar = gallery->horizontalScrollBar();
            // A step stops at the ends: with pictures 400 wide and a maximum of 800, going forward
            // from 600 gives 1000 and is held at 800.
            bar->setValue(std::clamp(bar->value() + direction * pictureWidth, 0, bar->maximum()));
        });
        return button;
    };
    grid->addWidget(chevron(kChevronLeft, QStringLiteral("<"), qorb::tr(QStringLiteral("Previous picture")), -1), 0, 0,
                    Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(chevron(kChevronRight, QStringLiteral(">"), qorb::tr(QStringLiteral("Next picture")), 1), 0, 2,
                    Qt::AlignRight | Qt::AlignVCenter);
    return holder;
}

// A light grey glyph that shows the user where to swipe; it takes no clicks and pulses.
QLabel *ProductPage::_pulsingGlyph(char32_t glyph, const QString &fallback, QWidget *parent, int size)
{
    auto *label = new QLabel(parent);
    AppTheme::setIcon(label, glyph, fallback, size);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(0xBD, 0xBD, 0xBD));
    label->setPalette(pal);
    label->setAlignment(Qt::AlignCenter);
    // Fixed at 10 more than the full glyph, so the changing font size of the pulse does not change
    // the label's size or place.
    label->setFixedSize(size + 10, size + 10);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Stays hidden until the GlyphSlide that the caller attaches shows it.
    label->hide();
    // The pulse belongs to the page and outlives the labels of a dropped body; with the label as
    // context the connection ends with it. At size 30 the font goes between 24 and 30 pixels, and
    // the lower bound of 1 is there because a pixel size must be positive.
    connect(_pulse, &QVariantAnimation::valueChanged, label, [label, size](const QVariant &scale) {
        QFont f = label->font();
        f.setPixelSize(std::max(1, int(std::lround(size * scale.toDouble()))));
        label->setFont(f);
    });
    return label;
}

namespace {

// Moves a glyph between its place and a spot beyond an edge of its parent over 300 ms,
// fading it out on the way there; hidden once it is gone.
class GlyphSlide : public QObject {
public:
    // Top-left corners for the parent's and the glyph's sizes: where it shows, where it hides.
    using Places = std::function<std::pair<QPoint, QPoint>(QSize parent, QSize glyph)>;

    // The slide is a child of its glyph: it is deleted with it, and _slideGlyph finds it among the
    // glyph's children. The glyph must already have a parent, since that parent's size decides
    // both places.
    GlyphSlide(QLabel *glyph, Places places)
        : QObject(glyph), _glyph(glyph), _places(std::move(places)), _opacity(new QGraphicsOpacityEffect(glyph)),
          _animation(new QVariantAnimation(this))
    {
        glyph->setGraphicsEffect(_opacity);
        _animation->setDuration(300);
        connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            _shownPart = value.toReal();
            _apply();
        });
        // The glyph is in no layout, so a new size of the parent has to move it from here.
        glyph->parentWidget()->installEventFilter(this);
        _apply();
    }

    void setShown(bool shown)
    {
        // _updateArrows calls this at each scroll step, mostly with the same answer; without this
        // check each step would start the animation over.
        if (shown == _shown)
            return;
        _shown = shown;
        _animation->stop();
        // Starts from where the glyph is now. If it turns back at 0.4 on its way in, it leaves
        // from 0.4 without a jump.
        _animation->setStartValue(_shownPart);
        _animation->setEndValue(shown ? 1.0 : 0.0);
        _animation->start();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            _apply();
        // The event is only watched; false lets the parent handle it as usual.
        return false;
    }

private:
    void _apply()
    {
        const auto [shownAt, hiddenAt] = _places(_glyph->parentWidget()->size(), _glyph->size());
        // The part runs from 0, the hidden place, to 1, the shown one. An arrow that shows at x =
        // 20 and hides at x = -60 is at -20 half way, with half its opacity.
        _glyph->move(hiddenAt + (shownAt - hiddenAt) * _shownPart);
        _opacity->setOpacity(_shownPart);
        _glyph->setVisible(_shownPart > 0);
        _glyph->raise();
    }

    QLabel *_glyph;
    Places _places;
    QGraphicsOpacityEffect *_opacity;
    QVariantAnimation *_animation;
    qreal _shownPart = 0;
    bool _shown = false;
};

// Clears the lower half of the pictures to white so the name at their foot reads; clicks
// go through to the pictures.
class WhiteGradient : public QWidget {
public:
    explicit WhiteGradient(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Above its start a gradient goes on with its first colour, which is fully transparent
        // here, so filling the whole rectangle leaves the upper half of the pictures as it is.
        QLinearGradient gradient(0, height() / 2.0, 0, height());
        gradient.setColorAt(0, QColor(255, 255, 255, 0));
        gradient.setColorAt(1, QColor(255, 255, 255, 230));
        p.fillRect(rect(), gradient);
    }
};

// Keeps a tab bar of the scrolling page in view: it lies over its place in the page and
// stays at the page's top once that place has scrolled above it.
class PinnedTabs : public QObject {
public:
    PinnedTabs(QTabBar *tabs, QScrollArea *page, QWidget *over)
        : QObject(tabs), _tabs(tabs), _page(page), _over(over), _place(new QWidget)
    {
        // An empty widget of the same height takes the tabs' place in the section, so the content
        // below does not jump up when the tabs leave, and the tabs can read from it where they
        // belong.
        _place->setFixedHeight(tabs->sizeHint().height());
        // The tabs must be in their parent's layout, as _buildColorsSection leaves them.
        // replaceWidget hands back the old layout item, which then belongs to the caller and is
        // deleted here.
        delete tabs->parentWidget()->layout()->replaceWidget(tabs, _place);
        tabs->setParent(over);
        fill(tabs, AppTheme::tokens().surface);
        // A change of parent hides a widget, so it has to be shown again. The fill above keeps
        // page content that scrolls beneath the tabs from showing through.
        tabs->show();
        // The place moves when the section is laid out anew, the page when the header or the
        // category bar changes height, and the widget over them when the window does.
        for (QWidget *watched : {static_cast<QWidget *>(_place), static_cast<QWidget *>(page), over})
            watched->installEventFilter(this);
        // Scrolling moves the content as a whole. The place keeps its position within its parent
        // and gets no move event, so the scroll bar has to be followed too.
        connect(page->verticalScrollBar(), &QScrollBar::valueChanged, this, &PinnedTabs::_follow);
        _follow();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            _follow();
        return false;
    }

private:
    void _follow()
    {
        // Both heights are measured in the widget that holds the tabs. With the page's top at 256,
        // a place at 300 puts the tabs at 300; once it has scrolled up to 120 they stay at 256.
        // Width and x come from the place.
        const QPoint place = _place->mapTo(_over, QPoint());
        const int top = _page->mapTo(_over, QPoint()).y();
        _tabs->setGeometry(place.x(), std::max(place.y(), top), _place->width(), _place->height());
        _tabs->raise();
    }

    QTabBar *_tabs;
    QScrollArea *_page;
    QWidget *_over;
    QWidget *_place;
};

// The compact page's header: the pictures with the product name at their foot. It gives
// up height as the page scrolls, down to a pinned bar with the name on one line.
class CollapsingHeader : public QWidget {
public:
    static constexpr int kCollapsed = 56;

    CollapsingHeader(QWidget *pictures, FitLabel *title, int expanded, QWidget *parent)
        : QWidget(parent), _pictures(pictures), _title(title), _expanded(expanded)
    {
        setObjectName(QStringLiteral("product-detail-compact-header"));
        // Header takes over both widgets as children; the name is raised to lie over the pictures.
        pictures->setParent(this);
        title->setParent(this);
        title->raise();
        // A short window may squeeze it down to the bar: its full height is a wish, not a minimum.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setMinimumHeight(kCollapsed);
        setMaximumHeight(expanded);
    }

    // Asks for the largest height allowed at the moment, so that the layout shrinks the header as
    // soon as collapseBy lowers that limit.
    QSize sizeHint() const override { return {QWidget::sizeHint().width(), maximumHeight()}; }

    // Collapses by the page's scroll offset; gives back how much it collapsed.
    int collapseBy(int offset)
    {
        // With a full height of 500 an offset of 100 leaves 400 and returns 100; an offset of 900
        // is held at 444, which leaves the bar of 56. The full height must not be below
        // kCollapsed, or the clamp's bounds would be reversed; _buildCompact passes at least 200.
        const int collapse = std::clamp(offset, 0, _expanded - kCollapsed);
        setMaximumHeight(_expanded - collapse);
        updateGeometry();
        return collapse;
    }

    // The name's entrance, 0 (transparent, kEntranceRise below its place) to 1 (in place).
    void setTitleEntrance(qreal part)
    {
        // The offset goes from 16 down to 0: a quarter of the way in, the name is still 12 below
        // its place.
        _rise = qRound(kEntranceRise * (1 - part));
        if (part >= 1) {
            // Once in place the name needs no effect; setting none deletes the old one.
            _title->setGraphicsEffect(nullptr);
        } else {
            // The effect is made at the first step and reused after that, because setting a new
            // one would delete and replace it at each step of the animation.
            auto *effect = qobject_cast<QGraphicsOpacityEffect *>(_title->graphicsEffect());
            if (!effect) {
                effect = new QGraphicsOpacityEffect(_title);
                _title->setGraphicsEffect(effect);
            }
            effect->setOpacity(part);
        }
        _placeTitle();
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The pictures scroll up under the bar; the name keeps to the foot.
        _pictures->setGeometry(0, height() - _expanded, width(), _expanded);
        _placeTitle();
    }

private:
    void _placeTitle()
    {
        const bool collapsed = height() <= kCollapsed;
        if (collapsed)
            _title->setFit(1, 10, 20);
        else
            _title->setFit(2, 10, 40);
        // The name has the lowest 100 of an open header, or all of a lower one: at a height of 300
        // it starts at y = 200. Collapsed, it fills the bar of 56. The entrance's offset is added,
        // so a resize during the entrance does not cancel it.
        const int titleHeight = collapsed ? kCollapsed : std::min(height(), 100);
        _title->setGeometry(20, height() - titleHeight + _rise, width() - 40, titleHeight);
    }

    QWidget *_pictures;
    FitLabel *_title;
    int _expanded;
    int _rise = 0;
};
} // namespace

QVariantAnimation *ProductPage::_entrance(const QString &objectName, int ms)
{
    // A reference into the hash: the first request for a name inserts a null entry, which the
    // assignment below fills. Later requests get the same animation, running or finished, and
    // their ms has no effect. The page owns the animations, so they outlast the bodies that
    // rebuilds drop.
    QVariantAnimation *&animation = _entrances[objectName];
    if (!animation) {
        animation = new QVariantAnimation(this);
        animation->setDuration(ms);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->start();
    }
    return animation;
}

void ProductPage::_slideGlyph(QLabel *glyph, bool shown)
{
    // Layouts without this glyph leave its pointer null, and _updateArrows passes it on unchecked.
    if (!glyph)
        return;
    // GlyphSlide has no Q_OBJECT macro, so qobject_cast cannot find it and a dynamic_cast is used.
    for (QObject *child : glyph->children())
        if (auto *slide = dynamic_cast<GlyphSlide *>(child))
            slide->setShown(shown);
}

// The compact header's pictures with the two gallery arrows over them, 20 from the edges
// at half its height, and 60 beyond them while hidden.
QWidget *ProductPage::_withArrows(QWidget *pictures)
{
    auto *holder = new QWidget;
    auto *grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    // Pictures and gradient share one grid cell and so cover the same area, the gradient on top as
    // the later child. The glyphs stay out of the grid, since a layout would undo the moves of
    // their slides.
    grid->addWidget(pictures, 0, 0);
    auto *gradient = new WhiteGradient(holder);
    gradient->setObjectName(QStringLiteral("productPictureGradient"));
    grid->addWidget(gradient, 0, 0);
    _leftArrowView = _pulsingGlyph(kSwipeLeft, QStringLiteral("<"), holder);
    _rightArrowView = _pulsingGlyph(kSwipeRight, QStringLiteral(">"), holder);
    new GlyphSlide(_leftArrowView, [](QSize parent, QSize glyph) {
        const int y = (parent.height() - glyph.height()) / 2;
        return std::pair(QPoint(20, y), QPoint(-60, y));
    });
    new GlyphSlide(_rightArrowView, [](QSize parent, QSize glyph) {
        const int y = (parent.height() - glyph.height()) / 2;
        // For a parent 400 wide and a glyph of 40, the arrow shows at x = 340 and hides at x =
        // 420, fully outside the right edge.
        return std::pair(QPoint(parent.width() - 20 - glyph.width(), y), QPoint(parent.width() + 60 - glyph.width(), y));
    });
    return holder;
}

namespace {

// The width the wide layout's right pane leaves its content: 55 % of the page less the
// content's margins and the room of the pane's up-down scroll bar.
int wideDetailRoom(const QWidget *page)
{
    // 48 is the left and right margin of 24 each that _buildDetailTexts sets in the wide layout. A
    // page 1000 wide with a scroll bar of 16 leaves 550 - 48 - 16 = 486. Keep this in step with
    // those margins and with the 45 to 55 split in _buildWide.
    return int(page->width() * 0.55) - 48 - page->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

} // namespace

QWidget *ProductPage::_buildOptionsGrid(const QList<ProductAttribute> &options, int cardWidth, int cardHeight)
{
    auto *box = new QWidget;
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(10);
    // The compact layout has a margin of 20 on each side. The width is worked out from the page
    // because the grid has not been laid out yet.
    const int available = _wide ? wideDetailRoom(this) : width() - 40;
    // As many columns as cards of at most cardWidth need; they share the width.
    const int columns = std::max(1, int(std::ceil((available + 10) / double(cardWidth + 10))));
    // The gaps come off first. A compact page 400 wide has 360 available; cards of at most 190
    // give 370 / 200, rounded up to 2 columns, and each card gets (360 - 10) / 2 = 175. On a very
    // narrow page a card keeps at least 60.
    const int shared = std::max(60, (available - 10 * (columns - 1)) / columns);
    for (int i = 0; i < options.size(); ++i) {
        auto *card = new OptionCard(options[i], box);
        card->setFixedSize(std::min(cardWidth, shared), cardHeight);
        grid->addWidget(card, i / columns, i % columns, Qt::AlignLeft | Qt::AlignTop);
    }
    // The empty column after the last one takes up the spare width, so the cards stay together on
    // the left.
    grid->setColumnStretch(columns, 1);
    return box;
}

namespace {

// A compact colour tile: the value's picture with rounded upper corners under a white
// gradient, its name centred at the foot; without a picture only the name.
QWidget *compactColorTile(const ProductAttributeValue &value, int width, int height)
{
    auto *tile = new QWidget;
    tile->setObjectName(QStringLiteral("colorValue_%1").arg(value.id));
    tile->setFixedSize(width, height);
    auto *stack = new QGridLayout(tile);
    stack->setContentsMargins(0, 0, 0, 0);
    if (!value.imageUrl.isEmpty()) {
        auto *picture = new NetworkImage(tile);
        picture->setFit(NetworkImage::Fit::cover);
        picture->setUrl(value.imageUrl);
        picture->setFixedSize(width, height);
        QPainterPath corners;
        // The rounded shape is 5 higher than the tile, so its lower round corners fall outside and
        // just the upper two show.
        corners.addRoundedRect(QRectF(0, 0, width, height + 5), 5, 5);
        picture->setMask(QRegion(corners.toFillPolygon().toPolygon()));
        stack->addWidget(picture, 0, 0);
    }
    // Picture, gradient and name share one cell and are stacked in the order they are added, so
    // the name stays readable on top.
    stack->addWidget(new WhiteGradient(tile), 0, 0);
    auto *name = new QLabel(tile);
    name->setFont(AppTheme::font(12));
    name->setAlignment(Qt::AlignCenter);
    // Measured after the font is set, as the shortened text depends on it; 8 of the width is left
    // free.
    name->setText(name->fontMetrics().elidedText(value.name, Qt::ElideRight, width - 8));
    stack->addWidget(name, 0, 0, Qt::AlignBottom | Qt::AlignHCenter);
    return tile;
}

} // namespace

QWidget *ProductPage::_buildColorsSection(const QList<ProductAttribute> &colors, bool wide)
{
    // Null tells _buildDetailTexts to leave out the heading too. The key is set by
    // updateColorTabs, which _rebuild calls before it builds a layout.
    if (!_colorTabKey || colors.isEmpty())
        return nullptr;
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    _colorTabs = new QTabBar(box);
    _colorTabs->setObjectName(QStringLiteral("productColorTabs"));
    _colorTabs->setExpanding(false);
    _colorTabs->setUsesScrollButtons(true);
    _colorTabs->setAccessibleName(qorb::tr(QStringLiteral("Colors")));
    // A colour attribute may also be an option card of the same name: the tab's name says its section.
    for (const ProductAttribute &attribute : colors) {
        const int tab = _colorTabs->addTab(attribute.name);
        _colorTabs->setAccessibleTabName(tab, qorb::tr(QStringLiteral("Colors")) + QStringLiteral(": ") + attribute.name);
    }
    // Brings back the tab chosen before the rebuild, held within the tabs there are now.
    _colorTabs->setCurrentIndex(std::clamp(_selectedColorTab, 0, int(colors.size()) - 1));
    column->addWidget(_colorTabs);
    auto *values = new QWidget(box);
    values->setObjectName(QStringLiteral("productColorValues"));
    auto *grid = new QGridLayout(values);
    if (wide)
        grid->setContentsMargins(0, 8, 0, 0);
    else
        grid->setContentsMargins(10, 10, 10, 10);
    grid->setSpacing(wide ? 8 : 10);
    column->addWidget(values);

    // Fills the grid with one attribute's values, at first and at each change of tab. It keeps its
    // own copy of the colours, because the caller's list is gone by the time a tab is clicked.
    const auto showValues = [this, values, grid, colors, wide](int index) {
        // A layout item taken out belongs to the caller, and deleting it leaves its widget alive,
        // so the widget is disposed of separately.
        while (QLayoutItem *item = grid->takeAt(0)) {
            disposeWidget(item->widget());
            delete item;
        }
        // A tab bar reports -1 when it has no current tab.
        if (index < 0 || index >= colors.size())
            return;
        // Stored in the page, so that the next _rebuild opens the same tab.
        _selectedColorTab = index;
        const QList<ProductAttributeValue> &entries = colors[index].values;
        if (!wide) {
            // Three columns of tiles a third of the window high; the view is as high as its rows.
            const int third = width() / 3;
            // The rows are rounded up: 7 values on a page 390 wide make 3 rows of 130 + 10, and
            // with 20 for the upper and lower margins the view is 440 high. Without values 20
            // remains.
            values->setFixedHeight(int(entries.size() + 2) / 3 * (third + 10) + 20);
            // Off the page width go 40 for the page's margins, 20 for the grid's and 20 for the
            // two gaps: 390 leaves 310, or 103 for each tile.
            const int tileWidth = std::max(40, (width() - 40 - 20 - 20) / 3);
            for (int i = 0; i < entries.size(); ++i)
                grid->addWidget(compactColorTile(entries[i], tileWidth, third), i / 3, i % 3, Qt::AlignTop | Qt::AlignLeft);
            grid->setColumnStretch(3, 1);
            return;
        }
        const int tileWidth = 100;
        // The added 8 makes up for the last column, which needs no gap after it. With a room of
        // 486 this is 494 / 108, so 4 columns; they take 424, while a fifth would need 532.
        const int columns = std::max(1, (wideDetailRoom(this) + 8) / (tileWidth + 8));
        for (int i = 0; i < entries.size(); ++i) {
            auto *tile = new QWidget;
            tile->setObjectName(QStringLiteral("colorValue_%1").arg(entries[i].id));
            auto *tileColumn = new QVBoxLayout(tile);
            tileColumn->setContentsMargins(0, 0, 0, 0);
            tileColumn->setSpacing(2);
            // Without a picture address the swatch stays grey.
            QWidget *swatch = nullptr;
            if (entries[i].imageUrl.isEmpty()) {
                swatch = new QWidget(tile);
            } else {
                auto *picture = new NetworkImage(tile);
                picture->setFit(NetworkImage::Fit::cover);
                picture->setUrl(entries[i].imageUrl);
                swatch = picture;
            }
            // Gives 100 x 113: a 3 to 4 tile would be 133 high, and 20 of that is left for the
            // name below.
            swatch->setFixedSize(tileWidth, int(tileWidth / 0.75) - 20);
            fill(swatch, QColor(0xE0, 0xE0, 0xE0));
            auto *name = new QLabel(entries[i].name, tile);
            name->setAlignment(Qt::AlignCenter);
            name->setFont(AppTheme::font(10));
            name->setFixedWidth(tileWidth);
            name->setText(name->fontMetrics().elidedText(entries[i].name, Qt::ElideRight, tileWidth));
            tileColumn->addWidget(swatch);
            tileColumn->addWidget(name);
            grid->addWidget(tile, i / columns, i % columns, Qt::AlignTop | Qt::AlignLeft);
        }
        grid->setColumnStretch(columns, 1);
    };
    // The first filling is called directly and the signal is connected after it, so adding the
    // tabs and restoring the choice above do not fill the grid. The values widget is the context,
    // which ends the connection with this body.
    showValues(_colorTabs->currentIndex());
    connect(_colorTabs, &QTabBar::currentChanged, values, showValues);
    return box;
}

QWidget *ProductPage::_buildDetailTexts(const std::optional<ProductExtended> &detail,
                                        const QList<ProductAttribute> &options, const QList<ProductAttribute> &colors,
                                        bool wide)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(wide ? 24 : 20, wide ? 24 : 10, wide ? 24 : 20, 20);
    column->setSpacing(12);
    // No detail means it is still on its way. An empty description or list in a detail that has
    // arrived just leaves its section out.
    if (!detail) {
        column->addWidget(spinnerBox(box), 1);
        return box;
    }
    // The compact page's texts come in once: the heading rises as it fades in, the rest fade.
    const auto enter = [this, wide](QWidget *view, int ms, int rise) {
        // The object name is the key of the entrance, so it must be set on the view before this is
        // called. A view built again during its entrance follows the same animation and does not
        // start over.
        if (!wide)
            EntranceAnimation::follow(view, _entrance(view->objectName(), ms), rise);
    };
    if (!detail->catalogDescription.isEmpty()) {
        auto *description_heading = heading(qorb::tr(QStringLiteral("Description")), box);
        description_heading->setObjectName(QStringLiteral("productDescriptionHeading"));
        column->addWidget(description_heading);
        enter(description_heading, 1200, kEntranceRise);
        auto *text = new QLabel(detail->catalogDescription, box);
        text->setObjectName(QStringLiteral("productDescription"));
        // Markup in the description shows as it was typed and is not formatted.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        column->addWidget(text);
        enter(text, 1400, 0);
    } else if (!wide) {
        // Without a description the options start 15 below the category.
        column->setContentsMargins(20, 15, 20, 20);
    }
    // The compact page names the options section also when only colours follow.
    if (!options.isEmpty() || (!wide && !colors.isEmpty())) {
        auto *options_heading = heading(qorb::tr(QStringLiteral("Options")), box);
        options_heading->setObjectName(QStringLiteral("productOptionsHeading"));
        column->addWidget(options_heading);
        enter(options_heading, 1400, 0);
    }
    // The two numbers are a card's greatest width and its fixed height; the grid narrows the cards
    // to fit its columns.
    if (!options.isEmpty())
        column->addWidget(wide ? _buildOptionsGrid(options, 250, 160) : _buildOptionsGrid(options, 190, 100));
    // Built before its heading is added, because whether there is a section is known only from the
    // result.
    if (QWidget *colorsBox = _buildColorsSection(colors, wide)) {
        auto *colors_heading = heading(qorb::tr(QStringLiteral("Colors")), box);
        colors_heading->setObjectName(QStringLiteral("productColorsHeading"));
        column->addWidget(colors_heading);
        column->addWidget(colorsBox);
    }
    // Takes the spare height, so the texts stay at the top when they are shorter than the page.
    column->addStretch(1);
    return box;
}

QWidget *ProductPage::_buildWide(const std::optional<ProductExtended> &detail, const QList<ProductAttribute> &options,
                                 const QList<ProductAttribute> &colors)
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *panels = new QHBoxLayout;
    panels->setSpacing(0);

    auto *left = new QWidget(page);
    fill(left, AppTheme::tokens().surfaceWarm);
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 16);
    // The picture width is worked out from the page's width, since nothing has been laid out yet.
    // Its 45 % matches the 45 to 55 stretch of the two panels below and is also the step of the
    // chevrons.
    leftColumn->addWidget(_buildGallery(detail, int(width() * 0.45), height() - 200, false), 1);
    auto *name = new FitLabel(_current->name, left);
    name->setObjectName(QStringLiteral("productName"));
    name->setFit(2, 16, 28);
    name->setWeight(QFont::Bold);
    name->setAlignment(Qt::AlignCenter);
    leftColumn->addWidget(name);
    if (detail && detail->publicCategory.isAssigned()) {
        auto *category = new FitLabel(detail->publicCategory.get().displayName, left);
        category->setObjectName(QStringLiteral("productCategory"));
        category->setFit(1, 10, 15);
        category->setAlignment(Qt::AlignCenter);
        leftColumn->addWidget(category);
    }
    panels->addWidget(left, 45);

    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("product-detail-expanded-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(_buildDetailTexts(detail, options, colors, true));
    panels->addWidget(scroll, 55);
    column->addLayout(panels, 1);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(24, 10, 24, 12);
    footer->addStretch(1);
    // The button sits in a footer outside the scroll area and so stays in view while the texts
    // scroll.
    _launch = _buildLaunchButton(detail.has_value());
    footer->addWidget(_launch);
    column->addLayout(footer);
    return page;
}

QWidget *ProductPage::_buildCompact(const std::optional<ProductExtended> &detail,
                                    const QList<ProductAttribute> &options, const QList<ProductAttribute> &colors)
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("product-detail-compact-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    // 170 of the page is left for what lies under the pictures, but the header gets at least 200:
    // a page 800 high gives 630, one 300 high gives 200.
    const int headerHeight = std::max(200, height() - 170);
    // _buildGallery sets _gallery where there are pictures to scroll; _withArrows works the same
    // around a single picture.
    QWidget *pictures = _withArrows(_buildGallery(detail, std::max(200, width()), headerHeight, true));
    auto *name = new FitLabel(_current->name);
    name->setObjectName(QStringLiteral("productName"));
    name->setWeight(QFont::Bold);
    name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    name->setOutline(Qt::white, 1);
    auto *header = new CollapsingHeader(pictures, name, headerHeight, nullptr);
    _compactHeader = header;
    QVariantAnimation *titleEntrance = _entrance(name->objectName(), 1200);
    // Sets the present state at once. A finished entrance sends no more values, so without this
    // line a header built later would not learn that its name is already in place.
    header->setTitleEntrance(titleEntrance->currentValue().toReal());
    connect(titleEntrance, &QVariantAnimation::valueChanged, header,
            [header](const QVariant &part) { header->setTitleEntrance(part.toReal()); });
    // The header gives up what the content scrolls by; the spacer takes it back so the
    // scroll range stays the same.
    auto *taken = new QWidget(content);
    taken->setFixedHeight(0);
    inner->addWidget(taken);
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, header, [header, taken, inner](int value) {
        // At a scroll offset of 100 the header is 100 lower and the scroll area 100 higher. The
        // spacer makes the content 100 higher as well, so content less visible height, which is
        // the range, stays equal. Once the header is down to its bar the spacer stops growing too.
        taken->setFixedHeight(header->collapseBy(value));
        // Applies the spacer's new height now and not at the next layout event, so that header and
        // content move in one step.
        inner->activate();
    });
    inner->addWidget(_buildDetailTexts(detail, options, colors, false), 1);
    scroll->setWidget(content);
    _pageScroll = scroll;
    // The scroll hint lies over the page, 5 above its bottom edge while the page is at its
    // top, 60 below it otherwise.
    auto *over = new QWidget(page);
    auto *overColumn = new QVBoxLayout(over);
    overColumn->setContentsMargins(0, 0, 0, 0);
    overColumn->setSpacing(0);
    header->setParent(over);
    overColumn->addWidget(header);
    // The category stays pinned on white below the header while the page scrolls.
    if (detail && detail->publicCategory.isAssigned()) {
        auto *category = new FitLabel(detail->publicCategory.get().displayName);
        category->setObjectName(QStringLiteral("productCategory"));
        category->setFit(2, 10, 17);
        QPalette pal = category->palette();
        pal.setColor(QPalette::WindowText, AppTheme::tokens().textMuted);
        category->setPalette(pal);
        QWidget *bar = padded(category, 20, 4, 20, 4);
        bar->setObjectName(QStringLiteral("productCategoryBar"));
        bar->setParent(over);
        fill(bar, AppTheme::tokens().surface);
        // What the header gives up goes to the page, never to the bar.
        bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        overColumn->addWidget(bar);
    }
    // The header takes its height first; the page scrolls in what is left.
    scroll->setSizePolicy(scroll->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    overColumn->addWidget(scroll);
    column->addWidget(over, 1);
    // Comes after the scroll area has been added, because PinnedTabs maps positions up to this
    // widget, which must be an ancestor of both the page and the tabs' place. _colorTabs is null
    // when there are no colours.
    if (_colorTabs)
        new PinnedTabs(_colorTabs, scroll, over);
    _scrollHintView = _pulsingGlyph(kSwipeUp, QStringLiteral("^"), over, kScrollHintSize);
    // 50 wide from half the width less 25: the glyph sits in the middle.
    _scrollHintView->setFixedWidth(2 * kScrollHintSize);
    new GlyphSlide(_scrollHintView, [](QSize parent, QSize glyph) {
        const int x = parent.width() / 2 - kScrollHintSize;
        // The glyph is 50 wide and 35 high. Over an area of 400 x 700 it shows at (175, 660) and
        // hides at (175, 725), below the lower edge.
        return std::pair(QPoint(x, parent.height() - 5 - glyph.height()), QPoint(x, parent.height() + 60 - glyph.height()));
    });

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(20, 8, 20, 10);
    // The footer is a sibling of the scrolling part, so the button stays in view and the scroll
    // hint does not cover it.
    _launch = _buildLaunchButton(detail.has_value());
    footer->addWidget(_launch);
    column->addLayout(footer);
    return page;
}
