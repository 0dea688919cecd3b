#include "Modules/Onboarding/Step/View/OnboardingStepViewController.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Modules/Onboarding/Step/View/ImageBulletPointView.h"
#include "UI/AppFonts.h"
#include "UI/GradientButton.h"
#include "UI/Images.h"
#include "UI/Localized.h"
#include "UI/NamedColors.h"
#include "UI/XibView.h"
#include "ui_Onboarding.h"

namespace trovix {
namespace {

constexpr int kDescriptionLineHeight = 25;
constexpr qreal kPictureScale = 1.25;

}  // namespace

OnboardingStepViewController::OnboardingStepViewController(QWidget* parent)
    : BackgroundController(parent) {
    setObjectName(QStringLiteral("OnboardingStepViewController"));
    auto* xib = new XibView<Ui::Onboarding>(this);
    form_ = &xib->form;
    xib->contentView->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(xib);
}

OnboardingStepViewController::~OnboardingStepViewController() = default;

GradientButton* OnboardingStepViewController::nextButton() const {
    return form_->nextButton;
}

ImageBulletPointView* OnboardingStepViewController::bulletPointView() const {
    return form_->bulletPointView;
}

QString OnboardingStepViewController::titleText() const {
    return form_->titleLabel->text();
}

void OnboardingStepViewController::viewDidLoad() {
    BackgroundController::viewDidLoad();
    auto* button = form_->nextButton;
    button->setFont(appFont(QStringLiteral("SFProText-Bold"), 18));
    button->setCursor(Qt::PointingHandCursor);
    form_->bulletPointView->label()->setFont(appFont(QStringLiteral("SFProDisplay-Regular"), 16));
    form_->bulletPointView->label()->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;")
            .arg(namedColor(QStringLiteral("ccLightBlue")).name()));
    form_->titleLabel->setFont(appFont(QStringLiteral("SFProText-Bold"), 28));
    form_->titleLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    connect(button, &QPushButton::clicked, this, [this] {
        if (onNext) {
            onNext();
        }
    });
    if (content) {
        form_->titleLabel->setText(content->title);
        form_->titleLabel->setAccessibleName(content->title);
        const QSize natural = imageSize(content->imageKey);
        form_->imageView->setPixmap(
            imagePixmap(content->imageKey, natural * kPictureScale, devicePixelRatioF()));
        form_->imageView->setAccessibleName(content->title);
        const QString description =
            QStringLiteral("<p style=\"line-height: %1px; margin: 0;\">%2</p>")
                .arg(kDescriptionLineHeight)
                .arg(content->description.toHtmlEscaped());
        form_->bulletPointView->configure(
            imagePixmap(ImageKeys::onboardingBulletDot, devicePixelRatioF()), description);
        form_->bulletPointView->setAccessibleName(content->description);
    }
}

void OnboardingStepViewController::localize() {
    form_->nextButton->setText(localized("Action__Continue"));
    form_->nextButton->setAccessibleName(form_->nextButton->text());
}

void OnboardingStepViewController::decorate() {
    form_->nextButton->setColors({namedColor(QStringLiteral("ccPurchaseEndGradient")),
                                  namedColor(QStringLiteral("ccPurchaseStartGradient"))});
}

}  // namespace trovix
