#pragma once

#include <QObject>

#include "Platform/Desktop/IDesktopLauncher.h"

namespace trovix {

// xdg-open and xdg-email (xdg-utils), started with an argument list: no shell sees the texts.
class XdgDesktopLauncher final : public QObject, public IDesktopLauncher {
public:
    // The programs' names or paths (tests point them elsewhere).
    explicit XdgDesktopLauncher(QString opener = QStringLiteral("xdg-open"),
                                QString mailer = QStringLiteral("xdg-email"));

    bool openURL(const std::string& address) override;
    void composeMail(const std::vector<std::string>& recipients, const std::string& subject,
                     const std::string& body, const std::filesystem::path& attachment,
                     std::function<void(bool opened)> done) override;

private:
    QString opener_;
    QString mailer_;
};

}  // namespace trovix
