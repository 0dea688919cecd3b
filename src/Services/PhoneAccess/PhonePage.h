#pragma once

#include <string>

#include "Platform/Web/HttpServer.h"

namespace trovix {

// The phone page's files, compiled in: nothing is fetched from elsewhere at run time.
struct PhonePage {
    // "/", "/app.js" or "/app.css".
    static HttpResponse asset(const std::string& path);
};

}  // namespace trovix
