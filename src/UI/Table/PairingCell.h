#pragma once

#include <QLabel>

#include "UI/Table/TableCell.h"
#include "UI/Table/TableCellModels.h"

namespace trovix {

// While pairing is open: the QR code a phone scans (black on white, with its quiet zone, large
// enough to read across a car), and beside it the code to type in large digits, the time left
// and how to use them. The QR code's text is never part of the accessible name: it holds a
// secret.
class PairingCell final : public TableCell, public ConfigurableView<PairingModel> {
public:
    explicit PairingCell(QWidget* parent = nullptr);

    void configure(const PairingModel& model) override;

    QLabel* qrCodeLabel;
    QLabel* codeLabel;
    QLabel* timeLeftLabel;
    QLabel* hintLabel;
};

}  // namespace trovix
