// English descriptions of init errors, worded as the runtime's own client
// library words them, for when no runtime client is loaded to ask.
#pragma once

#include "OpenVrAbi.h"

namespace openvr_client {

// Static storage. Unknown codes share one buffer that the next unknown
// code overwrites, as with the runtime's own library.
const char* englishDescription(vr::EVRInitError error);

}  // namespace openvr_client
