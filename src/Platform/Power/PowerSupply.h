#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace trovix {

// Where the kernel lists the power supplies (one folder each, with its "type" and "online").
inline const std::filesystem::path kPowerSupplyClass = "/sys/class/power_supply";

// What tells the recorder the ignition is on: "power:NAME", a supply of kPowerSupplyClass that
// is online while the ignition is on (the adapter the car's switched 12 V feeds); "power:/PATH",
// such a supply's folder anywhere (a tree laid out as the kernel does, for tests); "none".
// Unset: the one ignition input found.
struct IgnitionSource {
    enum class Kind { automatic, none, power };
    Kind kind = Kind::automatic;
    std::string supply;

    static std::optional<IgnitionSource> parse(const std::string& text);
    std::string text() const;
};

struct PowerSupply {
    std::filesystem::path folder;
    std::string name;  // the folder's name, as the kernel names the supply
};

// The supply `source` names, or for an automatic source the only one under `classRoot` of type
// "Mains": an AC adapter's input, which a car computer's ignition-switched feed is. A "USB"
// supply is taken only when named: on the boards and laptops these programs run on it is a
// charging port whose cable comes and goes with the driver's phone charger or stays on a
// permanent feed, so it says nothing sure of the ignition; a "Battery" never is one (it
// is what keeps the computer on after the ignition goes off). None, with `why`, when there
// is no such supply, several, or the named one is unusable.
std::optional<PowerSupply> findIgnitionSupply(const IgnitionSource& source,
                                              const std::filesystem::path& classRoot,
                                              std::string& why);

// The supply's "online" now: true for any value but 0 (USB supplies say 2 when their voltage
// can be set). None, with `error`, when it cannot be read or is not a number. Never blocks on
// anything but the file system: opened without waiting, so a FIFO in an odd tree reads empty.
std::optional<bool> readPowerSupplyOnline(const std::filesystem::path& folder, std::string& error);

}  // namespace trovix
