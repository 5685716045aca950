/*
 * Shows how far the capture and upload of an order's media has come, and offers the action that
 * fits. State::of reduces the steps and their medias to a few flags, and the constructor chooses
 * the panels from them once. The static text methods condense the same data into strings that can
 * be compared. Buttons do no work themselves: they call the callbacks in _fields, and retry and
 * continue run as detached tasks that keep their button busy meanwhile.
 */
#include "ui/pages/order_wizard/steps/medias/capture_overview.h"

#include "logic/uploads/step_media/step_media_upload_task.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/responsive/content_container.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/lottie_view.h"
#include "ui/widgets/upload_progress_view.h"
#include "ui/widgets/view_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// These code points lie in Unicode's private use area, so they need the icon font to show as
// symbols. Circle relies on that range to choose its font.
constexpr char32_t camera = 0xF030;
constexpr char32_t triangleExclamation = 0xF071;
constexpr char32_t rotate = 0xF2F1;
constexpr char32_t arrowsRotate = 0xF021;
constexpr char32_t check = 0xF00C;
constexpr char32_t arrowRight = 0xF061;

// The label has no parent yet; the layout it is added to gives it one.
QLabel *paragraph(const QString &text, int size = 16, QFont::Weight weight = QFont::Normal)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(AppTheme::font(size, weight));
    return label;
}

QPushButton *button(const QString &key, char32_t icon, const QString &text, const char *role = "primary")
{
    auto *b = new QPushButton;
    b->setObjectName(key);
    AppTheme::setTextWithIcon(b, icon, text, AppTheme::tokens().onBrand);
    // The accessible name is the plain text, without the icon.
    b->setAccessibleName(text);
    AppTheme::setRole(b, role);
    b->setMinimumHeight(44);
    return b;
}

// A filled circle with an optional check mark or number inside.
class Circle : public QWidget {
public:
    Circle(QColor fill, QColor border, QString text, QColor textColor)
        : _fill(fill), _border(border), _text(std::move(text)), _textColor(textColor)
    {
        // The connector's width limit and top margin are worked out from this size, so they have
        // to change with it.
        setFixedSize(48, 48);
        AppTheme::markDecorative(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A default-made QColor is invalid and stands for no outline.
        p.setPen(_border.isValid() ? QPen(_border, 2) : Qt::NoPen);
        p.setBrush(_fill);
        p.drawEllipse(rect().adjusted(1, 1, -1, -1));
        if (!_text.isEmpty()) {
            // A single character above U+E000 is drawn with the icon font. A digit such as "4" and
            // the fallback "✓" (U+2713) lie below that and use the text font.
            p.setPen(_textColor);
            p.setFont(_text.size() == 1 && _text.at(0).unicode() > 0xE000 ? AppTheme::iconFont(20)
                                                                            : AppTheme::font(18, QFont::DemiBold));
            p.drawText(rect(), Qt::AlignCenter, _text);
        }
    }

private:
    QColor _fill, _border;
    QString _text;
    QColor _textColor;
};

} // namespace

// Goes through all steps and medias once. The flags are only ever combined with their earlier
// value, so the order of steps does not matter, and an empty list leaves them at their starting
// values.
CaptureOverview::State CaptureOverview::State::of(const QList<OrderWizardDataStep> &steps)
{
    State s;
    bool anyMediaUploading = false;
    for (const auto &step : steps) {
        s.allDone = s.allDone && step.status == StepStatus::done;
        s.uploading = s.uploading || step.status == StepStatus::uploading;
        for (const auto &media : step.medias) {
            anyMediaUploading = anyMediaUploading || media.status == MediaStatus::uploading;
            // Needs both the step and one of its medias in error: a failed media in a step that is
            // still uploading does not count yet.
            s.uploadError = s.uploadError || (step.status == StepStatus::error && media.status == MediaStatus::error);
        }
    }
    // Stalled means that a step claims to be uploading while no media in any step is. One
    // uploading media, even in another step, is enough to clear it.
    s.stalled = s.uploading && !anyMediaUploading;
    return s;
}

// Four digits in fixed order: error, uploading, all done, stalled. A stalled upload without errors
// gives "0101".
QString CaptureOverview::State::signature() const
{
    return QStringLiteral("%1%2%3%4").arg(int(uploadError)).arg(int(uploading)).arg(int(allDone)).arg(int(stalled));
}

// Lists each step as id and status in step order, joined by commas; a step without an id is
// written as "null". A changed status, id or order therefore changes the text.
QString CaptureOverview::stepStatuses(const QList<OrderWizardDataStep> &steps)
{
    QStringList parts;
    for (const auto &step : steps)
        parts << (step.id ? QString::number(*step.id) : QStringLiteral("null")) + QLatin1Char(':')
                     + QString::fromLatin1(toString(step.status));
    return parts.join(QLatin1Char(','));
}

// Does the same for the medias of all steps in one flat list. Step borders are not marked, so the
// text alone does not tell which step a media belongs to.
QString CaptureOverview::mediaStatuses(const QList<OrderWizardDataStep> &steps)
{
    QStringList parts;
    for (const auto &step : steps)
        for (const auto &media : step.medias)
            parts << (media.lineMediaId ? QString::number(*media.lineMediaId) : QStringLiteral("null"))
                         + QLatin1Char(':') + QString::fromLatin1(toString(media.status));
    return parts.join(QLatin1Char(','));
}

// The state is computed from the _fields member, because the parameter has been moved from by
// then. This needs _fields to be declared before _state, as members are initialised in the order
// of their declaration.
CaptureOverview::CaptureOverview(Fields fields, QWidget *parent)
    : QWidget(parent), _fields(std::move(fields)), _state(State::of(_fields.steps))
{
    setObjectName(QStringLiteral("order-process-capture-overview"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);
    layout->addStretch(1);
    // The panels in a centred column, so that their texts wrap at its width.
    auto *column = new QWidget;
    auto *panels = new QVBoxLayout(column);
    panels->setContentsMargins(0, 0, 0, 0);
    panels->setSpacing(20);
    // The conditions are separate, so panels can appear together, for example the error of one
    // step above the progress of another.
    if (_state.showsInitiate())
        panels->addWidget(_initiatePanel());
    if (_state.uploadError)
        panels->addWidget(_errorPanel());
    if (_state.stalled)
        panels->addWidget(_stalledPanel());
    // Progress shows only while a media is really uploading; the stalled panel takes its place
    // otherwise. The filter keeps other transfers, and step media of another scope, out of the
    // view.
    if (_state.uploading && !_state.stalled && _fields.uploads) {
        panels->addWidget(new UploadProgressView(*_fields.uploads, [](const qorb::TransferTask &task) {
            return isStepMediaUploadTask(task) && scopeOf(task) == MediaUploadReconciliationScope::classic;
        }));
    }
    // The column has no parent, so when no panel was added it must be deleted here or it would
    // leak.
    if (panels->count() > 0)
        layout->addWidget(new ContentContainer(column, 760, 0));
    else
        delete column;
    // Goes into the outer layout rather than the column, so the narrower column does not limit the
    // row of step indicators.
    if (_state.allDone)
        layout->addWidget(_completionPanel());
    layout->addStretch(1);
}

QWidget *CaptureOverview::_initiatePanel()
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setSpacing(20);
    layout->addWidget(paragraph(qorb::tr(QStringLiteral(
        "Now, you can use your device's camera in a guided manner to capture the media we need to customize your "
        "product. To do this, please start the assistant with the following button to complete the entire "
        "process."))));
    auto *initiate = button(QStringLiteral("order-process-legacy-initiate-media-capture"), camera,
                            qorb::tr(QStringLiteral("Initiate")));
    initiate->setMinimumWidth(220);
    connect(initiate, &QPushButton::clicked, this, [this] {
        // The callback is optional; without one the click does nothing.
        if (_fields.onInitiate)
            _fields.onInitiate();
    });
    layout->addWidget(initiate, 0, Qt::AlignHCenter);
    return box;
}

// Explains the failure and offers a retry. The task behind the button can outlast the click, so it
// is run detached and the button's busy state shows that it is running.
QWidget *CaptureOverview::_errorPanel()
{
    auto *panel = ViewKit::filled(QColor(0xFD, 0xEC, 0xEA));
    panel->setObjectName(QStringLiteral("order-process-upload-error"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);
    const QColor red = AppTheme::tokens().error;
    auto *head = new QHBoxLayout;
    head->addWidget(ViewKit::glyph(triangleExclamation, 28, red));
    auto *title = ViewKit::text(qorb::tr(QStringLiteral("Error(s) in media upload")), 20, QFont::DemiBold, red);
    head->addWidget(title, 1);
    layout->addLayout(head);
    for (const QString &text :
         {qorb::tr(QStringLiteral("One or more media files could not be retrieved.")),
          qorb::tr(QStringLiteral("Even after several attempts, we have not been able to capture all the photos. Please "
                                  "ensure you have a stable Internet connection and press the Retry button to try "
                                  "again; if the problem persists, please contact us."))}) {
        auto *label = ViewKit::text(text, 15, QFont::Normal, AppTheme::tokens().text);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    auto *retry = new BusyButton(QStringLiteral("order-process-retry-failed-uploads"));
    retry->setLabel(qorb::tr(QStringLiteral("Retry Failed Upload(s)")));
    // A panel built while a retry is already running starts with a busy button, which the click
    // handler below refuses, so that no second retry starts.
    retry->setBusy(_fields.retryRunning);
    // Lets the handler see whether the button still exists before asking it for its busy state.
    QPointer<BusyButton> guard(retry);
    connect(retry, &QPushButton::clicked, this, [this, guard] {
        if (!_fields.onRetryFailed || !guard || guard->isBusy())
            return;
        qorb::runDetached(runWhileBusy(guard, _fields.onRetryFailed), QStringLiteral("retry failed uploads"));
    });
    layout->addWidget(retry, 0, Qt::AlignLeft);
    return panel;
}

// Shown when the steps still say uploading but nothing is being sent. Resuming is left to the
// callback, and the button has no busy state because the call is not awaited.
QWidget *CaptureOverview::_stalledPanel()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("order-process-upload-stalled"));
    auto *layout = new QVBoxLayout(box);
    layout->setSpacing(16);
    layout->addWidget(ViewKit::glyph(arrowsRotate, 48, AppTheme::tokens().textMuted), 0, Qt::AlignHCenter);
    layout->addWidget(paragraph(qorb::tr(QStringLiteral(
        "The upload process has stalled. You can resume the capture process."))));
    auto *resume = button(QStringLiteral("order-process-resume-capture"), rotate, qorb::tr(QStringLiteral("Resume")));
    resume->setMinimumWidth(200);
    connect(resume, &QPushButton::clicked, this, [this] {
        if (_fields.onResume)
            _fields.onResume();
    });
    layout->addWidget(resume, 0, Qt::AlignHCenter);
    return box;
}

// Builds a circle with a caption under it. A finished step has a brand-coloured circle with a
// check mark and a bold caption, and its number is not used; an open step shows the number in
// muted colours with an outline.
QWidget *CaptureOverview::_buildStepIndicator(int number, bool done, const QString &label)
{
    const auto &t = AppTheme::tokens();
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *circle = done ? new Circle(t.brand, QColor(), AppTheme::iconText(check, QStringLiteral("✓")), Qt::white)
                        : new Circle(t.divider, t.textMuted, QString::number(number), t.textMuted);
    layout->addWidget(circle, 0, Qt::AlignHCenter);
    auto *caption = new FitLabel(label);
    caption->setFit(1, 8, 14);
    caption->setAlignment(Qt::AlignCenter);
    caption->setWeight(done ? QFont::DemiBold : QFont::Normal);
    // Works on a copy of the caption's palette so that only the text colour changes.
    QPalette palette = caption->palette();
    palette.setColor(QPalette::WindowText, done ? t.brand : t.textMuted);
    caption->setPalette(palette);
    caption->setMinimumWidth(72);
    layout->addWidget(caption, 0, Qt::AlignHCenter);
    return box;
}

// The variant for the step that has just been finished: the circle is left without text because
// the animation draws the check mark on top of it.
QWidget *CaptureOverview::_buildCompletedLottieIndicator(const QString &label)
{
    const auto &t = AppTheme::tokens();
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *circle = new Circle(QColor(0x2E, 0x7D, 0x32), QColor(), QString(), Qt::white);
    auto *animation = new LottieView(QStringLiteral(":/assets/lottie/checkmark_success.json"), circle);
    animation->setObjectName(QStringLiteral("order-process-photos-done-animation"));
    // The circle has no layout, so the animation is sized by hand. Its rectangle is already final,
    // as the constructor fixed it at 48 x 48.
    animation->setGeometry(circle->rect());
    // Plays once and does not loop.
    animation->setRepeat(false);
    animation->play();
    layout->addWidget(circle, 0, Qt::AlignHCenter);
    auto *caption = new FitLabel(label);
    caption->setFit(1, 8, 14);
    caption->setAlignment(Qt::AlignCenter);
    caption->setWeight(QFont::DemiBold);
    QPalette palette = caption->palette();
    palette.setColor(QPalette::WindowText, t.brand);
    caption->setPalette(palette);
    caption->setMinimumWidth(72);
    layout->addWidget(caption, 0, Qt::AlignHCenter);
    return box;
}

// Draws the line between two step circles. In the width limit 192 is four circles of 48 px: a
// window 1000 wide gives (1000 - 192 - 80) / 3 = 242.67, rounded up to 243 px.
QWidget *CaptureOverview::_buildStepConnector(bool active)
{
    auto *bar = ViewKit::filled(active ? AppTheme::tokens().brand : AppTheme::tokens().divider);
    bar->setFixedHeight(2);
    // At most the width that three connectors between four circles leave; the labels may take some.
    bar->setMaximumWidth(int(std::ceil((_fields.windowWidth - 192 - 80) / 3.0)));
    bar->setMinimumWidth(16);
    // Level with the circles' middles.
    auto *box = new QWidget;
    // The wrapper gets the same limit as the bar, or it would take more of the row than the bar
    // can fill.
    box->setMaximumWidth(bar->maximumWidth());
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(box);
    // With 23 px above it, the 2 px bar covers 23 to 25 and so is centred on 24, half of the 48 px
    // circle. This works only while the row aligns connectors and indicators at the top.
    layout->setContentsMargins(0, 23, 0, 0);
    layout->addWidget(bar);
    return box;
}

// Shows the four order steps with the first three finished, the message and the button that leads
// on. The third step uses the animated indicator, as it is the one just completed.
QWidget *CaptureOverview::_completionPanel()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("order-process-photos-uploaded"));
    auto *layout = new QVBoxLayout(box);
    layout->setSpacing(24);
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    // Connectors have stretch 1 and indicators 0, so spare width goes to the lines. Top alignment
    // keeps circles and lines level whatever the height of the captions.
    auto connector = [&](bool active) { row->addWidget(_buildStepConnector(active), 1, Qt::AlignTop); };
    auto addIndicator = [&](QWidget *indicator) { row->addWidget(indicator, 0, Qt::AlignTop); };
    addIndicator(_buildStepIndicator(1, true, qorb::tr(QStringLiteral("Product"))));
    connector(true);
    addIndicator(_buildStepIndicator(2, true, qorb::tr(QStringLiteral("Options"))));
    connector(true);
    addIndicator(_buildCompletedLottieIndicator(qorb::tr(QStringLiteral("Photos"))));
    // Muted, because the step it leads to is still open.
    connector(false);
    addIndicator(_buildStepIndicator(4, false, qorb::tr(QStringLiteral("Review"))));
    auto *rowBox = new QWidget;
    rowBox->setLayout(row);
    layout->addWidget(rowBox);
    auto *title = paragraph(qorb::tr(QStringLiteral("Photos Uploaded")), 24, QFont::DemiBold);
    title->setObjectName(QStringLiteral("order-process-photos-uploaded-title"));
    layout->addWidget(title);
    layout->addWidget(paragraph(qorb::tr(QStringLiteral(
        "Your files have been submited to our system, please continue to confirm your order"))));
    auto *next = new BusyButton(QStringLiteral("order-process-continue-to-last-step"));
    // The forward arrow after the label.
    next->setLayoutDirection(Qt::RightToLeft);
    // Upper case is applied after translation, so translated labels get it as well.
    next->setLabel(qorb::tr(QStringLiteral("CONTINUE TO LAST STEP")).toUpper());
    next->setIcon(AppTheme::glyphIcon(arrowRight, AppTheme::tokens().onBrand, AppTheme::tokens().disabled));
    next->setMinimumHeight(48);
    QPointer<BusyButton> guard(next);
    connect(next, &QPushButton::clicked, this, [this, guard] {
        // Clicks are ignored while an earlier one is still being worked on, so the order is not
        // moved on twice.
        if (_fields.onContinue && guard && !guard->isBusy())
            qorb::runDetached(runWhileBusy(guard, _fields.onContinue), QStringLiteral("medias continue"));
    });
    layout->addWidget(next);
    return box;
}
