#include "PhoneControl.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "Platform/Graphics/QrCode.h"
#include "Services/PhoneAccess/PhonePairing.h"

namespace trovix {
namespace {

const char* closedWord(PhonePairing::Closed why) {
    switch (why) {
        case PhonePairing::Closed::paired:
            return "paired";
        case PhonePairing::Closed::tooManyWrongCodes:
            return "wrong-codes";
        case PhonePairing::Closed::timedOut:
            return "timed-out";
        case PhonePairing::Closed::byDriver:
        case PhonePairing::Closed::notOpened:
            break;
    }
    return "by-driver";
}

// Said on the recorder's own output too (never the code): the journal tells when pairing was
// open.
void said(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void answerPair(ControlConnection& connection, PhoneAccess& access,
                const std::vector<std::string>& pages) {
    const PhonePairing::Window window = access.openPairing();
    said("phone pairing opened by trovix-record --pair");
    for (const std::string& page : pages) {
        connection.send("page " + page);
    }
    connection.send("code " + window.code);
    if (!pages.empty()) {
        connection.send("link " + pages.front() + "#pair=" + window.secret);
    }
    connection.send("seconds " + std::to_string(static_cast<int>(PhonePairing::windowSeconds)));
    connection.send("open");
    while (!connection.gone(200)) {
        const PhonePairing::Window now = access.pairingWindow();
        if (now.opening != window.opening) {
            connection.send("closed reopened");
            return;
        }
        if (!now.open) {
            connection.send(std::string("closed ") + closedWord(now.closed));
            said(now.closed == PhonePairing::Closed::paired ? "phone pairing closed: a phone paired"
                 : now.closed == PhonePairing::Closed::tooManyWrongCodes
                     ? "phone pairing closed: too many wrong codes"
                     : "phone pairing closed");
            return;
        }
    }
    access.closePairing(window.opening);
    said("phone pairing closed: its command ended");
}

}  // namespace

std::filesystem::path phoneSessionsFile(const std::filesystem::path& settingsDirectory) {
    return settingsDirectory / "phone-sessions";
}

void answerPhoneCommand(const std::string& command, ControlConnection& connection,
                        PhoneAccess* access, const std::vector<std::string>& pages,
                        const std::filesystem::path& sessionsFile) {
    if (command == "pair") {
        if (access == nullptr) {
            connection.send("error the phone page is not served: start trovix-record with --web");
            return;
        }
        answerPair(connection, *access, pages);
    } else if (command == "forget") {
        if (access != nullptr) {
            access->pairing()->forgetPairedPhones();
        } else {
            PhonePairing(sessionsFile).forgetPairedPhones();
        }
        connection.send("forgotten");
    } else {
        connection.send("error unknown command " + command + ": pair or forget");
    }
}

int runPhoneCommand(RecorderOptions::PhoneCommand command,
                    const std::filesystem::path& settingsDirectory) {
    // Ctrl-C ends this command as it ends any other (which closes the window it opened):
    // unlike the recorder, it has nothing to finish.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int handled : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&signals, handled);
    }
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);

    const bool pair = command == RecorderOptions::PhoneCommand::pair;
    int status = 1;
    std::string error;
    bool noInstance = false;
    const bool answered = sendControlCommand(
        controlSocketPath(settingsDirectory), pair ? "pair" : "forget",
        [&status](const std::string& line) {
            const auto space = line.find(' ');
            const std::string word = line.substr(0, space);
            const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
            if (word == "page") {
                std::printf("phone page: %s\n", rest.c_str());
            } else if (word == "code") {
                std::printf("pairing code: %s\n", rest.c_str());
            } else if (word == "link") {
                // The link itself holds the one-time secret: it is only drawn, never written.
                if (const auto code = QrCode::encode(rest)) {
                    std::printf("scan to pair:\n%s", code->terminalText(2, isatty(1)).c_str());
                }
            } else if (word == "seconds") {
                std::printf("pairing is open for %s s, until one phone pairs; Ctrl-C closes it\n",
                            rest.c_str());
            } else if (word == "closed") {
                status = rest == "paired" ? 0 : 1;
                std::printf("%s\n", rest == "paired"        ? "a phone paired; pairing is closed"
                                    : rest == "wrong-codes" ? "pairing closed: too many wrong codes"
                                    : rest == "timed-out"   ? "pairing closed: the time is up"
                                                            : "pairing closed");
            } else if (word == "forgotten") {
                status = 0;
                std::printf("paired phones forgotten\n");
            } else if (word == "error") {
                std::fprintf(stderr, "trovix-record: %s\n", rest.c_str());
                status = 1;
            }
            std::fflush(stdout);
            return true;
        },
        error, noInstance);
    if (answered) {
        return status;
    }
    if (!pair && noInstance) {
        PhonePairing(phoneSessionsFile(settingsDirectory)).forgetPairedPhones();
        std::printf("paired phones forgotten (no trovix-record of this home runs)\n");
        return 0;
    }
    std::fprintf(stderr, "trovix-record: %s\n", error.c_str());
    return 1;
}

}  // namespace trovix
