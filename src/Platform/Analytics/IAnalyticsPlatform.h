#pragma once

#include <map>
#include <string>

namespace trovix {

// Where usage events and user properties go. Calls never block for long and never fail
// towards the caller.
class IAnalyticsPlatform {
public:
    using Parameters = std::map<std::string, std::string>;

    virtual ~IAnalyticsPlatform() = default;
    virtual void configure() = 0;
    virtual void logEvent(const std::string& name, const Parameters& parameters) = 0;
    virtual void setUserProperty(const std::string& value, const std::string& name) = 0;
};

}  // namespace trovix
