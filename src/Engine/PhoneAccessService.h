#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Logging/ILogWriter.h"
#include "Engine/PhoneAccess.h"
#include "Utils/UserSettings/IUserSettings.h"

namespace trovix {

// The phone page as the application runs it: on or off by the driver's setting (or for one
// run by --web), served on the recorder screen's engine once there is one, and what the
// settings screen shows of it. Main queue.
class PhoneAccessService : public std::enable_shared_from_this<PhoneAccessService> {
public:
    struct Config {
        std::string address = "0.0.0.0";
        std::optional<std::uint16_t> port;  // none: the stored port
        bool onForThisRun = false;          // --web given: on, whatever is stored
        std::filesystem::path sessionsFile;
        std::filesystem::path thumbnailsFolder;
        std::vector<std::string> hostNames;      // besides this computer's own
        std::shared_ptr<const CardHealth> card;  // shown on the page; none: not shown
    };

    struct Status {
        bool on = false;
        bool serving = false;
        std::string problem;             // why it does not serve while on
        std::vector<std::string> pages;  // "http://192.168.4.1:8080/", one per address
        bool pairingOpen = false;
        int pairingSecondsLeft = 0;
        std::string code;  // while pairing is open
        // While pairing is open: the first page with the window's one-time secret, for a QR code
        // (in the fragment, which a browser sends to no server and in no Referer).
        std::string pairingLink;
        PhonePairing::Closed pairingClosed = PhonePairing::Closed::notOpened;
        std::size_t pairedPhones = 0;
    };

    static std::shared_ptr<PhoneAccessService> make(Config config,
                                                    std::shared_ptr<IUserSettings> settings,
                                                    std::shared_ptr<IRecordsManager> records,
                                                    std::shared_ptr<IMainQueue> mainQueue,
                                                    std::shared_ptr<ILogWriter> logger);
    ~PhoneAccessService();

    // The recorder's engine and its compositor's stills: served from now on while on.
    void attach(std::shared_ptr<IRecordingEngine> engine, LiveView::AskForFrame askForFrame);
    // Stops serving for good (the application ends): no phone is left talking to a recorder
    // that is shutting down.
    void detach();

    bool isOn() const;
    // Stored, and the server started or stopped at once.
    void setOn(bool on);
    Status status() const;
    // Every paired phone must pair again.
    void forgetPairedPhones();
    // The pairing window, opened by the driver (while serving) or closed at once.
    void openPairing();
    void closePairing();
    // Told when the status changes by itself (the pairing window closed). Main queue.
    std::function<void()> onChange;

private:
    PhoneAccessService(Config config, std::shared_ptr<IUserSettings> settings,
                       std::shared_ptr<IRecordsManager> records,
                       std::shared_ptr<IMainQueue> mainQueue, std::shared_ptr<ILogWriter> logger);
    std::uint16_t port() const;
    void startOrStop();
    void changed();

    Config config_;
    std::shared_ptr<IUserSettings> settings_;
    std::shared_ptr<IRecordsManager> records_;
    std::shared_ptr<IMainQueue> mainQueue_;
    std::shared_ptr<ILogWriter> logger_;
    std::shared_ptr<IRecordingEngine> engine_;
    LiveView::AskForFrame askForFrame_;
    std::unique_ptr<PhoneAccess> access_;
    std::string problem_;
    bool detached_ = false;
};

}  // namespace trovix
