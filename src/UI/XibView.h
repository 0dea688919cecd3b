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
        // A form's style sheet may paint its top widget's background.
        contentView->setAttribute(Qt::WA_StyledBackground);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(contentView);
    }

    Form form;
    QWidget* contentView;
};

// Fills `owner` (which has no layout yet) with the content of its form; the outlets are in the
// returned view's `form`.
template <typename Form>
XibView<Form>* loadXibView(QWidget* owner) {
    auto* xib = new XibView<Form>(owner);
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(xib);
    return xib;
}

}  // namespace trovix
