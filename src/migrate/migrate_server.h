#pragma once
// "/migrate": KELVO posts its new version when its server restarts; the migration to that
// version runs on the request's thread once the package's update date has passed.
#include "net/http_exchange.h"

namespace orvik {

// Only POST acts, and only from an allowed caller; every reply is plain text ending in a line break.
void MigrateServer(const HttpRequest& req, HttpResponse& res);

}  // namespace orvik
