#pragma once
// GET /files/<path>: the files of a folder, for script and package downloads. Query options
// script the reply: name=X sends Content-Disposition with that filename (as it stands, even
// "../x.sql"); status=N answers N with a short text; stall=1 sends the first half of the file
// and then a byte every half second; chunked=1 sends it without a length; redirect=URL
// answers 302 to URL; redirects=N answers 302 to the same path with redirects=N-1 until N is
// 0, then the file.
#include <filesystem>

#include "rest/rest_peer.h"

namespace orvik::rest {

inline constexpr const char* kFilesPrefix = "/files/";

void AddFileHost(RestPeer& peer, const std::filesystem::path& folder);

}  // namespace orvik::rest
