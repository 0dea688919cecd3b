#include "Platform/Power/PowerSupply.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace trovix {
namespace {

// A sysfs attribute's first line, or none (with `error`). Its values are a few bytes long.
std::optional<std::string> readAttribute(const std::filesystem::path& file, std::string& error) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = file.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    char buffer[64];
    ssize_t got;
    do {
        got = ::read(fd, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    const int readError = errno;
    ::close(fd);
    if (got < 0) {
        error = file.string() + ": " + std::strerror(readError);
        return std::nullopt;
    }
    std::string text(buffer, static_cast<std::size_t>(got));
    if (const auto end = text.find('\n'); end != std::string::npos) {
        text.resize(end);
    }
    return text;
}

}  // namespace

std::optional<IgnitionSource> IgnitionSource::parse(const std::string& text) {
    if (text == "none") {
        return IgnitionSource{Kind::none, {}};
    }
    if (text.rfind("power:", 0) == 0 && text.size() > 6) {
        return IgnitionSource{Kind::power, text.substr(6)};
    }
    return std::nullopt;
}

std::string IgnitionSource::text() const {
    switch (kind) {
        case Kind::automatic:
            return "automatic";
        case Kind::none:
            return "none";
        case Kind::power:
            return "power:" + supply;
    }
    return "none";
}

std::optional<PowerSupply> findIgnitionSupply(const IgnitionSource& source,
                                              const std::filesystem::path& classRoot,
                                              std::string& why) {
    if (source.kind == IgnitionSource::Kind::none) {
        why = "none asked for";
        return std::nullopt;
    }
    if (source.kind == IgnitionSource::Kind::power) {
        const std::filesystem::path folder = source.supply.find('/') != std::string::npos
                                                 ? std::filesystem::path(source.supply)
                                                 : classRoot / source.supply;
        std::string error;
        const auto type = readAttribute(folder / "type", error);
        if (!type) {
            why = "no power supply " + source.supply + " (" + error + ")";
            return std::nullopt;
        }
        if (*type == "Battery") {
            why = "power supply " + source.supply +
                  " is a battery, which stays on when the ignition goes off";
            return std::nullopt;
        }
        if (!readPowerSupplyOnline(folder, error)) {
            why = "power supply " + source.supply + " says nothing of being online (" + error + ")";
            return std::nullopt;
        }
        return PowerSupply{folder, folder.filename().string()};
    }
    std::error_code failed;
    std::vector<PowerSupply> mains;
    for (std::filesystem::directory_iterator entry(classRoot, failed), end; !failed && entry != end;
         entry.increment(failed)) {
        std::string error;
        if (readAttribute(entry->path() / "type", error) == std::optional<std::string>("Mains")) {
            mains.push_back({entry->path(), entry->path().filename().string()});
        }
    }
    if (failed) {
        why = classRoot.string() + " cannot be listed (" + failed.message() + ")";
        return std::nullopt;
    }
    if (mains.size() == 1) {
        return mains.front();
    }
    if (mains.empty()) {
        why = "no power supply of type Mains in " + classRoot.string();
    } else {
        why = "several power supplies of type Mains (";
        for (std::size_t i = 0; i < mains.size(); ++i) {
            why += (i ? ", " : "") + mains[i].name;
        }
        why += "): name the ignition's with --ignition power:NAME";
    }
    return std::nullopt;
}

std::optional<bool> readPowerSupplyOnline(const std::filesystem::path& folder, std::string& error) {
    const auto text = readAttribute(folder / "online", error);
    if (!text) {
        return std::nullopt;
    }
    if (text->empty() || text->size() > 2 ||
        text->find_first_not_of("0123456789") != std::string::npos) {
        error = (folder / "online").string() + ": \"" + text->substr(0, 16) + "\" is not a state";
        return std::nullopt;
    }
    return *text != "0";
}

}  // namespace trovix
