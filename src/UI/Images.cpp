/*
 * Turns an image key into a parsed SVG held in a per-key cache, then paints it into pixmaps and
 * icons. Size queries and drawing share that cache, so repeated requests for a picture parse it
 * once. The existence check goes round the cache and answers false where the other functions would
 * stop the program. Both routes build their path in one place, which registers the resources
 * first.
 */
#include "UI/Images.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <map>
#include <memory>

#include "Platform/Fatal/Fatal.h"

// The pictures are compiled into a static library: registered by hand, once.
static void registerImageResources() {
    // Kept outside the namespace because Q_INIT_RESOURCE declares the resource's init function
    // where it is used; inside trovix the name would not match and linking would fail.
    static const bool registered = [] {
        Q_INIT_RESOURCE(images);
        return true;
    }();
    (void)registered;
}

namespace trovix {
namespace {

QString resourcePath(ImageKeys key) {
    registerImageResources();
    return QStringLiteral(":/images/") + QString::fromUtf8(imageName(key).data()) +
           QStringLiteral(".svg");
}

QSvgRenderer& renderer(ImageKeys key) {
    static std::map<ImageKeys, std::unique_ptr<QSvgRenderer>> renderers;
    auto& slot = renderers[key];
    if (!slot) {
        slot = std::make_unique<QSvgRenderer>(resourcePath(key));
        if (!slot->isValid()) {
            fatal("Missing image " + std::string(imageName(key)));
        }
    }
    return *slot;
}

}  // namespace

bool imageExists(ImageKeys key) {
    return QFile::exists(resourcePath(key)) && QSvgRenderer(resourcePath(key)).isValid();
}

QSize imageSize(ImageKeys key) {
    return renderer(key).defaultSize();
}

QPixmap imagePixmap(ImageKeys key, QSize size, qreal devicePixelRatio) {
    // The buffer is counted in device pixels: 24x24 at a ratio of 2.0 gives 48x48. The SVG is
    // painted while the pixmap's own ratio is still 1, so it fills the whole buffer; the ratio set
    // afterwards makes the result draw as 24x24 logical pixels.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer(key).render(&painter);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QPixmap imagePixmap(ImageKeys key, qreal devicePixelRatio) {
    return imagePixmap(key, imageSize(key), devicePixelRatio);
}

QIcon imageIcon(ImageKeys key) {
    QIcon icon;
    icon.addPixmap(imagePixmap(key, 1.0));
    icon.addPixmap(imagePixmap(key, 2.0));
    return icon;
}

}  // namespace trovix
