#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "UI/BackgroundController.h"
#include "UI/ImageKeys.h"

namespace Ui {
class Onboarding;
}

namespace trovix {

class GradientButton;
class ImageBulletPointView;

// One onboarding page ("Onboarding" form): a title, a picture, one bullet line and Continue.
class OnboardingStepViewController final : public BackgroundController {
public:
    struct Content {
        QString title;
        ImageKeys imageKey;
        QString description;
    };

    explicit OnboardingStepViewController(QWidget* parent = nullptr);
    ~OnboardingStepViewController() override;

    std::optional<Content> content;
    std::function<void()> onNext;

    GradientButton* nextButton() const;
    ImageBulletPointView* bulletPointView() const;
    QString titleText() const;

protected:
    void viewDidLoad() override;
    void localize() override;
    void decorate() override;

private:
    Ui::Onboarding* form_;
};

}  // namespace trovix
