// airplay_selection.h - what the selection store accepts as a selection. Private to the store:
// not installed, not exported; its tests and fuzz targets link its objects.
#pragma once

#include <stddef.h>

#include <json/value.h>

#include "airplay_store.h"

#ifndef AIRPLAY_STORE_FILE
#define AIRPLAY_STORE_FILE "/var/packages/Sonavell/etc/multi_airplay.json"
#endif

namespace airplay {

// Whether text (len bytes) is a JSON array of at most AIRPLAY_STORE_MAX_DEVICES strings, each valid
// UTF-8, without raw control characters and without a surrogate escape that is not half of a
// pair ("\udc00", "\ud800\u0041"); on true *selection holds it. Its stored form is never
// longer than text.
bool ParseSelection(const char *text, size_t len, Json::Value *selection);

}  // namespace airplay
