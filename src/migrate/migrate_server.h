#pragma once
// "/migrate": KELVO posts its new version when its server restarts; the migration to that
// version runs on the request's thread once the package's update date has passed.
#include <httplib.h>

namespace orvik {

// Only POST acts; every reply is plain text ending in a line break.
void MigrateServer(const httplib::Request& req, httplib::Response& res);

}  // namespace orvik
