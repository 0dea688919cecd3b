/*
 * Lays out and fills the row shown while pairing is open: a QR picture on the left and a column of
 * code, time left and hint on the right. The constructor builds the labels once, and configure()
 * overwrites what they show, so the cell can be reused or refreshed as the time runs down. The
 * picture is drawn anew from the link on each configure() call.
 */
#include "UI/Table/PairingCell.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>
#include <QVBoxLayout>

#include "Platform/Graphics/QrCode.h"
#include "UI/AppFonts.h"
#include "UI/NamedColors.h"

namespace trovix {
namespace {

constexpr int kQuietModules = 4;

// Draws the code at one pixel a module and then enlarges it. Text that cannot be encoded gives a
// null pixmap, which leaves the label blank.
QPixmap qrPixmap(const std::string& text, int side) {
    const auto code = QrCode::encode(text);
    if (!code) {
        return {};
    }
    // The margin counts on both sides: a 25-module code makes 33, and a side of 264 then gives 8
    // pixels a module, filling the label exactly. A 29-module code makes 37 at 7 pixels, 259 in
    // all, and the label centres it.
    const int modules = code->size() + 2 * kQuietModules;
    QImage image(modules, modules, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < code->size(); ++y) {
        for (int x = 0; x < code->size(); ++x) {
            if (code->isDark(x, y)) {
                image.setPixel(x + kQuietModules, y + kQuietModules, qRgb(0, 0, 0));
            }
        }
    }
    // Whole pixels a module: a blurred edge is harder to scan.
    const int scale = std::max(1, side / modules);
    return QPixmap::fromImage(image.scaled(modules * scale, modules * scale, Qt::KeepAspectRatio,
                                           Qt::FastTransformation));
}

// "123456" as "123 456": two groups a driver reads out at a glance.
QString grouped(const std::string& code) {
    const QString digits = QString::fromStdString(code);
    return digits.size() == 6 ? digits.left(3) + QLatin1Char(' ') + digits.mid(3) : digits;
}

}  // namespace

PairingCell::PairingCell(QWidget* parent) : TableCell(parent) {
    qrCodeLabel = new QLabel(this);
    qrCodeLabel->setFixedSize(kPairingQrSide, kPairingQrSide);
    qrCodeLabel->setAlignment(Qt::AlignCenter);
    qrCodeLabel->setStyleSheet(QStringLiteral("background: #FFFFFF;"));
    codeLabel = new QLabel(this);
    codeLabel->setFont(appFont(QStringLiteral("SFProText-Bold"), 56));
    codeLabel->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    codeLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    timeLeftLabel = new QLabel(this);
    timeLeftLabel->setFont(appFont(QStringLiteral("SFProText-Regular"), 20));
    timeLeftLabel->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    hintLabel = new QLabel(this);
    hintLabel->setFont(appFont(QStringLiteral("SFProText-Regular"), 15));
    hintLabel->setStyleSheet(
        QStringLiteral("color: %1;").arg(namedColor(QStringLiteral("ccGray3")).name()));
    hintLabel->setWordWrap(true);

    auto* words = new QVBoxLayout();
    words->setSpacing(8);
    words->addStretch(1);
    words->addWidget(codeLabel);
    words->addWidget(timeLeftLabel);
    words->addWidget(hintLabel);
    words->addStretch(1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(24);
    row->addWidget(qrCodeLabel, 0, Qt::AlignVCenter);
    row->addLayout(words, 1);
    setBackgroundColor(namedColor(QStringLiteral("ccCellLightBg")));
    setSelectionShown(false);
}

void PairingCell::configure(const PairingModel& model) {
    qrCodeLabel->setPixmap(qrPixmap(model.link, kPairingQrSide));
    // Hiding the label also takes it out of the layout, so without a link the words get the whole
    // row.
    qrCodeLabel->setVisible(!model.link.empty());
    qrCodeLabel->setAccessibleName(QStringLiteral("QR code of the phone page"));
    codeLabel->setText(grouped(model.code));
    codeLabel->setAccessibleName(QString::fromStdString(model.codeTitle) + QStringLiteral(" ") +
                                 grouped(model.code));
    timeLeftLabel->setText(QString::fromStdString(model.timeLeft));
    hintLabel->setText(QString::fromStdString(model.hint));
    // Built from the labels' new contents, so it has to come after they are set.
    setAccessibleName(codeLabel->accessibleName() + QStringLiteral(", ") + timeLeftLabel->text());
}

}  // namespace trovix
