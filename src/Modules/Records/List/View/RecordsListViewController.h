#pragma once

#include <QPointer>
#include <memory>

#include "Modules/Records/List/Presenter/RecordsListPresenterIO.h"
#include "UI/BackgroundController.h"

class QLabel;

namespace trovix {

class TableView;

// The list of temporary and saved segments: a table under the navigation bar with a back
// button on the left and Edit (or Done) on the right.
class RecordsListViewController final : public BackgroundController {
public:
    explicit RecordsListViewController(QWidget* parent = nullptr);
    ~RecordsListViewController() override;

    std::shared_ptr<RecordsListPresenterOutput> output() const;
    void setPresenter(std::shared_ptr<RecordsListPresenterInput> presenter);

    TableView* tableView() const { return tableView_; }
    QLabel* messageLabel();

    void backTapped();
    void toggleEdit();

protected:
    void viewDidLoad() override;
    void localize() override;
    void viewWillAppear() override;

private:
    class Output;
    friend class Output;

    void setMode(RecordsListScreenMode mode);
    void setEditEnabled(bool enabled);
    void setEmptyText(const std::optional<std::string>& text);

    BarButton editButton();
    BarButton doneButton();

    TableView* tableView_;
    QPointer<QLabel> messageLabel_;
    std::shared_ptr<Output> output_;
    std::shared_ptr<RecordsListPresenterInput> presenter_;
    bool editEnabled_ = true;
    RecordsListScreenMode mode_ = RecordsListScreenMode::normal;
};

}  // namespace trovix
