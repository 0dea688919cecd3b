/*
 * Starts external programs for addresses and mails. Both methods first resolve the program's name,
 * and an empty result means failure without a start. openURL detaches its process and forgets it,
 * while composeMail keeps a child QProcess and reports through done when it ends or cannot start.
 */
#include "Platform/Desktop/XdgDesktopLauncher.h"

#include <QProcess>
#include <QStandardPaths>

namespace trovix {

namespace {

QString findProgram(const QString& name) {
    // A name with a slash is taken as a path and not checked here; others are searched for in
    // PATH, giving an empty string when not found.
    return name.contains(QLatin1Char('/')) ? name : QStandardPaths::findExecutable(name);
}

}  // namespace

XdgDesktopLauncher::XdgDesktopLauncher(QString opener, QString mailer)
    : opener_(std::move(opener)), mailer_(std::move(mailer)) {}

bool XdgDesktopLauncher::openURL(const std::string& address) {
    const QString program = findProgram(opener_);
    // True means only that the program started, not that it could open the address.
    return !program.isEmpty() &&
           QProcess::startDetached(program, {QString::fromStdString(address)});
}

void XdgDesktopLauncher::composeMail(const std::vector<std::string>& recipients,
                                     const std::string& subject, const std::string& body,
                                     const std::filesystem::path& attachment,
                                     std::function<void(bool)> done) {
    const QString program = findProgram(mailer_);
    if (program.isEmpty()) {
        if (done) {
            done(false);
        }
        return;
    }
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"),
                          QString::fromStdString(subject), QStringLiteral("--body"),
                          QString::fromStdString(body)};
    if (!attachment.empty()) {
        arguments << QStringLiteral("--attach") << QString::fromStdString(attachment.string());
    }
    // Recipients go last, as plain arguments after the options.
    for (const auto& recipient : recipients) {
        arguments << QString::fromStdString(recipient);
    }
    // xdg-email ends once the mail program has the mail; it fails (exit 3, 4) when none is set
    // up. It is not waited for: the screen stays live meanwhile.
    auto* process = new QProcess(this);
    // Both handlers share one callback, and whichever reports first clears it, so done runs at
    // most once.
    auto report = std::make_shared<std::function<void(bool)>>(std::move(done));
    connect(process, &QProcess::finished, this,
            [process, report](int exitCode, QProcess::ExitStatus status) {
                if (*report) {
                    (*report)(status == QProcess::NormalExit && exitCode == 0);
                    *report = nullptr;
                }
                process->deleteLater();
            });
    connect(process, &QProcess::errorOccurred, this,
            [process, report](QProcess::ProcessError error) {
                // Only a failed start is handled here, since finished does not follow it. After a
                // crash finished does come, and reports false through its exit status.
                if (error == QProcess::FailedToStart) {
                    if (*report) {
                        (*report)(false);
                        *report = nullptr;
                    }
                    process->deleteLater();
                }
            });
    // Started after both connections are made, because a failed start may be signalled from within
    // this call.
    process->start(program, arguments);
}

}  // namespace trovix
