#pragma once

#include <QVBoxLayout>
#include <QWidget>

namespace trovix {

// A view whose content comes from the Qt Designer form named like its class (`Form` is the
// class uic generates from it). The content fills the view and follows its size.
template <typename Form>
class XibView final : public QWidget {
public:
    explicit XibView(QWidget* parent = nullptr) : QWidget(parent), contentView(new QWidget(this)) {
        form.setupUi(contentView);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(contentView);
    }

    Form form;
    QWidget* contentView;
};

}  // namespace trovix
