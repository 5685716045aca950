/*
 * Builds the import screen and keeps it in step with a PhotoImportProvider. The provider holds the
 * import state: its notifications lead to refresh, which writes that state into the widgets, while
 * clicks and drops start provider coroutines and change no widget themselves. The widgets live in
 * one band, which _rebuildBand replaces when a resize changes the layout class or the stacking.
 * Because widgets come and go, anything that must outlast a band, such as the focus flags, is kept
 * in the view.
 */
#include "qorb_camera/src/view/photo_import_view.h"

#include "platform/detached_task.h"
#include "platform/translations.h"
#include "qorb_camera/src/provider/photo_import_provider.h"
#include "qorb_camera/src/repository/photo_drop_adapter.h"
#include "qorb_camera/src/view/desktop_drop_target.h"
#include "qorb_camera/src/view/live_region.h"
#include "qorb_camera/src/view/media_viewport.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>

namespace qorb::camera {

namespace {

constexpr char32_t uploadGlyph = 0xF093;
constexpr char32_t checkGlyph = 0xF00C;

// A glyph of the solid icon font when the application loaded it, else a style icon.
QIcon glyphIcon(QWidget *widget, char32_t codePoint, QStyle::StandardPixmap fallback, const QColor &colour)
{
    QString family;
    // The first matching family is used; without one, the style's own icon stands in and the
    // colour has no effect.
    for (const QString &f : QFontDatabase::families())
        if (f.startsWith(QLatin1String("Font Awesome")) && f.contains(QLatin1String("Free"))) {
            family = f;
            break;
        }
    if (family.isEmpty())
        return widget->style()->standardIcon(fallback);
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font(family);
    font.setStyleName(QStringLiteral("Solid"));
    font.setPixelSize(22);
    painter.setFont(font);
    // The colour is fixed in the pixmap, so a later palette change shows only when the band is
    // rebuilt.
    painter.setPen(colour);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromUcs4(&codePoint, 1));
    return QIcon(pixmap);
}

QLabel *label(const char *role, Qt::Alignment alignment, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setProperty("qorbRole", role);
    l->setAlignment(alignment);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
}

} // namespace

PhotoImportView::PhotoImportView(std::shared_ptr<PhotoImportProvider> provider, ImportPresentation presentation,
                                 QWidget *parent)
    : QWidget(parent), _presentation(std::move(presentation))
{
    setObjectName(QStringLiteral("photo-import-view"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Needed before setProvider, whose first call builds the band from _layout.
    _layout = ImportLayout::fromConstraints(size());
    connect(&qorb::Translations::instance(), &qorb::Translations::localeChanged, this, &PhotoImportView::refresh);
    setProvider(std::move(provider));
}

PhotoImportView::~PhotoImportView() = default;

void PhotoImportView::setProvider(std::shared_ptr<PhotoImportProvider> provider)
{
    // The old provider is unsubscribed before the new one takes its place, so its notifications no
    // longer refresh this view. A null provider is allowed: refresh and the actions then return
    // early.
    _subscription.cancel();
    _provider = std::move(provider);
    if (_provider) {
        // The callback holds a guarded pointer, so a notification arriving after the view is gone
        // does nothing.
        QPointer<PhotoImportView> self(this);
        _subscription = _provider->listen([self] {
            if (self)
                self->refresh();
        });
    }
    if (!_band)
        _rebuildBand();
    refresh();
}

void PhotoImportView::setPresentation(ImportPresentation presentation)
{
    _presentation = std::move(presentation);
    refresh();
}

void PhotoImportView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const ImportLayout next = ImportLayout::fromConstraints(size());
    // Many resizes change nothing: widths 1700 and 1800 at the same height both give extra-large,
    // margin 40 and band height 360.
    if (next == _layout && _band)
        return;
    // Another class replaces the parts with their state; a new band height only resizes.
    const bool replace = next.className != _layout.className || next.stacked != _layout.stacked;
    _layout = next;
    if (replace || !_band)
        _rebuildBand();
    else if (_layout.stacked && _dropTarget)
        _dropTarget->setFixedHeight(_layout.bandHeight + 2 * _layout.margin);
}

// Builds all widgets anew for _layout and ends with refresh, since they start without text or
// state. Pointers to the parts of an earlier band are invalid after this call.
void PhotoImportView::_rebuildBand()
{
    // Deleted at once rather than later, so the old band leaves the layout before the new one is
    // added and the two never share the space.
    if (_band)
        delete _band.data();
    auto *band = new QWidget(this);
    band->setObjectName(QStringLiteral("photo-import-band-") + _layout.className);
    _band = band;
    layout()->addWidget(band);

    auto *bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(0, 0, 0, 0);
    QWidget *column = band;
    // Stacked parts may need more height than the window has, so the column scrolls vertically;
    // wide layouts put the parts straight into the band.
    if (_layout.stacked) {
        auto *scroll = new QScrollArea(band);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setFrameShape(QFrame::NoFrame);
        column = new QWidget(scroll);
        scroll->setWidget(column);
        bandLayout->addWidget(scroll);
    }
    auto *columnLayout = column == band ? bandLayout : new QVBoxLayout(column);
    const int gap = _layout.margin;
    columnLayout->setContentsMargins(gap, gap, gap, gap);
    // The spacing grows with the margin at half the rate: margin 12 gives 10, margin 24 gives 16.
    columnLayout->setSpacing(gap / 2 + 4);

    _title = label("title", Qt::AlignHCenter, column);
    _title->setObjectName(QStringLiteral("photo-import-title"));
    _description = label("body", Qt::AlignHCenter, column);
    _description->setObjectName(QStringLiteral("photo-import-description"));
    _stepAnnouncer = new LiveRegion(QStringLiteral("photo-import-step"), column);
    columnLayout->addWidget(_title);
    columnLayout->addWidget(_description);
    columnLayout->addWidget(_stepAnnouncer);

    QPointer<PhotoImportView> self(this);
    _dropTarget = new DesktopDropTarget(
        _layout.margin, [self] { return self && self->_provider && !self->_provider->processing(); },
        [self](QList<DropItem> items) {
            if (self)
                self->_drop(std::move(items));
        },
        column);
    if (_layout.stacked) {
        // The drop target keeps a margin on every side of its viewport, so adding it twice leaves
        // the viewport exactly bandHeight: at width 400 the total is 300 + 24 = 324.
        _dropTarget->setFixedHeight(_layout.bandHeight + 2 * _layout.margin);
        columnLayout->addWidget(_dropTarget);
    } else {
        // Unstacked, the drop target takes the spare height; stacked, its height is fixed and the
        // stretch after the buttons takes what remains.
        columnLayout->addWidget(_dropTarget, 1);
    }

    _status = new LiveRegion(QStringLiteral("photo-import-status"), column);
    columnLayout->addWidget(_status);
    _failure = label("error", Qt::AlignHCenter, column);
    _failure->setObjectName(QStringLiteral("photo-import-failure"));
    columnLayout->addWidget(_failure);

    _selectButton = new QPushButton(column);
    _selectButton->setObjectName(QStringLiteral("photo-import-select"));
    _selectButton->setProperty("qorbRole", "secondary");
    _selectButton->setIcon(glyphIcon(this, uploadGlyph, QStyle::SP_DialogOpenButton, palette().color(QPalette::ButtonText)));
    _confirmButton = new QPushButton(column);
    _confirmButton->setObjectName(QStringLiteral("photo-import-confirm"));
    _confirmButton->setProperty("qorbRole", "primary");
    _confirmButton->setIcon(glyphIcon(this, checkGlyph, QStyle::SP_DialogApplyButton, palette().color(QPalette::HighlightedText)));
    for (auto *button : {_selectButton, _confirmButton}) {
        button->setMinimumHeight(44);
        button->setFocusPolicy(Qt::StrongFocus);
        // Inside a dialog, an auto-default button could be pressed by Enter while the focus is
        // elsewhere.
        button->setAutoDefault(false);
    }
    connect(_selectButton, &QPushButton::clicked, this, &PhotoImportView::_select);
    connect(_confirmButton, &QPushButton::clicked, this, &PhotoImportView::_confirm);
    QBoxLayout *buttons = nullptr;
    if (_layout.stacked) {
        buttons = new QVBoxLayout;
        buttons->setSpacing(12);
        buttons->addWidget(_selectButton);
        buttons->addWidget(_confirmButton);
    } else {
        buttons = new QHBoxLayout;
        buttons->setSpacing(16);
        buttons->addStretch(1);
        for (auto *button : {_selectButton, _confirmButton}) {
            button->setMinimumWidth(200);
            buttons->addWidget(button);
        }
        buttons->addStretch(1);
    }
    columnLayout->addLayout(buttons);
    if (_layout.stacked)
        columnLayout->addStretch(1);
    QWidget::setTabOrder(_selectButton, _confirmButton);
    // Shown explicitly, because a resize can rebuild the band while the view is already visible.
    band->show();
    refresh();
}

// The order of the tests is the priority: running work hides an earlier failure, and a failure
// hides a photo that is still pending.
QString PhotoImportView::statusText(const PhotoImportProvider &provider, const ImportPresentation &presentation)
{
    if (provider.processing())
        return qorb::tr(presentation.processingLabel);
    if (const auto failure = provider.failure())
        return qorb::tr(QStringLiteral("Photo import failed: {reason}"), {{QStringLiteral("reason"), importFailureMessage(*failure)}});
    return provider.pendingPhoto() ? qorb::tr(QStringLiteral("Photo ready to confirm."))
                                   : qorb::tr(QStringLiteral("Select a photo to continue."));
}

// Writes the provider's whole state into the widgets instead of tracking what changed. Frequent
// calls are cheap where it matters: LiveRegion skips an equal text, and MediaViewport skips an
// equal photo or overlay without decoding it again.
void PhotoImportView::refresh()
{
    if (!_band || !_provider)
        return;
    const auto &p = *_provider;
    const std::optional<PhotoStep> step = p.currentStep();
    _title->setText(step ? step->title : QString());
    _description->setText(step ? step->description : QString());
    _description->setVisible(step && !step->description.isEmpty());
    const QString total = QString::number(p.stepCount());
    const int delivered = p.deliveredCount();
    // The index counts from zero, so index 0 of 3 reads as step 1 of 3. Without a current step the
    // text tells how many photos were delivered, with its own wording when that is all of them.
    _stepAnnouncer->setAnnouncement(
        step ? qorb::tr(QStringLiteral("Step {current} of {total}"),
                        {{QStringLiteral("current"), QString::number(p.currentStepIndex() + 1)},
                         {QStringLiteral("total"), total}})
        : delivered == p.stepCount()
            ? qorb::tr(QStringLiteral("All {total} photos delivered"), {{QStringLiteral("total"), total}})
            : qorb::tr(QStringLiteral("{delivered} of {total} photos delivered"),
                       {{QStringLiteral("delivered"), QString::number(delivered)}, {QStringLiteral("total"), total}}));

    MediaViewport *viewport = _dropTarget->viewport();
    // The viewport compares paths only, so a new photo must come under a new path to be drawn.
    viewport->setPhoto(p.pendingPhoto());
    viewport->setOverlay(step ? step->overlay : std::nullopt, step && step->overlayIsNetwork);

    _status->setAnnouncement(statusText(p, _presentation));
    const auto failure = p.failure();
    _failure->setText(failure ? importFailureMessage(*failure) : QString());
    _failure->setVisible(failure.has_value());

    // Disabled buttons hand the focus on to whatever follows them; it comes back after the
    // work, to Confirm when a photo waits for it.
    const bool processing = p.processing();
    // Runs once, when work starts, and before the buttons are disabled below, while the focus is
    // still where the user left it. Focus on a widget outside this view clears _refocus, so it is
    // not taken away afterwards.
    if (processing && !_wasProcessing) {
        QWidget *focus = window()->focusWidget();
        _refocus = !focus || isAncestorOf(focus);
    }
    // True only in the first refresh after the work ended, so it has to be computed before
    // _wasProcessing is overwritten.
    const bool finished = _wasProcessing && !processing;
    _wasProcessing = processing;

    // A failure decides the label first, so "Try again" appears even when a photo is pending.
    const QString first = qorb::tr(failure ? QStringLiteral("Try again")
                                           : (p.pendingPhoto() ? _presentation.replaceLabel : _presentation.selectLabel));
    _selectButton->setText(first);
    _selectButton->setAccessibleName(first);
    _selectButton->setEnabled(!p.processing());
    const QString confirm = qorb::tr(_presentation.confirmLabel);
    _confirmButton->setText(confirm);
    _confirmButton->setAccessibleName(confirm);
    _confirmButton->setEnabled(!p.processing() && p.pendingPhoto().has_value());
    // Comes after both setEnabled calls, since a disabled button cannot take the focus. The
    // exchange clears the flag, so the focus is returned once for each run of work.
    if (finished && std::exchange(_refocus, false))
        (_confirmButton->isEnabled() ? _confirmButton : _selectButton)->setFocus(Qt::OtherFocusReason);
}

void PhotoImportView::_select()
{
    // A slot cannot await, so the coroutine is started detached and its outcome reaches the view
    // through the provider's notifications.
    if (_provider)
        runDetached(_provider->select(), QStringLiteral("photo import: select"));
}

void PhotoImportView::_confirm()
{
    if (_provider)
        runDetached(_provider->confirm(), QStringLiteral("photo import: confirm"));
}

void PhotoImportView::_drop(QList<DropItem> items)
{
    // Tested again here, although the drop target already asked, so that no drop starts a second
    // import beside a running one.
    if (!_provider || _provider->processing())
        return;
    PhotoImportProvider::Source source = [items](std::shared_ptr<PhotoImportNormalizer> normalizer) {
        // The inner lambda captures nothing and takes its data as parameters, because those are
        // kept in the coroutine frame. Captures would live in the temporary lambda object, which
        // is destroyed before a suspended coroutine resumes.
        return [](QList<DropItem> dropped, std::shared_ptr<PhotoImportNormalizer> n)
                   -> QCoro::Task<std::optional<QString>> {
            co_return co_await PhotoDropAdapter::normalizeOne(std::move(dropped), std::move(n));
        }(items, std::move(normalizer));
    };
    runDetached(_provider->importSource(std::move(source)), QStringLiteral("photo import: drop"));
}

} // namespace qorb::camera
