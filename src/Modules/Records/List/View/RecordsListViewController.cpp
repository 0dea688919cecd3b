#include "Modules/Records/List/View/RecordsListViewController.h"

#include <QLabel>
#include <QVBoxLayout>

#include "UI/AppFonts.h"
#include "UI/Localized.h"
#include "UI/NamedColors.h"
#include "UI/Table/TableView.h"

namespace trovix {

class RecordsListViewController::Output final : public RecordsListPresenterOutput {
public:
    explicit Output(RecordsListViewController* screen) : screen_(screen) {}

    void reloadData() override {
        if (screen_) {
            screen_->tableView_->reloadData();
        }
    }
    void setMode(RecordsListScreenMode mode) override {
        if (screen_) {
            screen_->setMode(mode);
        }
    }
    void setEditEnabled(bool enabled) override {
        if (screen_) {
            screen_->setEditEnabled(enabled);
        }
    }
    void setEmptyText(const std::optional<std::string>& text) override {
        if (screen_) {
            screen_->setEmptyText(text);
        }
    }
    void confirmDelete(const std::string& title, const std::string& message,
                       std::function<void()> onDelete) override {
        if (screen_) {
            screen_->confirmDeletion(title, message, std::move(onDelete));
        }
    }

private:
    QPointer<RecordsListViewController> screen_;
};

RecordsListViewController::RecordsListViewController(QWidget* parent)
    : BackgroundController(parent),
      tableView_(new TableView(this)),
      output_(std::make_shared<Output>(this)) {
    setObjectName(QStringLiteral("RecordsListViewController"));
    tableView_->setObjectName(QStringLiteral("tableView"));
    tableView_->setAccessibleName(QStringLiteral("Records"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(tableView_);
}

RecordsListViewController::~RecordsListViewController() = default;

std::shared_ptr<RecordsListPresenterOutput> RecordsListViewController::output() const {
    return output_;
}

void RecordsListViewController::setPresenter(std::shared_ptr<RecordsListPresenterInput> presenter) {
    presenter_ = std::move(presenter);
}

void RecordsListViewController::localize() {
    setNavigationTitle(localized("RecordsList__Title"));
}

void RecordsListViewController::viewDidLoad() {
    BackgroundController::viewDidLoad();
    if (presenter_) {
        presenter_->configureTable(*tableView_);
    }
    tableView_->setBackgroundView(messageLabel());
    setLeftBarButton(BarButton{QString(), [this] { backTapped(); }});
    setRightBarButton(editButton());
}

void RecordsListViewController::viewWillAppear() {
    if (presenter_) {
        presenter_->viewWillAppear();
    }
}

QLabel* RecordsListViewController::messageLabel() {
    if (!messageLabel_) {
        messageLabel_ = new QLabel(tableView_->viewport());
        messageLabel_->setObjectName(QStringLiteral("messageLabel"));
        messageLabel_->setGeometry(tableView_->viewport()->rect());
        messageLabel_->setWordWrap(true);
        messageLabel_->setAlignment(Qt::AlignCenter);
        messageLabel_->setMargin(24);
        messageLabel_->setFont(appFont(QStringLiteral("SFProDisplay-Regular"), 16));
        // Light text: the screen's background is dark.
        messageLabel_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                         .arg(namedColor(QStringLiteral("ccLightBlue")).name()));
    }
    return messageLabel_;
}

RecordsListViewController::BarButton RecordsListViewController::editButton() {
    return BarButton{localized("Action__Edit"), [this] { toggleEdit(); }, editEnabled_};
}

RecordsListViewController::BarButton RecordsListViewController::doneButton() {
    return BarButton{localized("Action__Done"), [this] { toggleEdit(); }, true};
}

void RecordsListViewController::backTapped() {
    if (presenter_) {
        presenter_->didTapBack();
    }
}

void RecordsListViewController::toggleEdit() {
    if (presenter_) {
        presenter_->didTapEdit();
    }
}

void RecordsListViewController::setMode(RecordsListScreenMode mode) {
    mode_ = mode;
    const bool editing = mode == RecordsListScreenMode::editing;
    setRightBarButton(editing ? doneButton() : editButton());
    tableView_->setEditing(!editing, false);
    tableView_->setEditing(editing, true);
}

void RecordsListViewController::setEditEnabled(bool enabled) {
    editEnabled_ = enabled;
    if (mode_ == RecordsListScreenMode::normal) {
        setRightBarButton(editButton());
    }
}

void RecordsListViewController::setEmptyText(const std::optional<std::string>& text) {
    messageLabel()->setText(text ? QString::fromStdString(*text) : QString());
    messageLabel()->setAccessibleName(messageLabel()->text());
}

}  // namespace trovix
